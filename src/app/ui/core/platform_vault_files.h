#pragma once

#include "services/vault_files.h"

#include <QObject>
#include <QPointer>

class QFileDialog;
class QWidget;

namespace quillbox {

// VaultFiles over the system's file dialogs, opened window-modal over the window it belongs
// to. The dialogs run without a nested event loop: the operation waits for the dialog's end.
class PlatformVaultFiles : public QObject, public VaultFiles {
    Q_OBJECT
public:
    // Dialogs open over `window` (none: a top-level dialog).
    explicit PlatformVaultFiles(QWidget* window = nullptr);

    QCoro::Task<std::optional<QString>> openText(QString fileType) override;
    QCoro::Task<std::optional<ImportFile>> openFile(QString fileType) override;
    QCoro::Task<std::optional<QString>> saveText(QString fileType, QString suggestedName,
                                                 QString text) override;

    // The VaultFiles of the part of the window tree that holds `context`: the nearest one
    // put in place with `provide` on the context or a widget above it, else the window's own
    // PlatformVaultFiles (made on first use).
    static VaultFiles& of(const QWidget* context);
    // Puts `files` in place for `scope` and every widget below it (not owned; null removes).
    static void provide(QWidget* scope, VaultFiles* files);

private:
    QPointer<QWidget> m_window;
};

// A file dialog over `window` (none: a top-level one) in the window's colours, starting in
// fileDialogStartFolder.
QFileDialog* newFileDialog(QWidget* window, const QString& title = QString());
// Where a file dialog of the context's window starts: the folder of the last file chosen in
// one, else the owner's documents folder (the home folder where there is none).
QString fileDialogStartFolder(const QWidget* context);
// Keeps the folder of `path`, a file just chosen in a dialog of the context's window.
void rememberFileDialogFolder(const QWidget* context, const QString& path);

} // namespace quillbox
