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

// Writes the policy on the connection's thread: under the revision `rev`, or as the first row
// (making the table when it is missing). PolicyConflictException when another writer was first.
void writePolicy(db::Session& session, const QList<QVariant>& update, const QList<QVariant>& insert,
                 bool first) {
    if (!first) {
        // Every new revision is larger than the old one, so a current row always changes.
        if (session.query(kUpdatePolicy, update).affectedRows != 1)
            throw PolicyConflictException();
        return;
    }
    const auto insertRow = [&] {
        try {
            session.query(kInsertPolicy, insert);
        } catch (const db::DbError& e) {
            if (e.number() == kDuplicateEntry)
                throw PolicyConflictException();
            throw;
        }
    };
    try {
        insertRow();
    } catch (const db::DbError& e) {
        if (e.number() != kNoSuchTable)
            throw;
        session.query(createPolicyTable());
        insertRow();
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
    connection();
    if (!m_userId)
        throw StateError(kVaultLocked);
    const int userId = *m_userId;
    const QDateTime now = m_clock->nowUtc();
    const qint64 next = OpenPolicy::nextRev(rev, now);
    const QString sealed = m_encryption.sealPolicy(policy.encode(next, userId), vaultKey());

    // One piece of work on the connection's thread; nothing here holds the connection across
    // a wait.
    const QList<QVariant> update{next, sealed, now, userId, rev.value_or(0)};
    const QList<QVariant> insert{userId, next, sealed, now};
    const bool first = !rev.has_value();
    std::function<Unit(db::Session&)> work = [update, insert, first](db::Session& session) {
        writePolicy(session, update, insert, first);
        return Unit{};
    };
    co_await guardedWrite<Unit>(std::move(work));
    co_return next;
}

} // namespace quillbox
