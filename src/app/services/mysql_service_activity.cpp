// The agent activity log: one row per prompt outcome, the record encrypted whole with the
// vault key, the time in the clear for order, retention and `since`.
//
// The records form a chain: each sealed record holds its own time ("at", seconds) and the
// digest of the record before it ("prev", the SHA-256 of that record's sealed text; empty where
// a chain starts), and the vault user's row keeps the chain's head, sealed as well: the digests
// of its oldest and its newest record. So a record that goes, moves or changes shows where the
// chain is read: deleting the newest records leaves a head that names a record not there.
// Records from before the first chained one (written before the log was chained) are shown
// and not checked.
#include "services/mysql_service.h"

#include "models/json_reader.h"
#include "services/account_row.h"

#include <QCryptographicHash>
#include <QHash>
#include <QLoggingCategory>
#include <QSet>
#include <algorithm>
#include <memory>

namespace quillbox {

namespace {
Q_LOGGING_CATEGORY(lc, "MySQLService")

constexpr unsigned kNoSuchTable = 1146;
// Never more than this many records are read at once (the screen and the command line show
// the newest).
constexpr int kReadLimit = 5000;

// Rows in the order they were written (the chain's order; a desktop's clock may be behind).
const QString kSelect =
    QStringLiteral("SELECT id, at, record FROM agent_activity WHERE user_id = ? ORDER BY id DESC "
                   "LIMIT %1")
        .arg(kReadLimit);
const QString kSelectHead = QStringLiteral("SELECT agent_log_head FROM users WHERE id = ?");
const QString kSelectHeadForUpdate =
    QStringLiteral("SELECT agent_log_head FROM users WHERE id = ? FOR UPDATE");
const QString kSetHead = QStringLiteral("UPDATE users SET agent_log_head = ? WHERE id = ?");
const QString kPrune = QStringLiteral("DELETE FROM agent_activity WHERE user_id = ? AND at < ?");
const QString kSelectOld =
    QStringLiteral("SELECT 1 FROM agent_activity WHERE user_id = ? AND at < ? LIMIT 1");
const QString kSelectAscending =
    QStringLiteral("SELECT id, record FROM agent_activity WHERE user_id = ? ORDER BY id");

int requireUser(const MySQLService& service) {
    if (!service.userId())
        throw StateError(kVaultLocked);
    return *service.userId();
}

QByteArray digestOf(const QString& text) {
    return QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex();
}

// The head of the chain: the digests of its oldest and its newest record (empty when it holds
// none now, after every record was dropped as too old).
struct ChainHead {
    QByteArray first;
    QByteArray last;
};

QString sealHead(const EncryptionService& crypto, const ChainHead& head, const SecretKey& key) {
    Json json = Json::object();
    json["first"] = head.first.toStdString();
    json["last"] = head.last.toStdString();
    return *crypto.encryptValue(encodeJson(json), key);
}

// None when there is no head, or it does not open.
std::optional<ChainHead> openHead(const EncryptionService& crypto, const QVariant& stored,
                                  const SecretKey& key) {
    const std::optional<QString> sealed = stored::text(stored);
    if (!sealed || !EncryptionService::isEncryptedValue(*sealed))
        return std::nullopt;
    try {
        const std::optional<Json> json = decodeJson(crypto.decryptValue(sealed, key).value_or(""));
        if (!json || !json->is_object())
            return std::nullopt;
        const auto first = json->find("first");
        const auto last = json->find("last");
        if (first == json->end() || last == json->end() || !first->is_string() ||
            !last->is_string())
            return std::nullopt;
        return ChainHead{QByteArray::fromStdString(first->get<std::string>()),
                         QByteArray::fromStdString(last->get<std::string>())};
    } catch (...) {
        return std::nullopt;
    }
}

// One stored record opened: its text, and the chain's members when it is a chained record.
struct OpenedRecord {
    std::optional<QString> text; // none: it does not open with this key
    std::optional<Json> json;
    bool chained = false;
    QByteArray prev;
    qint64 sealedAt = 0;
    bool restart = false;
};

OpenedRecord openRecord(const EncryptionService& crypto, const QVariant& stored,
                        const SecretKey& key) {
    OpenedRecord opened;
    const std::optional<QString> sealed = stored::text(stored);
    // Only sealed records count: a row in the clear was not written by the app.
    if (!sealed || !EncryptionService::isEncryptedValue(*sealed))
        return opened;
    try {
        opened.text = crypto.decryptValue(sealed, key).value_or(QString());
    } catch (...) {
        return opened;
    }
    opened.json = decodeJson(*opened.text);
    if (!opened.json || !opened.json->is_object())
        return opened;
    const auto prev = opened.json->find("prev");
    const auto at = opened.json->find("at");
    if (prev != opened.json->end() && prev->is_string() && at != opened.json->end() &&
        at->is_number_integer()) {
        opened.chained = true;
        opened.prev = QByteArray::fromStdString(prev->get<std::string>());
        opened.sealedAt = at->get<qint64>();
        const auto restart = opened.json->find("restart");
        opened.restart =
            restart != opened.json->end() && restart->is_boolean() && restart->get<bool>();
    }
    return opened;
}

// Seals the records as the next links of the chain whose head is read, in this transaction,
// with the vault user's row held; a restart starts a new chain with its first record.
void appendChained(db::Session& session, const EncryptionService& crypto, const SecretKey& key,
                   int userId, const QList<AgentActivity>& records, bool restart) {
    const db::Result stored = session.query(kSelectHeadForUpdate, {userId});
    // A head that is gone or does not open starts a new chain; reading shows that it did.
    ChainHead head =
        (restart || stored.isEmpty() ? std::nullopt : openHead(crypto, stored.value(0, 0), key))
            .value_or(ChainHead{});
    QStringList rows;
    QList<QVariant> params;
    for (const AgentActivity& record : records) {
        const qint64 at = record.at.toSecsSinceEpoch();
        Json json = record.toJson();
        json["at"] = at;
        json["prev"] = head.last.toStdString();
        const QString text = encodeJson(json);
        head.last = digestOf(text);
        if (head.first.isEmpty())
            head.first = head.last;
        rows << QStringLiteral("(?, ?, ?)");
        params << userId << QDateTime::fromSecsSinceEpoch(at, Qt::UTC)
               << *crypto.encryptValue(text, key);
    }
    // One statement: the records are stored all together or not at all.
    session.query(QStringLiteral("INSERT INTO agent_activity (user_id, at, record) VALUES %1")
                      .arg(rows.join(QStringLiteral(", "))),
                  params);
    session.query(kSetHead, {sealHead(crypto, head, key), userId});
}

// The checked rows, in the order they were written.
struct CheckedRow {
    qint64 id = 0;
    QDateTime at;
    OpenedRecord opened;
    QByteArray digest;
};

// Where the chain of `rows` breaks. `cut`: the oldest rows were not read (the read limit), so
// the chain's start is not checked.
QList<std::pair<qint64, AgentLogFault>> chainBreaks(const QList<CheckedRow>& rows,
                                                    const QVariant& storedHead, bool cut,
                                                    const EncryptionService& crypto,
                                                    const SecretKey& key) {
    QList<std::pair<qint64, AgentLogFault>> breaks;
    qsizetype firstChained = -1;
    qsizetype start = -1;
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if (!rows[i].opened.chained)
            continue;
        if (firstChained < 0)
            firstChained = i;
        if (start < 0 || rows[i].opened.restart)
            start = i; // the chain read is the one since the owner's last restart
    }
    const std::optional<ChainHead> head = openHead(crypto, storedHead, key);
    if (firstChained < 0) {
        // Nothing chained: an old log, or every record of the chain is gone.
        if (head && !head->last.isEmpty() && !head->first.isEmpty() && !cut)
            breaks.append({0, AgentLogFault::missingNewest});
        return breaks;
    }
    QSet<QByteArray> digests;
    for (qsizetype i = start; i < rows.size(); ++i)
        if (rows[i].opened.chained)
            digests.insert(rows[i].digest);
    // A head that names a later record as the oldest: a chain started there that the owner did
    // not start (reported there); one that names none of them: the oldest records went.
    if (!cut && head && rows[start].digest != head->first && !digests.contains(head->first))
        breaks.append({rows[start].id, AgentLogFault::missingOldest});
    std::optional<QByteArray> previous; // none: the record before does not open
    qint64 lastId = 0;
    QByteArray lastDigest;
    for (qsizetype i = start; i < rows.size(); ++i) {
        const CheckedRow& row = rows[i];
        if (!row.opened.text) {
            breaks.append({row.id, AgentLogFault::contentChanged});
            previous.reset();
            continue;
        }
        if (!row.opened.chained)
            continue; // written by an older version of the app: shown, not chained
        if (i > start) {
            if (row.opened.prev.isEmpty())
                breaks.append({row.id, AgentLogFault::restarted});
            else if (previous && row.opened.prev != *previous)
                breaks.append({row.id, digests.contains(row.opened.prev)
                                           ? AgentLogFault::orderChanged
                                           : AgentLogFault::missing});
        }
        if (row.opened.sealedAt != row.at.toSecsSinceEpoch())
            breaks.append({row.id, AgentLogFault::timeChanged});
        previous = row.digest;
        lastId = row.id;
        lastDigest = row.digest;
    }
    if (lastId != 0 && (!head || head->last != lastDigest))
        breaks.append({lastId, AgentLogFault::missingNewest});
    return breaks;
}
} // namespace

