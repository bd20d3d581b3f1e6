/*
 * Tracks the menus, dialogs and editors below one top-level window, so that they can be closed or
 * queried together. One instance per window is created on demand, and a lock count copied into
 * tickets marks how often closeAll has run.
 */
#include "ui/core/vault_windows.h"

#include "ui/core/widgets/editor_frame.h"

#include <QDialog>
#include <QMenu>
#include <QWidget>

namespace quillbox {

VaultWindows::VaultWindows(QWidget* window) : QObject(window), m_window(window) {
    setObjectName(QStringLiteral("vaultWindows"));
}

VaultWindows* VaultWindows::of(const QWidget* context) {
    if (!context)
        return nullptr;
    QWidget* window = context->window();
    // The empty name matches any object name, so the type alone decides.
    if (auto* own = window->findChild<VaultWindows*>(QString(), Qt::FindDirectChildrenOnly))
        return own;
    return new VaultWindows(window);
}

VaultWindows::Ticket VaultWindows::ticketFor(const QWidget* context) {
    Ticket ticket;
    if (VaultWindows* windows = of(context)) {
        ticket.m_windows = windows;
        ticket.m_locks = windows->m_locks;
    }
    return ticket;
}

void VaultWindows::closeAll() {
    // Raised before anything closes, so code run by a closing dialog already finds older tickets
    // carrying a different count.
    ++m_locks;
    // Menus first: one may stand over a dialog.
    for (QMenu* menu : m_window->findChildren<QMenu*>())
        if (menu->isVisible())
            menu->close();
    for (QDialog* dialog : m_window->findChildren<QDialog*>())
        if (dialog->isVisible())
            dialog->reject();
}

// Hidden editors are included, since visibility is not checked here.
QList<EditorFrame*> VaultWindows::unsavedEditors() const {
    QList<EditorFrame*> unsaved;
    for (EditorFrame* editor : m_window->findChildren<EditorFrame*>())
        if (editor->hasUnsavedChanges())
            unsaved << editor;
    return unsaved;
}

void VaultWindows::discardUnsavedEditors() {
    for (EditorFrame* editor : unsavedEditors())
        editor->setDiscardGuard(nullptr, QString());
}

} // namespace quillbox
