/*
 * Passes the auth screens' calls on to the AuthProvider for as long as it exists. Once it is gone,
 * the three tasks fail with StateError, while the plain queries answer as if there were nothing to
 * report.
 */
#include "ui/app/auth_provider_session.h"

#include "models/errors.h"

namespace quillbox {

QCoro::Task<bool> AuthProviderSession::createVault(QString password) {
    // Inside a coroutine the throw is kept in the task, so the caller meets it on co_await and not
    // at the call itself.
    if (!m_auth)
        throw StateError(kNotConnected);
    co_return co_await m_auth->createVault(std::move(password));
}

QCoro::Task<bool> AuthProviderSession::unlockWithPassword(QString password) {
    if (!m_auth)
        throw StateError(kNotConnected);
    co_return co_await m_auth->unlockWithPassword(std::move(password));
}

QCoro::Task<MasterPasswordCheck> AuthProviderSession::isMasterPassword(QString password) {
    if (!m_auth)
        throw StateError(kNotConnected);
    // Copied field by field into the screens' own type, which keeps AuthProvider's LiveCheck out
    // of the AuthSession interface.
    const AuthProvider::LiveCheck check = co_await m_auth->isMasterPassword(std::move(password));
    co_return MasterPasswordCheck{check.ok, check.retryInMs};
}

std::optional<QString> AuthProviderSession::error() const {
    return m_auth ? m_auth->error() : std::nullopt;
}

void AuthProviderSession::clearError() {
    if (m_auth)
        m_auth->clearError();
}

std::optional<QString> AuthProviderSession::lockNotice() const {
    return m_auth ? m_auth->lockNotice() : std::nullopt;
}

bool AuthProviderSession::vaultCheckFailed() const {
    return m_auth && m_auth->vaultCheckFailed();
}

} // namespace quillbox
