// Entries: whole-entry saves and reads, deletion, the single-column updates, the light reads
// for folders and metadata, and the change mark.
#include "services/mysql_service.h"

#include "services/account_row.h"
#include "services/kept_rows.h"
#include "utils/logging.h"

#include <QScopeGuard>
#include <QtConcurrent>
#include <array>
#include <cstdio>

namespace quillbox {

namespace {
Q_LOGGING_CATEGORY(lc, "MySQLService")

const QString kSelectAll = QStringLiteral("SELECT * FROM accounts WHERE user_id = ?");
const QString kSelectOne = QStringLiteral("SELECT * FROM accounts WHERE id = ? AND user_id = ?");
const QString kSelectOneLocked =
    QStringLiteral("SELECT * FROM accounts WHERE id = ? AND user_id = ? FOR UPDATE");
const QString kUnreadableEntry =
    QStringLiteral("This entry does not open with the vault key; it can only be deleted.");
const QString kSetFavorite =
    QStringLiteral("UPDATE accounts SET isFavorite = ? WHERE id = ? AND user_id = ?");
const QString kSetIcon =
    QStringLiteral("UPDATE accounts SET icon = ?, updatedAt = ? WHERE id = ? AND user_id = ?");
const QString kSetCategory =
    QStringLiteral("UPDATE accounts SET category = ?, updatedAt = ? WHERE id = ? AND user_id = ?");
const QString kSetLastCopied =
    QStringLiteral("UPDATE accounts SET lastCopied = ? WHERE id = ? AND user_id = ?");
const QString kSetItemMeta =
    QStringLiteral("UPDATE accounts SET itemMeta = ?, updatedAt = ? WHERE id = ? AND user_id = ?");
const QString kSelectCategories =
    QStringLiteral("SELECT id, category FROM accounts WHERE user_id = ?");
const QString kSelectMetas = QStringLiteral("SELECT id, itemMeta, (doorCode IS NOT NULL AND "
                                            "doorCode <> '') FROM accounts WHERE user_id = ?");
const QString kSelectVerifier = QStringLiteral("SELECT password_hash FROM users WHERE id = ?");
// The server computes the fingerprint, so no row data crosses the network for a poll.
const QString kChangeMark = QStringLiteral(
    "SELECT COUNT(*), MAX(updatedAt), BIT_XOR(CRC32(CONCAT_WS('|', id, name, "
    "COALESCE(username, ''), COALESCE(email, ''), COALESCE(issuer, ''), COALESCE(website, ''), "
    "COALESCE(category, ''), isFavorite, updatedAt))) FROM accounts WHERE user_id = ?");

// The quick mark: the vault's row (its verifier and revision) with the entries' latest update
// time, one dive into the (user_id, updatedAt) index. It counts nothing: a count walks the whole
// index (about 15 ms at 100,000 entries), and as a prepared statement the server may turn it into
// a pass over every row once a full change mark ran on the same session (every row of a one-user
// vault matches). A row removed by another program is found by the full change mark.
const QString kQuickMark =
    QStringLiteral("SELECT password_hash, revision, (SELECT MAX(updatedAt) FROM accounts WHERE "
                   "user_id = u.id) FROM users u WHERE u.id = ?");
const QString kSelectRevision = QStringLiteral("SELECT revision FROM users WHERE id = ?");

QDateTime timeOrInvalid(const QVariant& value) {
    return value.typeId() == QMetaType::QDateTime ? value.toDateTime() : QDateTime();
}

// The mark's text, one form for both ways of getting it (the server's aggregate and a read's
// own rows), so that the two always agree on unchanged data.
MySQLService::ChangeMark changeMarkOf(qint64 count, const QDateTime& latest, quint64 crcs) {
    return {.count = count,
            .mark = QStringList{QString::number(count),
                                latest.isValid() ? latest.toUTC().toString(Qt::ISODateWithMs)
                                                 : QStringLiteral("null"),
                                QString::number(crcs)}
                        .join(u'|')};
}

// CRC-32 as the server's CRC32() computes it (reflected, polynomial 0xEDB88320), fed in parts.
class Crc32 {
public:
    void add(QByteArrayView bytes) {
        for (const char c : bytes)
            m_value = kTable[(m_value ^ quint8(c)) & 0xFFu] ^ (m_value >> 8);
    }
    quint32 value() const { return ~m_value; }

private:
    static constexpr std::array<quint32, 256> kTable = [] {
        std::array<quint32, 256> table{};
        for (quint32 i = 0; i < 256; ++i) {
            quint32 c = i;
            for (int bit = 0; bit < 8; ++bit)
                c = (c & 1u) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            table[i] = c;
        }
        return table;
    }();
    quint32 m_value = 0xFFFFFFFFu;
};

// The change mark's parts over some of the rows of `SELECT *`, worked out on this side from the
// rows themselves as the server's aggregate does: a read of every entry brings its own mark
// and spares the server a second pass over the table. Columns by their place in the table.
struct MarkParts {
    qint64 rows = 0;
    QDateTime latest;
    quint64 crcs = 0;

