#pragma once

#include "ui/app/shell_navigation.h"

#include <QList>
#include <QPair>

namespace quillbox {

class VaultProvider;
class ShellController;

// Entries per non-empty folder over every entry but door codes, sorted by name without
// regard to case.
QList<QPair<QString, int>> folderCounts(const VaultProvider& vault);

// The sidebar's items for the open vault: "Vault", "Favourites", "2FA", one per used template
// but "login", then (when the sidebar lists folders) the folders, then "Vault health" (when
// `withHealth` and the check finds something), "Trash" and "Settings".
struct SidebarModel {
    QList<SidebarItem> items;
    QList<SidebarItem> folders;
    QList<SidebarItem> bottom;
};
SidebarModel sidebarModel(VaultProvider& vault, ShellController& shell, bool listFolders,
                          bool withHealth = true);

// The folder column (windows from 1400 wide): "All folders", then each folder in the current
// filter's scope (and the chosen one even when empty there).
QList<SidebarItem> folderColumnItems(VaultProvider& vault, ShellController& shell);

} // namespace quillbox
