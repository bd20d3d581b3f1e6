// The vault user, its keys and the master password: creating the user, checking and changing
// the password, opening the vault (with the plaintext migration) and deleting everything.
#include "services/mysql_service.h"

#include "services/kept_rows.h"

#include "utils/logging.h"

#include <QDateTime>
#include <QSet>

namespace quillbox {

namespace {

// Rows with a secret value that older versions left in plaintext (no encryption prefix).
const QString kSelectPlainValues = [] {
    const QString condition =
        QStringLiteral("(LENGTH(%1) > 0 AND CAST(LEFT(%1, 7) AS BINARY) <> ?)");
    return QStringLiteral("SELECT id, password, totpSecret, notes FROM accounts WHERE user_id = ? "
                          "AND (%1 OR %2 OR %3)")
        .arg(condition.arg(QStringLiteral("password")), condition.arg(QStringLiteral("totpSecret")),
             condition.arg(QStringLiteral("notes")));
}();
// Whether anything of the user is sealed with a vault key: an encrypted value in an entry, the
// trash, the history or the agent activity (the value prefix marks each).
const QString kSelectSealedRow = [] {
    const QString sealed = QStringLiteral("CAST(LEFT(%1, 7) AS BINARY) = ?");
    return QStringLiteral("SELECT 1 FROM accounts WHERE user_id = ? AND (%1 OR %2 OR %3) UNION ALL "
                          "SELECT 1 FROM trash WHERE user_id = ? AND (%1 OR %2 OR %3) UNION ALL "
                          "SELECT 1 FROM entry_history WHERE user_id = ? AND %4 UNION ALL "
                          "SELECT 1 FROM agent_activity WHERE user_id = ? AND %5 LIMIT 1")
        .arg(sealed.arg(QStringLiteral("password")), sealed.arg(QStringLiteral("totpSecret")),
             sealed.arg(QStringLiteral("notes")), sealed.arg(QStringLiteral("value")),
             sealed.arg(QStringLiteral("record")));
}();
Q_LOGGING_CATEGORY(lc, "MySQLService")

const QString kAdmin = QStringLiteral("admin");
const QString kInsertUser =
    QStringLiteral("INSERT INTO users (username, password_hash, salt, created_at, "
                   "vault_crypto_salt) VALUES (?, ?, ?, ?, ?)");
const QString kSelectVerifierByName =
    QStringLiteral("SELECT password_hash, salt FROM users WHERE username = ? LIMIT 1");
const QString kSelectVerifierById =
    QStringLiteral("SELECT password_hash, salt FROM users WHERE id = ? LIMIT 1");
const QString kSelectUser = QStringLiteral("SELECT * FROM users WHERE username = ? LIMIT 1");
const QString kSetVaultSalt = QStringLiteral("UPDATE users SET vault_crypto_salt = ? WHERE id = ?");
const QString kSelectKeysById =
    QStringLiteral("SELECT password_hash, salt, vault_crypto_salt FROM users WHERE id = ? LIMIT 1");
const QString kDeleteFrom = QStringLiteral("DELETE FROM %1");
constexpr int kNoSuchTable = 1146;
constexpr int kDuplicateEntry = 1062;

// A column value as text: none stays none, bytes are read as UTF-8.
std::optional<QString> textOf(const QVariant& value) {
    if (!value.isValid() || value.isNull())
        return std::nullopt;
    if (value.typeId() == QMetaType::QByteArray)
        return QString::fromUtf8(value.toByteArray());
    return value.toString();
}

QString textOrEmpty(const QVariant& value) {
    return textOf(value).value_or(QString());
}

QByteArray saltBytes(const QString& base64) {
    return QByteArray::fromBase64(base64.toLatin1());
}

QString base64(const QByteArray& bytes) {
    return QString::fromLatin1(bytes.toBase64());
}

QVariant orNull(const std::optional<QString>& value) {
    return value ? QVariant(*value) : QVariant();
}

// Reads the policy row on the connection's thread.
std::optional<MySQLService::PolicyRow> readPolicyRow(db::Session& session, int userId) {
    db::Result result;
    try {
        result = session.query(
            QStringLiteral("SELECT rev, policy FROM vault_policy WHERE user_id = ? LIMIT 1"),
            {userId});
    } catch (const db::DbError& e) {
        if (e.number() == kNoSuchTable)
            return std::nullopt;
        throw;
    }
    if (result.isEmpty())
        return std::nullopt;
    const QVariant rev = result.value(0, 0);
    return MySQLService::PolicyRow{rev.typeId() == QMetaType::LongLong
                                       ? rev.toLongLong()
                                       : textOrEmpty(rev).trimmed().toLongLong(),
                                   textOrEmpty(result.value(0, 1))};
}

// An ordered map from statement text to its parameter lists.
using Statements = keptRows::Statements;

// Everything a password change writes, read and re-keyed inside its transaction.
Statements rekeyStatements(db::Session& session, const EncryptionService& crypto, int userId,
                           const SecretKey& oldKey, const SecretKey& newKey) {
    Statements statements;
    // Entries with a value that does not open under the old key end the change; they are
    // collected first, so the failure names every one of them.
    QSet<QString> unreadable;
    const auto rekey = [&](const QString& value, const QString& id) -> QVariant {
        if (!EncryptionService::isEncryptedValue(value))
            return *crypto.encryptValue(value, newKey);
        try {
            return *crypto.encryptValue(*crypto.decryptValue(value, oldKey), newKey);
        } catch (...) {
            unreadable.insert(id);
            return QVariant();
        }
    };

    // One read of the sealed columns and one UPDATE of each row that holds any: a text column
    // with any value is sealed under the new key (one still in plaintext too), a list column
    // only when it is sealed; every other value is written back as it was.
    const struct {
        const char* name;
        bool json;
    } columns[] = {{"password", false},         {"totpSecret", false},   {"notes", false},
                   {"securityQuestions", true}, {"recoveryCodes", true}, {"doorCode", true}};
    QStringList sealedColumns;
    QStringList assignments;
    for (const auto& column : columns) {
        sealedColumns << QLatin1String(column.name);
        assignments << QStringLiteral("%1 = ?").arg(QLatin1String(column.name));
    }
    const db::Result rows =
        session.query(QStringLiteral("SELECT id, %1 FROM accounts WHERE user_id = ?")
                          .arg(sealedColumns.join(u", ")),
                      {userId});
    QList<QList<QVariant>> params;
    params.reserve(rows.rows.size());
    for (qsizetype i = 0; i < rows.rows.size(); ++i) {
        const QString id = textOrEmpty(rows.value(i, 0));
        QList<QVariant> row;
        row.reserve(qsizetype(std::size(columns)) + 2);
        bool rekeyed = false;
        for (qsizetype c = 0; c < qsizetype(std::size(columns)); ++c) {
            const std::optional<QString> value = textOf(rows.value(i, int(c) + 1));
            const bool due = value && (columns[c].json ? EncryptionService::isEncryptedValue(*value)
                                                       : !value->isEmpty());
            row.append(due ? rekey(*value, id) : value ? QVariant(*value) : QVariant());
            rekeyed |= due;
        }
        if (!rekeyed)
            continue;
        row << id << userId;
        params.append(std::move(row));
    }
    statements.append({QStringLiteral("UPDATE accounts SET %1 WHERE id = ? AND user_id = ?")
                           .arg(assignments.join(u", ")),
                       params});

    if (!unreadable.isEmpty()) {
        const db::Result names = session.query(
            QStringLiteral("SELECT id, name FROM accounts WHERE user_id = ? ORDER BY name"),
            {userId});
        QStringList named;
        for (qsizetype i = 0; i < names.rows.size(); ++i)
            if (unreadable.contains(textOrEmpty(names.value(i, 0))))
                named << textOrEmpty(names.value(i, 1));
        throw UnreadableEntriesError(
            QStringLiteral("%1 not open with the current key: %2. Delete %3, clear what does not "
                           "open (quillbox-cli edit ID --clear-unreadable), or unlock on the "
                           "device that saved %3; then change the password.")
                .arg(named.size() == 1 ? QStringLiteral("1 entry does")
                                       : QStringLiteral("%1 entries do").arg(named.size()),
                     named.join(QStringLiteral(", ")),
                     named.size() == 1 ? QStringLiteral("it") : QStringLiteral("them")),
            named);
    }

    // Sign-in guides: one still in plaintext (an agent may write it so) is encrypted under the
    // new key; one that does not open under the old key is dropped, not carried over.
    const auto rekeyGuide = [&](const std::optional<QString>& value) -> QString {
        if (!value || value->isEmpty())
            return QString();
        if (!EncryptionService::isEncryptedValue(*value))
            return *crypto.encryptValue(*value, newKey);
        try {
            return *crypto.encryptValue(crypto.decryptValue(value, oldKey), newKey);
        } catch (...) {
            return QString();
        }
    };
    const db::Result guides = session.query(
        QStringLiteral("SELECT account_id, guide, previous FROM login_guides WHERE user_id = ?"),
        {userId});
    QList<QList<QVariant>> guideParams;
    for (qsizetype i = 0; i < guides.rows.size(); ++i)
        guideParams.append({rekeyGuide(textOf(guides.value(i, 1))),
                            rekeyGuide(textOf(guides.value(i, 2))), textOrEmpty(guides.value(i, 0)),
                            userId});
    statements.append({QStringLiteral("UPDATE login_guides SET guide = ?, previous = ? WHERE "
                                      "account_id = ? AND user_id = ?"),
                       guideParams});

    // The agent activity log: each record sealed again; one that does not open under the old
    // key is left as it is (it did not open before either).
    const db::Result activity = session.query(
        QStringLiteral("SELECT id, record FROM agent_activity WHERE user_id = ?"), {userId});
    QList<QList<QVariant>> activityParams;
    for (qsizetype i = 0; i < activity.rows.size(); ++i) {
        const std::optional<QString> sealed = textOf(activity.value(i, 1));
        if (!sealed || !EncryptionService::isEncryptedValue(*sealed))
            continue;
        try {
            activityParams.append(
                {*crypto.encryptValue(crypto.decryptValue(sealed, oldKey), newKey),
                 activity.value(i, 0), userId});
        } catch (...) {
        }
    }
    statements.append(
        {QStringLiteral("UPDATE agent_activity SET record = ? WHERE id = ? AND user_id = ?"),
         activityParams});
    // The head of their chain too (the digests are of the records' texts, which stay).
    const db::Result head =
        session.query(QStringLiteral("SELECT agent_log_head FROM users WHERE id = ?"), {userId});
    if (const std::optional<QString> sealed =
            head.isEmpty() ? std::nullopt : textOf(head.value(0, 0));
        sealed && EncryptionService::isEncryptedValue(*sealed)) {
        try {
            statements.append(
                {QStringLiteral("UPDATE users SET agent_log_head = ? WHERE id = ?"),
                 {{*crypto.encryptValue(crypto.decryptValue(sealed, oldKey), newKey), userId}}});
        } catch (...) {
        }
    }

    // The agent policy is sealed again under the new key, guarded by its revision.
    if (const auto policy = readPolicyRow(session, userId)) {
        try {
            const QString document = crypto.openPolicy(policy->token, oldKey);
            statements.append(
                {QStringLiteral("UPDATE vault_policy SET policy = ? WHERE user_id = ? AND rev = ?"),
                 {{crypto.sealPolicy(document, newKey), userId, policy->rev}}});
        } catch (...) {
            qCWarning(lc) << "The agent rules do not open; left as they are";
        }
    }
    keptRows::appendRekey(statements, session, crypto, userId, oldKey, newKey);
    return statements;
}

} // namespace

const SecretKey& MySQLService::vaultKey() const {
    if (!m_userId || !m_vaultKey)
        throw StateError(kVaultLocked);
    return *m_vaultKey;
}

QCoro::Task<bool> MySQLService::createUser(QString password) {
    connection(); // "Not connected to the database" before any work
    const ServiceAlive alive(this);
    qCInfo(lc) << "Creating user admin";
    const QByteArray loginSalt = EncryptionService::randomBytes(EncryptionService::kSaltSize);
    const QString verifier = co_await m_encryption.loginHash(password, loginSalt);
    alive.check();
    const QByteArray vaultSalt = EncryptionService::randomBytes(EncryptionService::kSaltSize);
    try {
        const QList<QVariant> params{kAdmin, verifier, base64(loginSalt),
                                     QDateTime::currentDateTimeUtc(), base64(vaultSalt)};
        co_await connection().execute(kInsertUser, params);
    } catch (const db::DbError& e) {
        if (e.number() == kDuplicateEntry)
            co_return false;
        throw;
    }
    co_return true;
}

QCoro::Task<std::optional<MySQLService::LoginVerifier>> MySQLService::getLoginVerifier() {
    const QList<QVariant> params{kAdmin};
    const db::Result result = co_await connection().execute(kSelectVerifierByName, params);
    if (result.isEmpty())
        co_return std::nullopt;
    co_return LoginVerifier{textOrEmpty(result.value(0, 0)), textOrEmpty(result.value(0, 1))};
}

QCoro::Task<bool> MySQLService::verifyPassword(QString password) {
    connection(); // "Not connected to the database" before any work
    if (!m_userId)
        throw StateError(kVaultLocked);
    const ServiceAlive alive(this);
    const QList<QVariant> params{*m_userId};
    const db::Result result = co_await connection().execute(kSelectVerifierById, params);
    alive.check();
    if (result.isEmpty())
        co_return false;
    const QString verifier =
        co_await m_encryption.loginHash(password, saltBytes(textOrEmpty(result.value(0, 1))));
    co_return verifier == textOrEmpty(result.value(0, 0));
}

QCoro::Task<std::optional<SecretKey>> MySQLService::unlock(QString password) {
    const ServiceAlive alive(this);
    const QList<QVariant> byName{kAdmin};
    const db::Result user = co_await connection().execute(kSelectUser, byName);
    alive.check();
    if (user.isEmpty())
        co_return std::nullopt;
    const std::optional<QString> storedVaultSalt = textOf(user.value(0, "vault_crypto_salt"));
    const bool hasVaultSalt = storedVaultSalt && !storedVaultSalt->isEmpty();
    const QString salt = textOrEmpty(user.value(0, "salt"));
    const QString hash = textOrEmpty(user.value(0, "password_hash"));
    const int id = user.value(0, "id").toInt();
    // With both salts equal the vault key would be derived exactly like the stored login
    // verifier, so anyone who reads the users table could decrypt new secrets. Only an altered
    // row looks like that: nothing is derived, unlocked or written.
    if (hasVaultSalt && saltBytes(*storedVaultSalt) == saltBytes(salt))
        throw FormatError(QStringLiteral(
            "The vault's stored keys were altered (its key salt equals its login salt)"));

    // Both derivations run at the same time; meanwhile the connection, idle until they end,
    // looks for values that older versions left in plaintext (a read that needs no key;
    // normally it finds nothing) and reads the tables' columns for the schema check (changes
    // to the schema wait for the password to be right).
    auto verifierTask = m_encryption.loginHash(password, saltBytes(salt));
    std::optional<QCoro::Task<SecretKey>> keyTask;
    if (hasVaultSalt)
        keyTask.emplace(m_encryption.deriveKey(password, saltBytes(*storedVaultSalt)));
    std::function<db::Result(db::Session&)> scan = [id](db::Session& session) {
        const QString prefix = EncryptionService::kValuePrefix;
        return session.query(kSelectPlainValues, {id, prefix, prefix, prefix});
    };
    QCoro::Task<db::Result> plainScan = connection().run<db::Result>(std::move(scan));
    QCoro::Task<db::Result> schemaRead = readSchema();
    const QString verifier = co_await std::move(verifierTask);
    std::optional<SecretKey> key;
    if (keyTask)
        key.emplace(co_await std::move(*keyTask));
    alive.check();
    if (verifier != hash) {
        // Both reads end before the caller may close the connection.
        co_await std::move(plainScan);
        try {
            co_await std::move(schemaRead);
        } catch (...) {
            // (the schema is not checked for a wrong password)
        }
        co_return std::nullopt;
    }

    m_userId = id;
    // Older vaults lack the vault_crypto_salt column: the schema comes first.
    co_await ensureSchemaFrom(std::move(schemaRead));
    alive.check();
    if (!key) {
        // A vault without its key salt starts a new key only while nothing is sealed yet: with
        // encrypted rows present the salt was lost or removed, and a new key would leave every
        // one of them unreadable (and mix two keys in one vault).
        const QString prefix = EncryptionService::kValuePrefix;
        // (a named list: g++ 12 cannot keep a braced list across a co_await)
        const QList<QVariant> sealedParams{id,     prefix, prefix, prefix, id, prefix,
                                           prefix, prefix, id,     prefix, id, prefix};
        const db::Result sealed = co_await connection().execute(kSelectSealedRow, sealedParams);
        alive.check();
        if (!sealed.isEmpty()) {
            co_await std::move(plainScan);
            m_userId.reset();
            throw FormatError(QStringLiteral(
                "The vault's key salt is missing while encrypted entries exist; nothing was "
                "changed. Restore the users table from a backup (its vault_crypto_salt)."));
        }
        const QByteArray vaultSalt = EncryptionService::randomBytes(EncryptionService::kSaltSize);
        const QList<QVariant> params{base64(vaultSalt), id};
        co_await connection().execute(kSetVaultSalt, params);
        alive.check();
        key.emplace(co_await m_encryption.deriveKey(password, vaultSalt));
        alive.check();
    }
    m_vaultKey.emplace(key->copy());
    m_verifier = hash;

    // The plaintext values found are encrypted now. A row changed since the scan is left as it
    // is (the write asks for the values the scan saw); what is still plain is completed at the
    // next unlock, like an interrupted run.
    const db::Result rows = co_await std::move(plainScan);
    alive.check();
    if (!rows.isEmpty()) {
        auto vaultKey = std::make_shared<SecretKey>(key->copy());
        const EncryptionService crypto = m_encryption;
        std::function<Unit(db::Session&)> migrate = [vaultKey, crypto, id,
                                                     rows](db::Session& session) {
            QList<QList<QVariant>> params;
            for (qsizetype i = 0; i < rows.rows.size(); ++i) {
                QList<QVariant> row;
                QList<QVariant> seen;
                for (int column = 1; column <= 3; ++column) {
                    const std::optional<QString> value = textOf(rows.value(i, column));
                    const bool plain =
                        value && !value->isEmpty() && !EncryptionService::isEncryptedValue(*value);
                    row.append(orNull(plain ? crypto.encryptValue(value, *vaultKey) : value));
                    seen.append(orNull(value));
                }
                row.append(textOrEmpty(rows.value(i, 0)));
                row.append(id);
                params.append(row + seen);
            }
            qCInfo(lc).noquote() << QStringLiteral(
                                        "Encrypting values of %1 entries stored in plaintext")
                                        .arg(params.size());
            session.batch(
                QStringLiteral("UPDATE accounts SET password = ?, totpSecret = ?, notes = ? WHERE "
                               "id = ? AND user_id = ? AND CAST(password AS BINARY) <=> "
                               "CAST(? AS BINARY) AND CAST(totpSecret AS BINARY) <=> CAST(? AS "
                               "BINARY) AND CAST(notes AS BINARY) <=> CAST(? AS BINARY)"),
                params);
            return Unit{};
        };
        co_await guardedWrite<Unit>(std::move(migrate));
        alive.check();
    }
    try {
        co_await pruneTrash(m_clock->now().addDays(-kTrashDays));
    } catch (...) {
        qCWarning(lc).noquote()
            << QStringLiteral("Cannot tidy the trash: %1").arg(errorText(std::current_exception()));
    }
    co_return std::move(key);
}

QCoro::Task<std::optional<SecretKey>> MySQLService::changePassword(QString current, QString next) {
    std::shared_ptr<db::Connection> c = sharedConnection();
    if (!m_userId || !m_verifier)
        throw StateError(kVaultLocked);
    const int userId = *m_userId;
    const ServiceAlive alive(this);
    const QString sessionVerifier = *m_verifier;
    const QList<QVariant> byId{userId};
    const db::Result user = co_await c->execute(kSelectKeysById, byId);
    alive.check();
    if (user.isEmpty())
        co_return std::nullopt;
    // Changed on another device since this session was unlocked: this key is out of date.
    const QString storedVerifier = textOrEmpty(user.value(0, "password_hash"));
    if (storedVerifier != sessionVerifier)
        staleKeyFound(sessionVerifier, std::make_exception_ptr(StaleKeyError()));
    const std::optional<QString> vaultSalt = textOf(user.value(0, "vault_crypto_salt"));
    if (!vaultSalt || vaultSalt->isEmpty())
        throw StateError(QStringLiteral("vault_crypto_salt missing for user"));
    const QByteArray newLoginSalt = EncryptionService::randomBytes(EncryptionService::kSaltSize);

    // Four derivations at once.
    auto currentVerifierTask =
        m_encryption.loginHash(current, saltBytes(textOrEmpty(user.value(0, "salt"))));
    auto oldKeyTask = m_encryption.deriveKey(current, saltBytes(*vaultSalt));
    auto newKeyTask = m_encryption.deriveKey(next, saltBytes(*vaultSalt));
    auto newVerifierTask = m_encryption.loginHash(next, newLoginSalt);
    const QString currentVerifier = co_await std::move(currentVerifierTask);
    auto oldKey = std::make_shared<SecretKey>(co_await std::move(oldKeyTask));
    auto newKey = std::make_shared<SecretKey>(co_await std::move(newKeyTask));
    const QString newVerifier = co_await std::move(newVerifierTask);
    alive.check();
    if (currentVerifier != textOrEmpty(user.value(0, "password_hash")))
        co_return std::nullopt;

    // First the vault is marked as being re-keyed, in a short transaction of its own: from then
    // on guarded writes through any node wait, so the long re-key below meets no write that
    // certification would make it lose. The mark ends with the change, or in a few minutes
    // should this desktop die half way.
    std::function<Unit(db::Session&)> mark = [userId, storedVerifier](db::Session& session) {
        markRekeying(session, userId, storedVerifier);
        return Unit{};
    };
    std::exception_ptr stale;
    try {
        co_await c->transaction<Unit>(std::move(mark));
    } catch (const StaleKeyError&) {
        stale = std::current_exception();
    }
    alive.check();
    if (stale)
        staleKeyFound(sessionVerifier, stale);

    // Reading, re-keying and writing happen in one transaction on the connection's thread;
    // any failure rolls the whole change back.
    const EncryptionService crypto = m_encryption;
    const QString newSalt = base64(newLoginSalt);
    std::function<Unit(db::Session&)> rekey = [crypto, userId, oldKey, newKey, newVerifier, newSalt,
                                               storedVerifier](db::Session& session) {
        // The vault user's row is held exclusively from here on: every write checks it with a
        // shared lock first, so none can slip in between this reading and the re-keying, and
        // one that waited finds the new verifier and writes nothing.
        checkVerifier(session, userId, storedVerifier, true);
        Statements statements = rekeyStatements(session, crypto, userId, *oldKey, *newKey);
        statements.append(
            {QStringLiteral("UPDATE users SET password_hash = ?, salt = ?, revision = "
                            "revision + 1, rekeying_until = NULL WHERE id = ?"),
             {{newVerifier, newSalt, userId}}});
        // Every row read is written back: a row missing by now (deleted through another
        // cluster node) fails the change, which then runs again over what is there.
        for (const auto& [sql, params] : statements)
            if (!params.isEmpty())
                session.batchEach(sql, params);
        return Unit{};
    };
    std::exception_ptr failure;
    try {
        co_await c->transaction<Unit>(std::move(rekey));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // The mark goes again at once, so that writes need not wait for it to expire.
        const QList<QVariant> unmark{userId, storedVerifier};
        try {
            co_await c->execute(QStringLiteral("UPDATE users SET rekeying_until = NULL WHERE id = "
                                               "? AND CAST(password_hash AS BINARY) = CAST(? AS "
                                               "BINARY)"),
                                unmark);
        } catch (...) {
        }
        alive.check();
        try {
            std::rethrow_exception(failure);
        } catch (const StaleKeyError&) {
            staleKeyFound(sessionVerifier, failure);
        }
    }
    alive.check();
    m_vaultKey.emplace(newKey->copy());
    m_verifier = newVerifier;
    co_return newKey->copy();
}

QCoro::Task<> MySQLService::deleteAllData() {
    if (!isConnected()) {
        qCWarning(lc) << "deleteAllData called but MySQL not initialized";
        co_return;
    }
    qCInfo(lc) << "Deleting all users, accounts and login guides...";
    const ServiceAlive alive(this);
    const std::shared_ptr<db::Connection> c = sharedConnection();
    const QString deleteAccounts = kDeleteFrom.arg(QLatin1String("accounts"));
    co_await c->execute(deleteAccounts);
    const QString deleteUsers = kDeleteFrom.arg(QLatin1String("users"));
    co_await c->execute(deleteUsers);
    for (const char* table : {"login_guides", "templates", "vault_policy", "agent_activity",
                              "trash", "entry_history"}) {
        const QString deleteRows = kDeleteFrom.arg(QLatin1String(table));
        try {
            co_await c->execute(deleteRows);
        } catch (const db::DbError& e) {
            if (e.number() != kNoSuchTable)
                throw;
        }
    }
    qCInfo(lc) << "All data deleted successfully";
    alive.check();
    forgetVault();
}

QCoro::Task<std::optional<MySQLService::PolicyRow>> MySQLService::policyRow() {
    connection(); // "Not connected to the database" before any work
    if (!m_userId)
        throw StateError(kVaultLocked);
    const int userId = *m_userId;
    std::function<std::optional<PolicyRow>(db::Session&)> read = [userId](db::Session& session) {
        return readPolicyRow(session, userId);
    };
    co_return co_await connection().run<std::optional<PolicyRow>>(std::move(read));
}

} // namespace quillbox
