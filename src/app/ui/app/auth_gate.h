#pragma once

#include "providers/auth_provider.h"
#include "ui/app/app_shell.h"

#include <QPointer>
#include <QWidget>
#include <functional>

namespace quillbox {

class AuthSession;
class FadeIn;

// Shows the screen for the session's state, fading each new one in over 700 ms: loading,
// server, setup, lock, or the shell once the vault is open and has loaded.
class AuthGate : public QWidget {
    Q_OBJECT
public:
    struct Screens {
        // The shell for the open vault (the app gives its selection and slots).
        std::function<QWidget*()> shell;
    };

    AuthGate(AuthProvider& auth, AuthSession& session, Screens screens, QWidget* parent = nullptr);

    // The key of the screen shown: "loading", "server", "setup", "lock" or "shell".
    QString key() const { return m_key; }
    QWidget* screen() const;
    // Whether the vault exists and its first load has ended.
    void setVaultReady(bool ready);

    // The key for a state (the vault being ready or not).
    static QString keyFor(AuthState state, bool vaultReady);

signals:
    void screenChanged(const QString& key);

private:
    void rebuild();
    QWidget* build(const QString& key);

    QPointer<AuthProvider> m_auth;
    AuthSession& m_session;
    Screens m_screens;
    FadeIn* m_fade;
    QString m_key;
    bool m_vaultReady = false;
};

} // namespace quillbox