    void add(const db::Row& row) {
        ++rows;
        const QVariant updated = row.value(12);
        const QDateTime at =
            updated.typeId() == QMetaType::QDateTime ? updated.toDateTime() : QDateTime();
        if (at.isValid() && (!latest.isValid() || at > latest))
            latest = at;
        // CONCAT_WS('|', id, name, COALESCE(username, ''), COALESCE(email, ''),
        // COALESCE(issuer, ''), COALESCE(website, ''), COALESCE(category, ''), isFavorite,
        // updatedAt): null parts are left out with their separator; the session's zone is UTC.
        Crc32 crc;
        bool first = true;
        const auto part = [&](QByteArrayView bytes) {
            if (!first)
                crc.add("|");
            first = false;
            crc.add(bytes);
        };
        for (const int column : {0, 1, 2, 3, 6, 7, 13})
            part(row.bytes(column));
        if (!row.isNull(14))
            part(QByteArray::number(row.value(14).toLongLong()));
        if (at.isValid()) {
            // As the server writes a TIMESTAMP, made by hand: a format string costs as much as
            // the rest of the row.
            const QDateTime utc = at.toUTC();
            const QDate d = utc.date();
            const QTime t = utc.time();
            char text[32];
            const int n =
                std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", d.year(),
                              d.month(), d.day(), t.hour(), t.minute(), t.second());
            part(QByteArrayView(text, n));
        }
        crcs ^= crc.value();
    }
    void add(const MarkParts& other) {
        rows += other.rows;
        if (other.latest.isValid() && (!latest.isValid() || other.latest > latest))
            latest = other.latest;
        crcs ^= other.crcs;
    }
    MySQLService::ChangeMark mark() const { return changeMarkOf(rows, latest, crcs); }
};

// The user id of the unlocked vault; "Vault is locked" without one.
int requireUser(const MySQLService& service) {
    if (!service.userId())
        throw StateError(kVaultLocked);
    return *service.userId();
}

// A copy of the vault key for work on the connection's thread, so that a lock on the event
// loop's thread (which wipes the service's key) never races with it. The work owns the only
// reference, so the copy is wiped on the connection's thread when the work ends, together with
// that thread's keyed cipher context.
std::shared_ptr<const SecretKey> keyForWork(const MySQLService& service) {
    return std::make_shared<const SecretKey>(service.vaultKey().copy());
}

QVariant orNull(const std::optional<QString>& value) {
    return value ? QVariant(*value) : QVariant();
}

// The JSON columns a save of an existing entry must leave untouched: those it would clear
// while the stored value is something this key cannot read. An entry in memory shows such a
// column as absent, so an unrelated edit would otherwise wipe it.
QStringList unreadableJsonColumns(db::Session& session, const EncryptionService& crypto,
                                  const SecretKey& key, const QString& id, int userId,
                                  const QList<QVariant>& values) {
    const QStringList& columns = accountRow::columns();
    QStringList candidates;
    for (const QString& column : accountRow::jsonColumns()) {
        if (values.value(columns.indexOf(column)).isNull())
            candidates << column;
    }
    if (candidates.isEmpty())
        return {};
    const db::Result stored =
        session.query(QStringLiteral("SELECT %1 FROM accounts WHERE id = ? AND user_id = ?")
                          .arg(candidates.join(QStringLiteral(", "))),
                      {id, userId});
    if (stored.isEmpty())
        return {};
    QStringList kept;
    for (int i = 0; i < candidates.size(); ++i) {
        const QString value = stored::textOrEmpty(stored.value(0, i));
        if (value.isEmpty() || crypto.isReadable(value, key))
            continue;
        kept << candidates[i];
        qCWarning(lc).noquote()
            << QStringLiteral("Account %1: %2 does not decrypt with this key; the save leaves it "
                              "as it is")
                   .arg(id, candidates[i]);
    }
    return kept;
}

// The entry of one row; a row whose secrets do not open comes back as unreadable (so it can be
// deleted), and only a row whose plain columns cannot be read either is left out.
std::optional<Account> readOne(const accountRow::Reader& reader, const db::Row& row) {
    try {
        return reader.read(row);
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        qCWarning(lc).noquote()
            << QStringLiteral("Failed to parse account row: %1").arg(errorText(error));
        // C++ exceptions carry no trace; the type is the closest thing to one.
        qCDebug(lc).noquote() << QStringLiteral("Stack trace: %1").arg(errorTypeName(error));
        return reader.readUnreadable(row);
    }
}

// The entries of some rows, each either a value (Account) or in an object of its own
// (std::shared_ptr<Account>, as the vault holds them: made where it is read, the lists are then
// joined without moving an entry again), with the change mark's parts of those rows.
template <typename Entry> struct ReadEntries {
    QList<Entry> accounts;
    MarkParts mark;
};

template <typename Entry>
ReadEntries<Entry> readBatch(const accountRow::Reader& reader,
                             const std::vector<db::KeptRow>& rows) {
    ReadEntries<Entry> batch;
    batch.accounts.reserve(qsizetype(rows.size()));
    for (const db::KeptRow& row : rows) {
        batch.mark.add(row);
        if (std::optional<Account> account = readOne(reader, row)) {
            if constexpr (std::is_same_v<Entry, Account>)
                batch.accounts.append(std::move(*account));
            else
                batch.accounts.append(std::make_shared<Account>(std::move(*account)));
        }
    }
    return batch;
}

// Every entry of the vault, in the table's order, with the parts of the change mark of exactly
// the rows read. Opening the secrets is most of the work, so the rows are kept in batches as
// they are fetched and each full batch is read on the thread pool while the fetch goes on; a
// vault smaller than one batch is read right here.
template <typename Entry>
ReadEntries<Entry> readAccounts(db::Session& session, int userId, const EncryptionService& crypto,
                                const SecretKey& key) {
    constexpr size_t kBatch = 512;
    std::optional<accountRow::Reader> reader;
    std::vector<db::KeptRow> batch;
    std::vector<QFuture<ReadEntries<Entry>>> parts;
    // Every started batch is waited for, also when the fetch fails: they use `reader`.
    const auto waitForParts = qScopeGuard([&parts] {
        for (QFuture<ReadEntries<Entry>>& part : parts)
            if (part.isValid()) // a taken result leaves its future invalid
                part.waitForFinished();
    });
    session.forEachRow(kSelectAll, {userId}, [&](const db::Row& row) {
        if (!reader)
            reader.emplace(row.columns(), crypto, key);
        batch.emplace_back(row);
        if (batch.size() == kBatch) {
            parts.push_back(QtConcurrent::run([&reader, rows = std::move(batch)] {
                const PooledCryptoWork work;
                return readBatch<Entry>(*reader, rows);
            }));
            batch = {};
            batch.reserve(kBatch);
        }
    });
    ReadEntries<Entry> all;
    if (!reader)
        return all;
    all.accounts.reserve(qsizetype(parts.size() * kBatch + batch.size()));
    const auto add = [&](ReadEntries<Entry> part) {
        all.accounts.append(std::move(part.accounts));
        all.mark.add(part.mark);
    };
    for (QFuture<ReadEntries<Entry>>& part : parts)
        add(part.takeResult()); // moved, as the last one
    add(readBatch<Entry>(*reader, batch));
    return all;
}

} // namespace

