// The agent activity log: one row per prompt outcome, the record encrypted whole with the
// vault key, the time in the clear for order, retention and `since`.
#include "services/mysql_service.h"

#include "models/json_reader.h"
#include "services/account_row.h"

#include <QLoggingCategory>

namespace quillbox {

namespace {
Q_LOGGING_CATEGORY(lc, "MySQLService")

constexpr unsigned kNoSuchTable = 1146;
// Never more than this many records are read at once (the screen and the command line show
// the newest).
constexpr int kReadLimit = 5000;

const QString kSelect =
    QStringLiteral(
        "SELECT at, record FROM agent_activity WHERE user_id = ? AND at >= ? ORDER BY at DESC, id "
        "DESC LIMIT %1")
        .arg(kReadLimit);
const QString kPrune = QStringLiteral("DELETE FROM agent_activity WHERE user_id = ? AND at < ?");

int requireUser(const MySQLService& service) {
    if (!service.userId())
        throw StateError(kVaultLocked);
    return *service.userId();
}
} // namespace

QCoro::Task<> MySQLService::addAgentActivity(QList<AgentActivity> records) {
    connection();
    const int userId = requireUser(*this);
    const SecretKey& key = vaultKey();
    if (records.isEmpty())
        co_return;
    // One statement: the lines are stored all together or not at all.
    QStringList rows;
    QList<QVariant> params;
    for (const AgentActivity& record : records) {
        rows << QStringLiteral("(?, ?, ?)");
        params << userId << record.at.toUTC()
               << *m_encryption.encryptValue(encodeJson(record.toJson()), key);
    }
    co_await writeOne(QStringLiteral("INSERT INTO agent_activity (user_id, at, record) VALUES %1")
                          .arg(rows.join(QStringLiteral(", "))),
                      std::move(params));
}

QCoro::Task<QList<AgentActivity>> MySQLService::readAgentActivity(std::optional<QDateTime> since) {
    db::Connection& c = connection();
    const QList<QVariant> params{
        requireUser(*this), since ? since->toUTC() : QDateTime::fromSecsSinceEpoch(0, Qt::UTC)};
    vaultKey(); // "Vault is locked" before anything is read
    const ServiceAlive alive(this);
    db::Result result;
    try {
        result = co_await c.execute(kSelect, params);
    } catch (const db::DbError& e) {
        if (!e.fromServer() || e.number() != kNoSuchTable)
            throw;
        co_return {};
    }
    alive.check();
    const SecretKey& key = vaultKey(); // the vault may have been locked meanwhile
    QList<AgentActivity> records;
    for (qsizetype i = 0; i < result.rows.size(); ++i) {
        const QDateTime at = stored::dateTime(result.value(i, 0));
        std::optional<AgentActivity> record;
        const std::optional<QString> sealed = stored::text(result.value(i, 1));
        // Only sealed records count: a row in the clear was not written by the app.
        if (sealed && EncryptionService::isEncryptedValue(*sealed)) {
            try {
                const QString text = m_encryption.decryptValue(sealed, key).value_or(QString());
                if (const std::optional<Json> json = decodeJson(text))
                    record = AgentActivity::fromJson(*json, at);
            } catch (...) {
            }
        }
        if (!record) {
            record = AgentActivity{};
            record->at = at;
            record->unreadable = true;
        }
        records.append(*record);
    }
    co_return records;
}

QCoro::Task<int> MySQLService::pruneAgentActivity(QDateTime before) {
    db::Connection& c = connection();
    const QList<QVariant> params{requireUser(*this), before.toUTC()};
    try {
        const db::Result result = co_await c.execute(kPrune, params);
        co_return int(result.affectedRows);
    } catch (const db::DbError& e) {
        if (!e.fromServer() || e.number() != kNoSuchTable)
            throw;
    }
    qCDebug(lc) << "No activity table yet";
    co_return 0;
}

} // namespace quillbox