QCoro::Task<> MySQLService::addAgentActivity(QList<AgentActivity> records) {
    connection();
    const int userId = requireUser(*this);
    auto key = std::make_shared<SecretKey>(vaultKey().copy());
    if (records.isEmpty())
        co_return;
    const EncryptionService crypto = m_encryption;
    // The head is read and the records written in one guarded transaction: two desktops (or
    // two cluster nodes) appending at once both write the vault user's row, so one of them
    // waits or runs again, and then links to what the other wrote.
    std::function<Unit(db::Session&)> work = [crypto, key, userId,
                                              records = std::move(records)](db::Session& session) {
        appendChained(session, crypto, *key, userId, records, false);
        return Unit{};
    };
    co_await guardedWrite<Unit>(std::move(work));
}

QCoro::Task<> MySQLService::restartAgentActivityChain() {
    connection();
    const int userId = requireUser(*this);
    auto key = std::make_shared<SecretKey>(vaultKey().copy());
    AgentActivity record;
    record.at = m_clock->nowUtc();
    record.chainRestart = true;
    const EncryptionService crypto = m_encryption;
    std::function<Unit(db::Session&)> work = [crypto, key, userId, record](db::Session& session) {
        appendChained(session, crypto, *key, userId, {record}, true);
        return Unit{};
    };
    co_await guardedWrite<Unit>(std::move(work));
    qCInfo(lc) << "The owner started a new chain of the agent activity log";
}

