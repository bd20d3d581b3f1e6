/*
 * Runs the system's file dialogs as coroutines and finds the VaultFiles that serves a widget. A
 * request builds a dialog, and chosenPath turns its end into one optional path; the caller then
 * reads or writes that file, or passes the empty answer on. Providers, the window's own instance
 * and the last folder used are all kept as dynamic properties on widgets, so lookups need a widget
 * and no global registry.
 */
#include "ui/core/platform_vault_files.h"

#include "ui/core/vault_windows.h"

#include <QCoroFuture>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFuture>
#include <QPromise>
#include <QStandardPaths>
#include <QWidget>
#include <memory>

namespace quillbox {

namespace {

// The provider key may sit on any widget, while the other two are set on the top-level window only
// and so are shared by everything inside it.
constexpr const char* kProvidedProperty = "_quillbox_vault_files";
constexpr const char* kPlatformProperty = "_quillbox_platform_vault_files";
constexpr const char* kLastFolderProperty = "_quillbox_last_file_folder";

// "image" stands for a group of extensions; any other type is itself the extension, so "json"
// gives "JSON (*.json)".
QString nameFilter(const QString& fileType) {
    if (fileType == QLatin1String("image"))
        return QStringLiteral("Pictures (*.png *.jpg *.jpeg *.gif *.bmp *.webp)");
    return QStringLiteral("%1 (*.%2)").arg(fileType.toUpper(), fileType);
}

// Opens the dialog and waits for its end: the chosen path, or none when it was cancelled or
// went away with its window.
QCoro::Task<std::optional<QString>> chosenPath(QFileDialog* dialog) {
    // Shared by both handlers below as well as this coroutine, because the dialog's connections
    // can still hold it after the wait is over.
    auto answer = std::make_shared<QPromise<std::optional<QString>>>();
    answer->start();
    const auto settle = [answer](std::optional<QString> path) {
        // The first answer counts. An accepted dialog settles with its path, and its later
        // deletion arrives here again with nullopt, which must not add a second result.
        if (answer->future().isFinished())
            return;
        answer->addResult(std::move(path));
        answer->finish();
    };
    QObject::connect(dialog, &QDialog::finished, dialog, [dialog, settle](int result) {
        const QStringList files = dialog->selectedFiles();
        if (result == QDialog::Accepted && !files.isEmpty())
            rememberFileDialogFolder(dialog->parentWidget(), files.constFirst());
        settle(result == QDialog::Accepted && !files.isEmpty()
                   ? std::optional<QString>(files.constFirst())
                   : std::nullopt);
        // The dialog is still emitting its own signal here, so deletion has to wait for the event
        // loop.
        dialog->deleteLater();
    });
    // Covers a dialog deleted along with its parent window, which need not emit finished; without
    // this the awaiting coroutine would never resume. The dialog is already being destroyed, so
    // the handler must not touch it.
    QObject::connect(dialog, &QObject::destroyed, [settle] { settle(std::nullopt); });
    dialog->open();
    QFuture<std::optional<QString>> ended = answer->future();
    const std::optional<QString> path = co_await ended;
    co_return path;
}

// The system's file-open dialog, one file of `fileType`.
QCoro::Task<std::optional<QString>> pickOpenPath(QWidget* window, QString fileType) {
    auto* dialog = newFileDialog(window);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setNameFilter(nameFilter(fileType));
    dialog->setObjectName(QStringLiteral("openFileDialog"));
    co_return co_await chosenPath(dialog);
}

} // namespace

PlatformVaultFiles::PlatformVaultFiles(QWidget* window) : QObject(window), m_window(window) {}

// The instance is a child of its window and may be gone when the dialog ends, so nothing after the
// wait may use members. The arguments come by value, which keeps them in the coroutine's frame
// across the suspension.
QCoro::Task<std::optional<QString>> PlatformVaultFiles::openText(QString fileType) {
    const std::optional<QString> path = co_await pickOpenPath(m_window, fileType);
    if (!path)
        co_return std::nullopt;
    co_return readUtf8File(*path);
}

QCoro::Task<std::optional<ImportFile>> PlatformVaultFiles::openFile(QString fileType) {
    const std::optional<QString> path = co_await pickOpenPath(m_window, fileType);
    if (!path)
        co_return std::nullopt;
    co_return ImportFile::atPath(*path);
}

QCoro::Task<std::optional<QString>>
PlatformVaultFiles::saveText(QString fileType, QString suggestedName, QString text) {
    auto* dialog =
        new QFileDialog(m_window, QStringLiteral("Export vault"), fileDialogStartFolder(m_window));
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setNameFilter(nameFilter(fileType));
    // A name typed without an extension gets this one: "backup" with type "json" is saved as
    // "backup.json".
    dialog->setDefaultSuffix(fileType);
    dialog->selectFile(suggestedName);
    dialog->setObjectName(QStringLiteral("saveFileDialog"));
    // A lock while the dialog is open cancels the export: the vault is not written out once it
    // is locked, even when the dialog's answer arrives after the lock.
    const VaultWindows::Ticket ticket = VaultWindows::ticketFor(m_window);
    const std::optional<QString> path = co_await chosenPath(dialog);
    if (!path || !ticket.valid())
        co_return std::nullopt;
    writePrivateFile(*path, text);
    co_return path;
}

// The walk starts at the context itself, so the nearest provider wins, and one set on the window
// is found before the window's own instance is considered.
VaultFiles& PlatformVaultFiles::of(const QWidget* context) {
    for (const QWidget* w = context; w; w = w->parentWidget()) {
        // The void* must be cast back to exactly the type that provide stored. PlatformVaultFiles
        // has two bases, so a void* made from a QObject* or from the class itself could hold a
        // different address.
        const QVariant provided = w->property(kProvidedProperty);
        if (provided.isValid())
            return *static_cast<VaultFiles*>(provided.value<void*>());
    }
    if (!context) {
        // Never deleted, so the returned reference stays usable until the process ends.
        static auto* detached = new PlatformVaultFiles(nullptr);
        return *detached;
    }
    QWidget* window = context->window();
    // An unset property yields a null QObject*, the cast then fails, and a new instance is made.
    // The window is that instance's parent, so the two go together.
    if (auto* own = qobject_cast<PlatformVaultFiles*>(
            window->property(kPlatformProperty).value<QObject*>()))
        return *own;
    auto* own = new PlatformVaultFiles(window);
    window->setProperty(kPlatformProperty, QVariant::fromValue(static_cast<QObject*>(own)));
    return *own;
}

QFileDialog* newFileDialog(QWidget* window, const QString& title) {
    auto* dialog = new QFileDialog(window, title, fileDialogStartFolder(window));
    // A dialog is a window of its own, which does not take its parent's colours by itself;
    // the app's style reaches it all the same, so it takes the colours that style is made for.
    if (window)
        dialog->setPalette(window->palette());
    return dialog;
}

// The remembered folder is checked again on each call, since it may have been deleted or unmounted
// since the last dialog.
QString fileDialogStartFolder(const QWidget* context) {
    if (context) {
        const QString last = context->window()->property(kLastFolderProperty).toString();
        if (!last.isEmpty() && QFileInfo(last).isDir())
            return last;
    }
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!documents.isEmpty() && QFileInfo(documents).isDir())
        return documents;
    return QDir::homePath();
}

// Choosing "/data/export/list.csv" stores "/data/export" on the window, where the next
// fileDialogStartFolder finds it from any widget in that window.
void rememberFileDialogFolder(const QWidget* context, const QString& path) {
    if (context)
        context->window()->setProperty(kLastFolderProperty,
                                       QFileInfo(path).absoluteDir().absolutePath());
}

// Setting an invalid QVariant removes a dynamic property, so the walk in `of` goes on to the
// widgets above. The caller keeps `files` alive until it is replaced or removed here.
void PlatformVaultFiles::provide(QWidget* scope, VaultFiles* files) {
    scope->setProperty(kProvidedProperty,
                       files ? QVariant::fromValue(static_cast<void*>(files)) : QVariant());
}

} // namespace quillbox
