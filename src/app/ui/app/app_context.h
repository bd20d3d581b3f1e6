#pragma once

#include "providers/auth_provider.h"
#include "providers/vault_provider.h"
#include "services/app_settings.h"
#include "ui/core/screen_links.h"
#include "ui/core/secret_clipboard.h"
#include "ui/core/theme/theme_mode_controller.h"
#include "ui/core/vault_selection.h"

#include <QObject>
#include <QPointer>

class QWidget;

namespace quillbox {

// What the app's root gives every screen below it: the session, the theme controller and,
// while the vault is open, the vault and its selection. Screens find it with
// `AppContext::of(widget)`.
class AppContext : public QObject {
    Q_OBJECT
public:
    // Attaches a context to `root` (the app's window).
    AppContext(QWidget* root, AuthProvider* auth, ThemeModeController* theme);

    static AppContext* of(const QWidget* context);

    AuthProvider* auth() const { return m_auth; }
    ThemeModeController* theme() const { return m_theme; }
    // The owner's lock, clipboard and generator choices.
    AppSettings* settings() const { return m_settings; }
    void setSettings(AppSettings* settings) { m_settings = settings; }
    // Every copy of the window goes through it.
    SecretClipboard* clipboard() const { return m_clipboard; }
    void setClipboard(SecretClipboard* clipboard) { m_clipboard = clipboard; }
    VaultSelection* selection() const { return m_selection; }
    void setSelection(VaultSelection* selection);
    // The open vault; none while locked.
    VaultProvider* vault() const { return m_vault; }
    void setVault(VaultProvider* vault);
    // How screens open the screens of other features.
    const ScreenLinks& links() const { return m_links; }
    void setLinks(ScreenLinks links) { m_links = std::move(links); }

signals:
    void selectionChanged();
    void vaultChanged();

private:
    QPointer<AuthProvider> m_auth;
    QPointer<ThemeModeController> m_theme;
    QPointer<AppSettings> m_settings;
    QPointer<SecretClipboard> m_clipboard;
    QPointer<VaultSelection> m_selection;
    QPointer<VaultProvider> m_vault;
    ScreenLinks m_links;
};

} // namespace quillbox