QCoro::Task<AgentLog> MySQLService::readAgentLog(std::optional<QDateTime> since) {
    db::Connection& c = connection();
    const int userId = requireUser(*this);
    vaultKey(); // "Vault is locked" before anything is read
    const ServiceAlive alive(this);
    // The rows and the head from one snapshot: an append in between is all in or all out.
    struct Read {
        db::Result rows;
        QVariant head;
    };
    std::function<Read(db::Session&)> work = [userId](db::Session& session) {
        Read read;
        read.rows = session.query(kSelect, {userId});
        const db::Result head = session.query(kSelectHead, {userId});
        if (!head.isEmpty())
            read.head = head.value(0, 0);
        return read;
    };
    Read read;
    try {
        read = co_await c.transaction<Read>(std::move(work));
    } catch (const db::DbError& e) {
        if (!e.fromServer() || e.number() != kNoSuchTable)
            throw;
        co_return AgentLog{};
    }
    alive.check();
    const SecretKey& key = vaultKey(); // the vault may have been locked meanwhile
    QList<CheckedRow> rows;
    rows.reserve(read.rows.rows.size());
    for (qsizetype i = read.rows.rows.size() - 1; i >= 0; --i) {
        CheckedRow row;
        row.id = read.rows.value(i, 0).toLongLong();
        row.at = stored::dateTime(read.rows.value(i, 1));
        row.opened = openRecord(m_encryption, read.rows.value(i, 2), key);
        if (row.opened.text)
            row.digest = digestOf(*row.opened.text);
        rows.append(std::move(row));
    }
    const auto breaks =
        chainBreaks(rows, read.head, read.rows.rows.size() >= kReadLimit, m_encryption, key);

    // Newest first, as the screen and the command line show them.
    std::sort(rows.begin(), rows.end(), [](const CheckedRow& a, const CheckedRow& b) {
        return a.at != b.at ? a.at > b.at : a.id > b.id;
    });
    AgentLog log;
    QHash<qint64, int> places;
    QHash<qint64, QDateTime> times;
    for (const CheckedRow& row : rows) {
        times.insert(row.id, row.at);
        if (since && row.at < since->toUTC())
            continue;
        std::optional<AgentActivity> record;
        if (row.opened.json)
            record = AgentActivity::fromJson(*row.opened.json, row.at);
        if (!record) {
            record = AgentActivity{};
            record->at = row.at;
            record->unreadable = true;
        }
        places.insert(row.id, int(log.records.size()));
        log.records.append(*record);
    }
    for (const auto& [id, fault] : breaks) {
        AgentLogBreak found;
        found.fault = fault;
        found.at = times.value(id);
        found.record = places.value(id, -1);
        log.breaks.append(found);
    }
    if (!log.whole())
        qCWarning(lc).noquote() << QStringLiteral("The chain of the agent activity log is broken "
                                                  "(breaks: %1)")
                                       .arg(log.breaks.size());
    co_return log;
}