QCoro::Task<> MySQLService::saveAccount(Account account, bool isNew) {
    connection();
    const int userId = requireUser(*this);
    if (account.isUnreadable())
        throw StateError(kUnreadableEntry);
    std::shared_ptr<const SecretKey> key = keyForWork(*this);
    QList<QVariant> values = accountRow::values(account, userId, m_encryption, *key);
    accountRow::checkSizes(values); // before anything is sent
    std::function<Unit(db::Session&)> work = [values = std::move(values), key = std::move(key),
                                              isNew, userId, id = account.id(), at = m_clock->now(),
                                              crypto = m_encryption](db::Session& session) {
        if (!isNew)
            keptRows::keepReplacedSecrets(session, crypto, *key, userId, id, values, at);
        const QStringList kept =
            isNew ? QStringList()
                  : unreadableJsonColumns(session, crypto, *key, id, userId, values);
        session.query(accountRow::saveStatement(kept), values);
        return Unit{};
    };
    co_await guardedWrite<Unit>(std::move(work));
}

QCoro::Task<QStringList> MySQLService::clearUnreadableFields(QString id) {
    connection();
    const int userId = requireUser(*this);
    std::shared_ptr<const SecretKey> key = keyForWork(*this);
    std::function<QStringList(db::Session&)> work = [id, userId, key = std::move(key),
                                                     crypto = m_encryption](db::Session& session) {
        const QStringList& columns = accountRow::jsonColumns();
        const db::Result stored = session.query(
            QStringLiteral("SELECT %1 FROM accounts WHERE id = ? AND user_id = ? FOR UPDATE")
                .arg(columns.join(QStringLiteral(", "))),
            {id, userId});
        QStringList cleared;
        if (stored.isEmpty())
            return cleared;
        for (int i = 0; i < columns.size(); ++i) {
            const QString value = stored::textOrEmpty(stored.value(0, i));
            if (value.isEmpty() || crypto.isReadable(value, *key))
                continue;
            session.query(
                QStringLiteral("UPDATE accounts SET %1 = NULL WHERE id = ? AND user_id = ?")
                    .arg(columns[i]),
                {id, userId});
            cleared << columns[i];
        }
        return cleared;
    };
    co_return co_await guardedWrite<QStringList>(std::move(work));
}

