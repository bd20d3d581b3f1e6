// The password history: the passwords and 2FA setup keys an entry had before they were
// changed, sealed as they were stored, the newest ten of each. Also the re-key of everything
// the vault keeps beside its entries (history and trash).
#include "services/kept_rows.h"
#include "services/mysql_service.h"

#include "services/account_row.h"
#include "utils/logging.h"

namespace quillbox {

namespace {
// Secrets replaced in an accounts row pass into entry_history and come back out newest first.
// keepReplacedSecrets compares the stored row with the values about to be saved, so it has to run
// while the old row is still in place. It hands each changed secret to addReplacedSecret, which
// passes over one already recorded for the same instant and trims the list. readHistory opens the
// rows with its own copy of the vault key, and appendRekey queues the updates that carry sealed
// values to a new key. The keptRows functions work on the caller's session and so belong to
// whatever work it is running.
Q_LOGGING_CATEGORY(lc, "MySQLService")

const QStringList kHistoryFields{QStringLiteral("password"), QStringLiteral("totpSecret")};

// The plaintext of a stored value, or none when it is empty or does not open.
std::optional<QString> openedOrNone(const EncryptionService& crypto, const SecretKey& key,
                                    const std::optional<QString>& value) {
    // An empty value counts as none, so a cleared field and one that was never set compare as
    // equal.
    if (!value || value->isEmpty())
        return std::nullopt;
    try {
        return crypto.decryptValue(value, key);
    } catch (...) {
        // Failing to open also gives none, so one unreadable value does not end
        // keepReplacedSecrets with an exception.
        return std::nullopt;
    }
}
} // namespace

namespace keptRows {

// replaced_at keeps milliseconds because addReplacedSecret recognises a repeat by the exact time.
// The index starts with the columns its lookup filters on and ends with the one that orders the
// trimming.
const SchemaTable& historyTable() {
    static const SchemaTable table{
        QStringLiteral("entry_history"),
        QStringLiteral("CREATE TABLE IF NOT EXISTS entry_history (id BIGINT AUTO_INCREMENT "
                       "PRIMARY KEY, user_id INT NOT NULL, account_id VARCHAR(255) NOT NULL, "
                       "field VARCHAR(32) NOT NULL, value TEXT NOT NULL, replaced_at "
                       "TIMESTAMP(3) NOT NULL DEFAULT CURRENT_TIMESTAMP(3), INDEX "
                       "entry_history_entry (user_id, account_id, field, replaced_at)) DEFAULT "
                       "CHARSET=utf8mb4")};
    return table;
}

// Adds one sealed value and then trims that field's list to kHistoryDepth rows. With ten kept, an
// eleventh pushes out the oldest. A value older than all ten, as a restored backup may bring, is
// inserted and removed again by the same call.
void addReplacedSecret(db::Session& session, int userId, const QString& id, const QString& field,
                       const QString& sealed, const QDateTime& at) {
    const QDateTime utc = at.toUTC();
    const db::Result same = session.query(
        QStringLiteral("SELECT COUNT(*) FROM entry_history WHERE user_id = ? AND account_id = ? "
                       "AND field = ? AND replaced_at = ?"),
        {userId, id, field, utc});
    // The time alone decides, not the value: a second secret for the same entry, field and instant
    // is not stored. This lets the same backup be restored twice without doubling its history.
    if (stored::integer(same.value(0, 0), 0) > 0)
        return;
    session.query(QStringLiteral("INSERT INTO entry_history (user_id, account_id, field, value, "
                                 "replaced_at) VALUES (?, ?, ?, ?, ?)"),
                  {userId, id, field, sealed, utc});
    // The derived table lets the server read the rows it keeps while it deletes the others.
    session.query(
        QStringLiteral("DELETE FROM entry_history WHERE user_id = ? AND account_id = ? AND field "
                       "= ? AND id NOT IN (SELECT id FROM (SELECT id FROM entry_history WHERE "
                       "user_id = ? AND account_id = ? AND field = ? ORDER BY replaced_at DESC, id "
                       "DESC LIMIT %1) newest)")
            .arg(MySQLService::kHistoryDepth),
        {userId, id, field, userId, id, field});
}

void keepReplacedSecrets(db::Session& session, const EncryptionService& crypto,
                         const SecretKey& key, int userId, const QString& id,
                         const QList<QVariant>& values, const QDateTime& at) {
    // The selected columns must stay in the order of kHistoryFields, since the loop reads column i
    // as field i.
    const db::Result stored = session.query(
        QStringLiteral("SELECT password, totpSecret FROM accounts WHERE id = ? AND user_id = ?"),
        {id, userId});
    // An entry that is not stored yet has nothing to replace.
    if (stored.isEmpty())
        return;
    const QStringList& columns = accountRow::columns();
    for (int i = 0; i < kHistoryFields.size(); ++i) {
        const std::optional<QString> oldValue = stored::text(stored.value(0, i));
        const std::optional<QString> oldPlain = openedOrNone(crypto, key, oldValue);
        if (!oldPlain)
            continue; // nothing was there, or nothing this key could show
        // The values must be laid out as accountRow::columns() says, because the position found
        // there picks the new value. A cleared field opens as none, so it differs from the old
        // text and the old secret is kept.
        const std::optional<QString> newPlain = openedOrNone(
            crypto, key, stored::text(values.value(columns.indexOf(kHistoryFields[i]))));
        // Plain texts are compared, so the same password sealed into a different stored value is
        // not a change.
        if (newPlain == oldPlain)
            continue;
        // An already sealed value is stored as it is; one that was stored in plain is sealed
        // first, so the history gains no plain secret here.
        const QString sealed = EncryptionService::isEncryptedValue(*oldValue)
                                   ? *oldValue
                                   : *crypto.encryptValue(oldValue, key);
        addReplacedSecret(session, userId, id, kHistoryFields[i], sealed, at);
    }
}

// Reads the sealed values now and appends the updates to the caller's statements; nothing is
// written here. Both keys are needed, as each value is opened with the old and sealed with the
// new.
void appendRekey(Statements& statements, db::Session& session, const EncryptionService& crypto,
                 int userId, const SecretKey& oldKey, const SecretKey& newKey) {
    const auto resealed = [&](const std::optional<QString>& value) -> std::optional<QString> {
        if (!value || !EncryptionService::isEncryptedValue(*value))
            return std::nullopt;
        try {
            return crypto.encryptValue(crypto.decryptValue(value, oldKey), newKey);
        } catch (...) {
            return std::nullopt;
        }
    };
    const auto rekeyColumn = [&](const QString& table, const QString& key, const QString& column) {
        // The pattern leaves null and plain values out on the server. An underscore in LIKE
        // matches any single character, so the check in resealed has the last word.
        const db::Result rows =
            session.query(QStringLiteral("SELECT %1, %2 FROM %3 WHERE user_id = ? AND %2 LIKE ?")
                              .arg(key, column, table),
                          {userId, QStringLiteral("QB_EV1:%")});
        QList<QList<QVariant>> params;
        int left = 0;
        for (qsizetype i = 0; i < rows.rows.size(); ++i) {
            // Parameters follow the UPDATE below: new value, row id, user. A value that does not
            // open gets no update and is only counted.
            if (const std::optional<QString> value = resealed(stored::text(rows.value(i, 1))))
                params.append({*value, rows.value(i, 0), userId});
            else
                ++left;
        }
        if (left > 0)
            qCWarning(lc).noquote()
                << QStringLiteral("%1 values of %2.%3 do not open; left as they are")
                       .arg(left)
                       .arg(table, column);
        statements.append({QStringLiteral("UPDATE %1 SET %2 = ? WHERE %3 = ? AND user_id = ?")
                               .arg(table, column, key),
                           params});
    };
    // guide and guide_previous are here because moveToTrash carries the sealed guides into the
    // trash row.
    for (const char* column : {"password", "totpSecret", "notes", "securityQuestions",
                               "recoveryCodes", "doorCode", "guide", "guide_previous"})
        rekeyColumn(QStringLiteral("trash"), QStringLiteral("id"), QLatin1String(column));
    rekeyColumn(QStringLiteral("entry_history"), QStringLiteral("id"), QStringLiteral("value"));
}

} // namespace keptRows

QCoro::Task<QList<MySQLService::ReplacedSecret>>
MySQLService::readHistory(std::optional<QString> accountId) {
    db::Connection& c = connection();
    if (!m_userId)
        throw StateError(kVaultLocked);
    const int userId = *m_userId;
    // The work gets its own copies of the key and the encryption service and does not touch this
    // object, so locking the vault meanwhile does not take the key from under it.
    auto key = std::make_shared<const SecretKey>(vaultKey().copy());
    std::function<QList<ReplacedSecret>(db::Session&)> work = [userId, accountId, key,
                                                               crypto = m_encryption](
                                                                  db::Session& session) {
        QList<QVariant> params{userId};
        QString where = QStringLiteral("user_id = ?");
        if (accountId) {
            where += QStringLiteral(" AND account_id = ?");
            params.append(*accountId);
        }
        // Rows of one entry and field come together, newest first, with the higher id first when
        // times are equal.
        const db::Result rows = session.query(
            QStringLiteral("SELECT account_id, field, value, replaced_at FROM entry_history "
                           "WHERE %1 ORDER BY account_id, field, replaced_at DESC, id DESC")
                .arg(where),
            params);
        QList<ReplacedSecret> history;
        history.reserve(rows.rows.size());
        for (qsizetype i = 0; i < rows.rows.size(); ++i) {
            ReplacedSecret entry{.accountId = stored::textOrEmpty(rows.value(i, 0)),
                                 .field = stored::textOrEmpty(rows.value(i, 1)),
                                 .value = {},
                                 .replacedAt = stored::dateTime(rows.value(i, 3))};
            // A value that does not open still yields its entry, with an empty value and
            // unreadable set, so the caller can see that something was kept.
            try {
                entry.value =
                    crypto.decryptValue(stored::text(rows.value(i, 2)), *key).value_or(QString());
            } catch (...) {
                entry.unreadable = true;
            }
            history.append(std::move(entry));
        }
        return history;
    };
    co_return co_await c.run<QList<ReplacedSecret>>(std::move(work));
}

} // namespace quillbox
