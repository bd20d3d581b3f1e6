#pragma once

#include <QCoroTask>
#include <QString>
#include <optional>

namespace quillbox {

// The answer of the live password check: whether the typed text is the master password, and
// when a failed fetch of the login verifier may be tried again.
struct MasterPasswordCheck {
    bool ok = false;
    std::optional<int> retryInMs;
};

// What the lock and setup screens ask of the session. The app's implementation forwards to
// AuthProvider; tests give their own.
class AuthSession {
public:
    virtual ~AuthSession() = default;
    virtual QCoro::Task<bool> createVault(QString password) = 0;
    virtual QCoro::Task<bool> unlockWithPassword(QString password) = 0;
    virtual QCoro::Task<MasterPasswordCheck> isMasterPassword(QString password) = 0;
    virtual std::optional<QString> error() const = 0;
    virtual void clearError() = 0;
    // The start-up check could not reach the vault.
    virtual bool vaultCheckFailed() const = 0;
    // Why the session locked by itself, when it did (the master password was changed on
    // another device).
    virtual std::optional<QString> lockNotice() const { return std::nullopt; }
};

} // namespace quillbox
