/*
 * Keeps one screen at a time in a fading holder and swaps it as the session moves on.
 * AuthProvider::changed and setVaultReady() both lead to rebuild(), which turns the auth state and
 * the ready flag into a key, and builds a new screen only if the key differs or nothing is shown
 * yet.
 */
#include "ui/app/auth_gate.h"

#include "ui/core/theme/app_motion.h"
#include "ui/core/widgets/fade_in.h"
#include "ui/features/auth/views/lock_view.h"
#include "ui/features/auth/views/password_box.h"
#include "ui/features/auth/views/server_connect_view.h"
#include "ui/features/auth/views/setup_view.h"

#include <QVBoxLayout>

namespace quillbox {

AuthGate::AuthGate(AuthProvider& auth, AuthSession& session, Screens screens, QWidget* parent)
    : QWidget(parent), m_auth(&auth), m_session(session), m_screens(std::move(screens)) {
    setObjectName(QStringLiteral("authGate"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_fade = new FadeIn(AppMotion::fadeMs, this);
    layout->addWidget(m_fade);
    connect(&auth, &AuthProvider::changed, this, &AuthGate::rebuild);
    rebuild();
}

QString AuthGate::keyFor(AuthState state, bool vaultReady) {
    switch (state) {
    case AuthState::loading:
        return QStringLiteral("loading");
    case AuthState::needsServer:
        return QStringLiteral("server");
    case AuthState::uninitialized:
        return QStringLiteral("setup");
    case AuthState::locked:
        return QStringLiteral("lock");
    case AuthState::unlocked:
        // An open session is not enough for the shell: unlocked with vaultReady false still gives
        // "loading", so going from loading to unlocked keeps the same screen until
        // setVaultReady(true).
        return vaultReady ? QStringLiteral("shell") : QStringLiteral("loading");
    }
    // Reached only by a value outside the enumerators; with no default case, a compiler can warn
    // when a new state is left out.
    return QStringLiteral("loading");
}

QWidget* AuthGate::screen() const {
    return m_fade->child();
}

void AuthGate::setVaultReady(bool ready) {
    if (m_vaultReady == ready)
        return;
    m_vaultReady = ready;
    rebuild();
}

void AuthGate::rebuild() {
    if (!m_auth)
        return;
    const QString key = keyFor(m_auth->state(), m_vaultReady);
    // The provider may signal a change that leaves the key as it was; returning here keeps the
    // current screen and anything typed into it.
    if (key == m_key && m_fade->child())
        return;
    m_key = key;
    m_fade->setChild(build(key), key);
    emit screenChanged(key);
}

QWidget* AuthGate::build(const QString& key) {
    if (key == QLatin1String("server"))
        return ServerConnectView::forSession(*m_auth);
    if (key == QLatin1String("setup"))
        return new SetupView(m_session, this);
    if (key == QLatin1String("lock"))
        return new LockView(m_session, this);
    // Without a shell builder this falls through to the loading view, though key() still says
    // "shell".
    if (key == QLatin1String("shell") && m_screens.shell)
        return m_screens.shell();
    return new LoadingView();
}

} // namespace quillbox
