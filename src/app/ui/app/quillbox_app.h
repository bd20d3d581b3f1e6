#pragma once

#include "providers/auth_provider.h"
#include "providers/vault_provider.h"
#include "services/app_settings.h"
#include "services/auto_lock_service.h"
#include "services/desktop_lock_watch.h"
#include "ui/app/app_shell.h"
#include "ui/core/navigation/route_stack.h"
#include "ui/core/screen_links.h"
#include "ui/core/secret_clipboard.h"
#include "ui/core/theme/theme_mode_controller.h"
#include "ui/features/auth/view_models/auth_session.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <memory>

namespace quillbox {

class AgentPromptOverlay;
class AgentPromptService;
class AppContext;
class AuthGate;
class EditorDrafts;
class Navigator;
class ThemeBinder;
class TrayIcon;

// The app's root and main window: it owns the session, the theme controller and, while the
// vault is open, the vault's selection; the gate picks the screen for the session's state;
// a five-second poll, the app coming back to the foreground and the end of an agent prompt
// look for changes; locking takes every pushed screen and dialog down before the vault goes.
// Where the desktop has a tray, the program sits in it too, and closing the window may leave
// it running there (the owner's choice).
class QuillboxApp : public QWidget {
    Q_OBJECT
public:
    // Whether the program has a tray icon: where the desktop has a tray, never, or its menu
    // alone without an icon in a tray (tests on a platform without one).
    enum class Tray { whereAvailable, none, menuOnly };

    struct Options {
        std::unique_ptr<AuthProvider> auth;         // default: the program's session
        std::unique_ptr<AuthSession> session;       // default: the session's own operations
        std::unique_ptr<ThemeModeStore> themeStore; // default: "ui_settings.json"
        AgentPromptService* prompts = nullptr;      // none: no prompt listening
        std::unique_ptr<AppSettings> settings;      // default: "ui_settings.json"
        std::unique_ptr<DesktopLockWatch> desktop;  // none: the desktop's locks are not heard
        const Clock* clock = nullptr;               // for the idle lock; default: the system's
        std::unique_ptr<ClipboardPort> clipboard;   // default: the desktop's clipboard
        int pollIntervalMs = 5000;
        Tray tray = Tray::whereAvailable;
        ShellSlots shell;
        ScreenLinks links;
    };

    explicit QuillboxApp(Options options, QWidget* parent = nullptr);
    ~QuillboxApp() override;

    AuthProvider& auth() { return *m_auth; }
    ThemeModeController& theme() { return *m_theme; }
    AppSettings& settings() { return *m_settings; }
    AutoLockService& autoLock() { return *m_autoLock; }
    SecretClipboard& clipboard() { return *m_clipboard; }
    Navigator* navigator() const { return m_navigator; }
    RouteStack& routes() { return m_routes; }
    AuthGate* gate() const { return m_gate; }
    AppContext* context() const { return m_context; }
    // The agent prompts over the window; none without prompt listening.
    AgentPromptOverlay* promptOverlay() const { return m_promptOverlay; }
    // The tray icon; none where the desktop has no tray.
    TrayIcon* tray() const { return m_tray; }
    EditorDrafts* drafts() const { return m_drafts; }
    VaultSelection* selection() const { return m_selection.get(); }
    VaultProvider* vault() const { return m_vault.get(); }
    bool vaultOpen() const { return m_vault != nullptr; }
    bool teardownPending() const { return m_teardownPending; }
    // How often the vault was asked for changes made elsewhere.
    int changeChecks() const { return m_changeChecks; }

    // Asks the open vault for changes made elsewhere, unless the app is in the background.
    // (The vault itself skips a request while one runs or before its first load.) The timer
    // asks the quick way; coming back to the foreground and the end of an agent prompt, when
    // another writer may just have written, read the full change mark.
    void lookForChanges(VaultProvider::ChangeCheck check = VaultProvider::ChangeCheck::full);

signals:
    void lookedForChanges();
    // The tray's Quit, Ctrl+Q, and closing the window over an open vault when it is not kept
    // in the tray: the program ends (it locks an open vault first).
    void quitRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    // Locks an open vault now (the desktop session or the computer is ending).
    void lockNow();
    void applySettings();
    void authChanged();
    bool syncVault();
    void promptsChanged();
    // Offers back, one after the other, what editors held when the vault locked without asking.
    QCoro::Task<> offerDrafts();

    std::unique_ptr<AuthProvider> m_auth;
    std::unique_ptr<AuthSession> m_session;
    std::unique_ptr<ThemeModeController> m_theme;
    std::unique_ptr<AppSettings> m_settings;
    std::unique_ptr<DesktopLockWatch> m_desktop;
    AutoLockService* m_autoLock = nullptr;
    SecretClipboard* m_clipboard = nullptr;
    QPointer<AgentPromptService> m_prompts;
    ShellSlots m_shellSlots;
    RouteStack m_routes;
    Navigator* m_navigator = nullptr;
    AuthGate* m_gate = nullptr;
    AppContext* m_context = nullptr;
    AgentPromptOverlay* m_promptOverlay = nullptr;
    ThemeBinder* m_binder = nullptr;
    TrayIcon* m_tray = nullptr;
    EditorDrafts* m_drafts = nullptr;
    bool m_offeringDrafts = false;
    std::unique_ptr<VaultProvider> m_vault;
    std::unique_ptr<VaultSelection> m_selection;
    bool m_teardownPending = false;
    bool m_promptShowing = false;
    int m_changeChecks = 0;
    QTimer m_poll;
};

} // namespace quillbox
