/*
 * Forwards the trash and replaced-secret calls to the database; restoring is the one call that
 * also updates the held index and tells listeners.
 */
#include "providers/vault_provider.h"

namespace quillbox {

QCoro::Task<QList<MySQLService::TrashedAccount>> VaultProvider::readTrash() {
    co_return co_await m_database.readTrash();
}

QCoro::Task<bool> VaultProvider::restoreFromTrash(QString id) {
    const WorkHolds::Hold work = m_database.workHolds().hold();
    const QPointer<VaultProvider> self(this);
    const bool restored = co_await m_database.restoreFromTrash(id);
    ensureAlive(self);
    if (!restored)
        co_return false;
    // The restore call reports only success, so the entry itself is fetched here. The index check
    // keeps the entry from standing in the list twice when a poll brought it in during the awaits.
    const std::optional<Account> entry = co_await fetchAccount(id);
    ensureAlive(self);
    if (entry && m_index.indexOf(id) < 0)
        m_index.append(std::make_shared<Account>(*entry));
    notifyListeners();
    co_return true;
}

QCoro::Task<bool> VaultProvider::deleteForGood(QString id) {
    const WorkHolds::Hold work = m_database.workHolds().hold();
    co_return co_await m_database.purgeFromTrash(std::move(id));
}

QCoro::Task<int> VaultProvider::emptyTrash() {
    const WorkHolds::Hold work = m_database.workHolds().hold();
    co_return co_await m_database.emptyTrash();
}

QCoro::Task<QList<MySQLService::ReplacedSecret>> VaultProvider::readHistory(QString id) {
    co_return co_await m_database.readHistory(std::move(id));
}

QCoro::Task<QList<MySQLService::ReplacedSecret>> VaultProvider::readAllHistory() {
    co_return co_await m_database.readHistory();
}

} // namespace quillbox