QCoro::Task<std::optional<Account>> MySQLService::saveMerged(Account edited, Account opened,
                                                             const Clock& clock) {
    connection();
    const int userId = requireUser(*this);
    std::shared_ptr<const SecretKey> key = keyForWork(*this);
    // The stored entry is read with its row locked, merged and written in one transaction, so
    // two desktops saving different fields of one entry at the same time both keep theirs.
    std::function<std::optional<Account>(db::Session&)> work =
        [edited = std::move(edited), opened = std::move(opened), key = std::move(key), userId,
         &clock, at = clock.now(),
         crypto = m_encryption](db::Session& session) -> std::optional<Account> {
        std::optional<Account> stored;
        session.forEachRow(kSelectOneLocked, {edited.id(), userId}, [&](const db::Row& row) {
            stored = accountRow::Reader(row.columns(), crypto, *key).read(row);
        });
        if (!stored)
            return std::nullopt;
        Account merged = Account::mergeEdits(edited, *stored, opened, clock);
        const QList<QVariant> values = accountRow::values(merged, userId, crypto, *key);
        accountRow::checkSizes(values);
        keptRows::keepReplacedSecrets(session, crypto, *key, userId, merged.id(), values, at);
        const QStringList kept =
            unreadableJsonColumns(session, crypto, *key, merged.id(), userId, values);
        session.query(accountRow::saveStatement(kept), values);
        return merged;
    };
    co_return co_await guardedWrite<std::optional<Account>>(std::move(work));
}

