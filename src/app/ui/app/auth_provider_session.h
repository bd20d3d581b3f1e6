/*
 * Adapts the app's AuthProvider to the AuthSession interface, so that the screens built on that
 * interface need not know the provider.
 */
#pragma once

#include "providers/auth_provider.h"
#include "ui/features/auth/view_models/auth_session.h"

#include <QPointer>

namespace quillbox {

// The lock and setup screens' session: the app's AuthProvider.
class AuthProviderSession : public AuthSession {
public:
    explicit AuthProviderSession(AuthProvider& auth) : m_auth(&auth) {}

    QCoro::Task<bool> createVault(QString password) override;
    QCoro::Task<bool> unlockWithPassword(QString password) override;
    QCoro::Task<MasterPasswordCheck> isMasterPassword(QString password) override;
    std::optional<QString> error() const override;
    void clearError() override;
    bool vaultCheckFailed() const override;
    std::optional<QString> lockNotice() const override;

private:
    // Not owned; it turns null when the provider is destroyed, which is why the methods test it
    // before use.
    QPointer<AuthProvider> m_auth;
};

} // namespace quillbox
