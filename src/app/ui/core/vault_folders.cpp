/*
 * Gathers folder names for a vault from three sources into one list without repeats. The single
 * instance hangs below the vault as a named child, which is how of() finds it again.
 */
#include "ui/core/vault_folders.h"

#include "providers/vault_provider.h"

namespace quillbox {

VaultFolders::VaultFolders(VaultProvider& vault) : QObject(&vault), m_vault(vault) {
    setObjectName(QStringLiteral("vaultFolders"));
}

VaultFolders& VaultFolders::of(VaultProvider& vault) {
    if (auto* found = vault.findChild<VaultFolders*>(QStringLiteral("vaultFolders"),
                                                     Qt::FindDirectChildrenOnly))
        return *found;
    return *new VaultFolders(vault);
}

void VaultFolders::remember(const QString& folder) {
    // Trimmed before comparing, so " Work " and "Work" are one folder; blank names are dropped.
    const QString name = folder.trimmed();
    if (!name.isEmpty() && !m_made.contains(name))
        m_made << name;
}

QStringList VaultFolders::choices() const {
    QStringList folders = m_vault.categories();
    // Appended after the vault's own folders, so those keep their order and come first.
    for (const QStringList& more : {m_vault.emptyRuleFolders(), m_made})
        for (const QString& folder : more)
            if (!folders.contains(folder))
                folders << folder;
    return folders;
}

} // namespace quillbox
