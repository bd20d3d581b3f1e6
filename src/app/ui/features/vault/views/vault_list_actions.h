#pragma once

#include "ui/features/vault/views/vault_menu.h"

#include <QCoroTask>
#include <QStringList>
#include <optional>

class QWidget;

namespace quillbox {

class Account;
class VaultListViewModel;

// The entry's action menu (copy, edit, favourite, move, image, sign-in guide, delete), and what
// each choice does, with its messages.
QCoro::Task<> showAccountActions(QWidget* context, VaultListViewModel& model, QString id,
                                 VaultMenuPlace place);
// The "New item" menu: one item per template, "New template…", "Edit templates…", "Folder".
QCoro::Task<> showNewItemMenu(QWidget* context, VaultListViewModel& model, VaultMenuPlace place);
// The new-folder flow: the dialog, then the folder is chosen in the list.
QCoro::Task<> createFolder(QWidget* context, VaultListViewModel& model);
// The dialog "New folder"; the trimmed name, or none when cancelled.
QCoro::Task<std::optional<QString>> showNewFolderDialog(QWidget* context);

// The answer of the move dialog: the folder to move to, none for "No folder".
struct FolderChoice {
    std::optional<QString> folder{};
};
// The dialog "Move to folder": the targets with the entry's folder ticked and a field for a new
// folder; nothing when cancelled.
QCoro::Task<std::optional<FolderChoice>> showMoveToFolderDialog(QWidget* context, QString entryName,
                                                                std::optional<QString> folder,
                                                                QStringList targets);

} // namespace quillbox
