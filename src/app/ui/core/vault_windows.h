#pragma once

#include <QObject>
#include <QPointer>

class QWidget;

namespace quillbox {

class EditorFrame;

// What stands open over the unlocked vault besides the navigator's routes: the menus and
// dialogs (file dialogs too) under the window. Locking walks them once and closes each, a file
// dialog as cancelled; the lock count then moves on, so work started from one of them before
// the lock drops its result instead of acting on a locked vault.
class VaultWindows : public QObject {
    Q_OBJECT
public:
    // Proof taken when work starts that no lock came since.
    class Ticket {
    public:
        // True while no lock happened after the ticket was taken (always without a window).
        bool valid() const { return !m_windows || m_windows->m_locks == m_locks; }

    private:
        friend class VaultWindows;
        QPointer<const VaultWindows> m_windows;
        quint64 m_locks = 0;
    };

    // The owner for the window that holds `context` (made on first use); null without one.
    static VaultWindows* of(const QWidget* context);
    // A ticket for work started from `context` (one that never expires without a window).
    static Ticket ticketFor(const QWidget* context);

    // Closes every menu and dialog under the window and expires every ticket taken before.
    void closeAll();
    // The open editors under the window whose changes are not saved.
    QList<EditorFrame*> unsavedEditors() const;
    // The owner chose to lose those changes: the editors no longer count as unsaved, so the
    // lock keeps no draft of them.
    void discardUnsavedEditors();

private:
    explicit VaultWindows(QWidget* window);
    QWidget* m_window;
    quint64 m_locks = 0;
};

} // namespace quillbox
