// The agent policy row: one sealed policy document per vault user, written only under a
// revision check so that two writers can never silently overwrite each other.
#include "services/mysql_service.h"

#include "utils/logging.h"

namespace quillbox {

namespace {
Q_LOGGING_CATEGORY(lc, "MySQLService")

constexpr unsigned kNoSuchTable = 1146;
constexpr unsigned kDuplicateEntry = 1062;

const QString kInsertPolicy = QStringLiteral(
    "INSERT INTO vault_policy (user_id, rev, policy, updated_at) VALUES (?, ?, ?, ?)");
const QString kUpdatePolicy =
    QStringLiteral("UPDATE vault_policy SET rev = ?, policy = ?, updated_at = ? WHERE user_id = ? "
                   "AND rev = ?");

QString createPolicyTable() {
    for (const SchemaTable& table : schemaTables()) {
        if (table.name == QStringLiteral("vault_policy"))
            return table.createStatement;
    }
    Q_UNREACHABLE();
}

// Runs the first save's insert; a row that is there already means someone else saved first.
QCoro::Task<> insertPolicy(db::Connection& c, QList<QVariant> params) {
    try {
        co_await c.execute(kInsertPolicy, params);
    } catch (const db::DbError& e) {
        if (e.number() == kDuplicateEntry)
            throw PolicyConflictException();
        throw;
    }
}

} // namespace

void MySQLService::setClock(const Clock& clock) {
    m_clock = &clock;
}

QCoro::Task<StoredPolicy> MySQLService::getPolicy() {
    connection();
    if (!m_userId)
        throw StateError(kVaultLocked);
    vaultKey();
    const int userId = *m_userId;

    const ServiceAlive alive(this);
    const std::optional<PolicyRow> row = co_await policyRow();
    alive.check();
    if (!row)
        co_return StoredPolicy(PolicyState::absent, OpenPolicy::standard(), std::nullopt);

    // The vault may have been locked while the row was read: that is no unreadable row.
    const SecretKey& key = vaultKey();
    try {
        const QString document = m_encryption.openPolicy(row->token, key);
        co_return StoredPolicy(PolicyState::ok, OpenPolicy::parse(document, row->rev, userId),
                               row->rev);
    } catch (...) {
        qCWarning(lc).noquote() << QStringLiteral("The agent rules cannot be read (%1)")
                                       .arg(errorTypeName(std::current_exception()));
    }
    co_return StoredPolicy(PolicyState::unreadable, OpenPolicy::strictest(), row->rev);
}

QCoro::Task<qint64> MySQLService::savePolicy(OpenPolicy policy, std::optional<qint64> rev) {
    // Held for the whole save: the service may close it or go away while a statement runs.
    const std::shared_ptr<db::Connection> connection = sharedConnection();
    db::Connection& c = *connection;
    if (!m_userId)
        throw StateError(kVaultLocked);
    const int userId = *m_userId;
    const QDateTime now = m_clock->nowUtc();
    const qint64 next = OpenPolicy::nextRev(rev, now);
    const QString sealed = m_encryption.sealPolicy(policy.encode(next, userId), vaultKey());

    if (rev) {
        const QList<QVariant> params{next, sealed, now, userId, *rev};
        const db::Result result = co_await c.execute(kUpdatePolicy, params);
        // Every new revision is larger than the old one, so a current row always changes.
        if (result.affectedRows != 1)
            throw PolicyConflictException();
        co_return next;
    }

    const QList<QVariant> params{userId, next, sealed, now};
    bool missingTable = false;
    try {
        co_await insertPolicy(c, params);
    } catch (const db::DbError& e) {
        if (e.number() != kNoSuchTable)
            throw;
        missingTable = true;
    }
    if (missingTable) {
        const QString create = createPolicyTable();
        co_await c.execute(create);
        co_await insertPolicy(c, params);
    }
    co_return next;
}

} // namespace quillbox
