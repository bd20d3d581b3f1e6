#pragma once

#include <QIcon>
#include <QObject>
#include <QPointer>
#include <memory>

class QAction;
class QMenu;
class QSystemTrayIcon;
class QWidget;

namespace quillbox {

class AuthProvider;

// The program in the desktop's tray. The icon shows whether the vault is locked (the brand
// mark in colour while the vault is open, in grey while it is locked), and says so in its tool
// tip; its menu shows or hides the window, locks the vault and quits. Clicking the icon shows
// or hides the window. The window keeps its own life: locking by itself and the clipboard's
// countdown go on while it is hidden.
class TrayIcon : public QObject {
    Q_OBJECT
public:
    // Whether the desktop has a tray to sit in.
    static bool available();

    // `inTray` false keeps the menu and its state without putting an icon in a tray (for a
    // platform that has none, as in tests).
    TrayIcon(QWidget* window, AuthProvider& auth, bool inTray, QObject* parent = nullptr);
    ~TrayIcon() override;

    QMenu* menu() const { return m_menu.get(); }
    QAction* showHideAction() const { return m_showHide; }
    QAction* lockAction() const { return m_lock; }
    QAction* quitAction() const { return m_quit; }
    // What the icon shows now.
    bool showsLocked() const { return m_showsLocked; }
    QIcon icon() const { return m_showsLocked ? m_lockedIcon : m_openIcon; }
    QString toolTip() const;
    bool inTray() const { return m_tray != nullptr; }

    // Shows the window (raised and active) when it is hidden or minimised, else hides it.
    void toggleWindow();

signals:
    void quitRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void update();

    QPointer<QWidget> m_window;
    QPointer<AuthProvider> m_auth;
    std::unique_ptr<QMenu> m_menu;
    QAction* m_showHide = nullptr;
    QAction* m_lock = nullptr;
    QAction* m_quit = nullptr;
    QSystemTrayIcon* m_tray = nullptr;
    QIcon m_openIcon;
    QIcon m_lockedIcon;
    bool m_showsLocked = true;
};

} // namespace quillbox