QCoro::Task<MySQLService::AllAccounts> MySQLService::readAllAccounts() {
    db::Connection& c = connection();
    const int userId = requireUser(*this);
    std::shared_ptr<const SecretKey> key = keyForWork(*this);
    // The rows are read and decrypted on the connection's thread; the event loop only receives
    // the finished entries.
    std::function<AllAccounts(db::Session&)> work = [userId, key = std::move(key),
                                                     crypto = m_encryption](db::Session& session) {
        const db::Result user = session.query(kSelectRevision, {userId});
        const qint64 revision = stored::integer(user.value(0, 0), 0);
        ReadEntries<std::shared_ptr<Account>> read =
            readAccounts<std::shared_ptr<Account>>(session, userId, crypto, *key);
        return AllAccounts{.accounts = std::move(read.accounts),
                           .mark = read.mark.mark(),
                           .quick = {.revision = revision, .latest = read.mark.latest}};
    };
    co_return co_await c.run<AllAccounts>(std::move(work));
}

QCoro::Task<QList<Account>> MySQLService::getAllAccounts() {
    // Not connected and locked are raised; only a failing query becomes an empty list. The
    // entries come as values, so they are read as values (not in objects of their own).
    db::Connection& c = connection();
    const int userId = requireUser(*this);
    std::shared_ptr<const SecretKey> key = keyForWork(*this);
    std::function<QList<Account>(db::Session&)> work =
        [userId, key = std::move(key), crypto = m_encryption](db::Session& session) {
            return readAccounts<Account>(session, userId, crypto, *key).accounts;
        };
    try {
        co_return co_await c.run<QList<Account>>(std::move(work));
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        qCCritical(lc).noquote()
            << QStringLiteral("Failed to get all accounts: %1").arg(errorText(error));
        qCDebug(lc).noquote() << QStringLiteral("Stack trace: %1").arg(errorTypeName(error));
    }
    co_return QList<Account>();
}

QCoro::Task<std::optional<Account>> MySQLService::getAccount(QString id) {
    db::Connection& c = connection();
    const int userId = requireUser(*this);
    std::shared_ptr<const SecretKey> key = keyForWork(*this);
    std::function<std::optional<Account>(db::Session&)> work =
        [id, userId, key = std::move(key),
         crypto = m_encryption](db::Session& session) -> std::optional<Account> {
        std::optional<Account> found;
        session.forEachRow(kSelectOne, {id, userId}, [&](const db::Row& row) {
            const accountRow::Reader reader(row.columns(), crypto, *key);
            try {
                found = reader.read(row);
            } catch (...) {
                // Shown as unreadable, like in the list; a row that cannot be read at all fails.
                found = reader.readUnreadable(row);
                if (!found)
                    throw;
            }
        });
        return found;
    };
    co_return co_await c.run<std::optional<Account>>(std::move(work));
}

QCoro::Task<> MySQLService::deleteAccount(QString id) {
    co_await trashAccount(std::move(id));
}

QCoro::Task<> MySQLService::writeOne(QString sql, QList<QVariant> params) {
    std::function<Unit(db::Session&)> work = [sql = std::move(sql),
                                              params = std::move(params)](db::Session& session) {
        session.query(sql, params);
        return Unit{};
    };
    co_await guardedWrite<Unit>(std::move(work));
}

QCoro::Task<> MySQLService::setFavorite(QString id, bool value) {
    connection();
    QList<QVariant> params{value, id, requireUser(*this)};
    co_await writeOne(kSetFavorite, std::move(params));
}

QCoro::Task<> MySQLService::setIcon(QString id, std::optional<QString> icon, QDateTime time) {
    connection();
    QList<QVariant> params{orNull(icon), time.toUTC(), id, requireUser(*this)};
    co_await writeOne(kSetIcon, std::move(params));
}

QCoro::Task<> MySQLService::setCategory(QString id, std::optional<QString> category,
                                        QDateTime time) {
    connection();
    QList<QVariant> params{orNull(category), time.toUTC(), id, requireUser(*this)};
    accountRow::checkFolder(category);
    co_await writeOne(kSetCategory, std::move(params));
}