QCoro::Task<QList<AgentActivity>> MySQLService::readAgentActivity(std::optional<QDateTime> since) {
    const AgentLog log = co_await readAgentLog(since);
    co_return log.records;
}

QCoro::Task<int> MySQLService::pruneAgentActivity(QDateTime before) {
    db::Connection& c = connection();
    const int userId = requireUser(*this);
    auto key = std::make_shared<SecretKey>(vaultKey().copy());
    const EncryptionService crypto = m_encryption;
    // Nothing old enough: no write at all (a guarded write moves the vault's revision, which
    // every other desktop would read as a change).
    const QList<QVariant> params{userId, before.toUTC()};
    const ServiceAlive alive(this);
    try {
        if ((co_await c.execute(kSelectOld, params)).isEmpty())
            co_return 0;
    } catch (const db::DbError& e) {
        if (!e.fromServer() || e.number() != kNoSuchTable)
            throw;
        qCDebug(lc) << "No activity table yet";
        co_return 0;
    }
    alive.check();
    // The head's oldest record moves on to the oldest record kept, in the same transaction.
    std::function<int(db::Session&)> work = [crypto, key, userId, before](db::Session& session) {
        const db::Result stored = session.query(kSelectHeadForUpdate, {userId});
        const int dropped = int(session.query(kPrune, {userId, before.toUTC()}).affectedRows);
        if (dropped == 0 || stored.isEmpty())
            return dropped;
        std::optional<ChainHead> head = openHead(crypto, stored.value(0, 0), *key);
        if (!head)
            return dropped;
        QByteArray first;
        session.forEachRow(kSelectAscending, {userId}, [&](const db::Row& row) {
            const OpenedRecord opened = openRecord(crypto, row.value(1), *key);
            if (opened.chained && (first.isEmpty() || opened.restart))
                first = digestOf(*opened.text);
        });
        head->first = first;
        session.query(kSetHead, {sealHead(crypto, *head, *key), userId});
        return dropped;
    };
    co_return co_await guardedWrite<int>(std::move(work));
}

} // namespace quillbox
