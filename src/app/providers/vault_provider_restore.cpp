/*
 * Plans a restore from a backup text, the stored entries and the stored templates, then writes the
 * chosen plan and reloads the vault.
 */
#include "providers/vault_provider.h"

namespace quillbox {

QCoro::Task<RestorePlan> VaultProvider::planRestore(QString text) {
    const QPointer<VaultProvider> self(this);
    VaultBackup backup = VaultBackup::read(text);
    const QList<std::shared_ptr<Account>> read = (co_await m_database.readAllAccounts()).accounts;
    ensureAlive(self);
    const QMap<QString, QString> templates = co_await m_database.getTemplates();
    ensureAlive(self);
    QList<Account> stored;
    stored.reserve(read.size());
    for (const std::shared_ptr<Account>& account : read)
        stored.append(*account);
    co_return RestorePlan::make(std::move(backup), stored, templates);
}

QCoro::Task<> VaultProvider::restoreBackup(RestorePlan plan, bool replace,
                                           std::shared_ptr<std::atomic<int>> progress) {
    const WorkHolds::Hold work = m_database.workHolds().hold();
    const QPointer<VaultProvider> self(this);
    co_await m_database.restoreBackup(plan.write(replace), std::move(progress));
    ensureAlive(self);
    // The held list is rebuilt from the database before the tidy hook runs; loadAccounts rethrows
    // a failed reload, so the hook is then skipped.
    co_await loadAccounts();
    ensureAlive(self);
    co_await m_hooks.tidy.run();
}

} // namespace quillbox