QCoro::Task<> MySQLService::setLastCopied(QString id, QDateTime time) {
    connection();
    QList<QVariant> params{time.toUTC(), id, requireUser(*this)};
    co_await writeOne(kSetLastCopied, std::move(params));
}

QCoro::Task<> MySQLService::setItemMeta(QString id, std::optional<ItemMeta> meta, QDateTime time) {
    connection();
    QList<QVariant> params{orNull(meta ? meta->encode() : std::nullopt), time.toUTC(), id,
                           requireUser(*this)};
    co_await writeOne(kSetItemMeta, std::move(params));
}

QCoro::Task<QHash<QString, std::optional<QString>>> MySQLService::getCategories() {
    db::Connection& c = connection();
    const QList<QVariant> params{requireUser(*this)};
    const db::Result result = co_await c.execute(kSelectCategories, params);
    QHash<QString, std::optional<QString>> categories;
    categories.reserve(result.rows.size());
    for (const QList<QVariant>& row : result.rows)
        categories.insert(stored::textOrEmpty(row.value(0)), stored::text(row.value(1)));
    co_return categories;
}

QCoro::Task<QHash<QString, MySQLService::StoredMeta>> MySQLService::getItemMetas() {
    db::Connection& c = connection();
    const QList<QVariant> params{requireUser(*this)};
    const db::Result result = co_await c.execute(kSelectMetas, params);
    QHash<QString, StoredMeta> metas;
    metas.reserve(result.rows.size());
    for (const QList<QVariant>& row : result.rows) {
        const QVariant isDoor = row.value(2);
        StoredMeta meta;
        meta.isDoorCode = isDoor.typeId() == QMetaType::Bool ? isDoor.toBool()
                                                             : (stored::integer(isDoor, 0) == 1);
        meta.meta = ItemMeta::tryParse(stored::textOrEmpty(row.value(1)));
        metas.insert(stored::textOrEmpty(row.value(0)), std::move(meta));
    }
    co_return metas;
}

QCoro::Task<db::Result>
MySQLService::readWatchingTheKey(std::shared_ptr<db::Connection> c,
                                 std::function<db::Result(db::Session&)> work,
                                 std::optional<QString> verifier) {
    std::exception_ptr stale;
    try {
        co_return co_await c->run<db::Result>(std::move(work));
    } catch (const StaleKeyError&) {
        stale = std::current_exception();
    }
    staleKeyFound(*verifier, stale);
}

QCoro::Task<MySQLService::ChangeMark> MySQLService::getChangeMark() {
    std::shared_ptr<db::Connection> c = sharedConnection();
    const int userId = requireUser(*this);
    // The poll also notices a master password changed elsewhere.
    const std::optional<QString> verifier = m_verifier;
    std::function<db::Result(db::Session&)> work = [userId, verifier](db::Session& session) {
        if (verifier) {
            const db::Result user = session.query(kSelectVerifier, {userId});
            if (user.isEmpty() || stored::textOrEmpty(user.value(0, 0)) != *verifier)
                throw StaleKeyError();
        }
        return session.query(kChangeMark, {userId});
    };
    const db::Result result = co_await readWatchingTheKey(c, std::move(work), verifier);
    co_return changeMarkOf(stored::integer(result.value(0, 0), 0),
                           timeOrInvalid(result.value(0, 1)),
                           quint64(stored::integer(result.value(0, 2), 0)));
}

QCoro::Task<MySQLService::QuickMark> MySQLService::getQuickMark() {
    std::shared_ptr<db::Connection> c = sharedConnection();
    const int userId = requireUser(*this);
    const std::optional<QString> verifier = m_verifier;
    std::function<db::Result(db::Session&)> work = [userId, verifier](db::Session& session) {
        db::Result result = session.query(kQuickMark, {userId});
        if (verifier && (result.isEmpty() || stored::textOrEmpty(result.value(0, 0)) != *verifier))
            throw StaleKeyError();
        return result;
    };
    const db::Result result = co_await readWatchingTheKey(c, std::move(work), verifier);
    co_return QuickMark{.revision = stored::integer(result.value(0, 1), 0),
                        .latest = timeOrInvalid(result.value(0, 2))};
}

} // namespace quillbox
