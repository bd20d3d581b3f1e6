#pragma once

#include "models/open_policy.h"
#include "providers/session_hooks.h"
#include "services/biometric_service.h"
#include "services/encryption_service.h"
#include "services/mysql_service.h"
#include "services/secure_storage_service.h"
#include "utils/clock.h"
#include "utils/observable.h"

#include <QCoroTask>
#include <memory>
#include <optional>

namespace quillbox {

enum class AuthState { needsServer, uninitialized, locked, unlocked, loading };
QString authStateName(AuthState state);

// The session: whether a server is set up, whether a vault exists on it, and whether it is
// locked or open. Its operations are split over:
//   auth_provider.cpp        start-up, choosing a server, locking
//   auth_provider_vault.cpp  creating, unlocking, the live check, password change, reset
//   auth_provider_agent.cpp  what the agent bridge adds
class AuthProvider : public Observable {
    Q_OBJECT
public:
    explicit AuthProvider(ServerSettings& settings = ServerSettings::instance(),
                          SessionHooks& hooks = SessionHooks::global(), Timings timings = {},
                          Clock& clock = Clock::system(), QObject* parent = nullptr);
    ~AuthProvider() override;

    // ---- start-up, server, lock ----
    QCoro::Task<> initialize();
    QCoro::Task<> useServer(ServerConfig config);
    QCoro::Task<> lock(bool manual = true);
    void clearError();

    AuthState state() const { return m_state; }
    const std::optional<QString>& error() const { return m_error; }
    bool vaultCheckFailed() const { return m_vaultCheckFailed; }
    // Why the session locked by itself ("The master password was changed on another device.
    // Unlock again."), for the lock screen; none after a lock by the owner and after an unlock.
    const std::optional<QString>& lockNotice() const { return m_lockNotice; }

    // ---- the agent bridge ----
    // Hands a changed stored policy on to the agent prompt service; the vault state's
    // policy-change callback.
    void policyChanged(const StoredPolicy& policy);
    // Notes whether the rules keep the vault key on this computer (`keepsKey`), which decides
    // whether the key material stays in the OS secret store on lock; the flag beside the key
    // material follows, so that the next start knows without unlocking. `policyChanged` does
    // this too; the command line, which has no agent bridge, calls it alone.
    void notePolicy(const StoredPolicy& policy);
    // Whether the agent module that talks to the app is out of date.
    bool agentModuleOutdated() const;

    ServerSettings& settings() { return m_settings; }
    MySQLService& database() { return *m_database; }
    SessionHooks& hooks() { return m_hooks; }
    const Timings& timings() const { return m_timings; }

    // ---- the vault: create, unlock, live check, change, reset ----

    // The answer of the live check: whether the typed password is the master password, and
    // when a failed fetch of the login verifier may be tried again.
    struct LiveCheck {
        bool ok = false;
        std::optional<int> retryInMs;
        bool operator==(const LiveCheck&) const = default;
    };

    QCoro::Task<bool> createVault(QString password);
    QCoro::Task<bool> unlockWithPassword(QString password);
    // Compares the password with the login verifier, fetched once over a short-lived connection
    // of its own; the session's connection is not touched. While an unlock runs (or once it
    // succeeded) it answers "no" without deriving: the unlock's own derivations decide.
    QCoro::Task<LiveCheck> isMasterPassword(QString password);
    QCoro::Task<bool> changeMasterPassword(QString current, QString next);
    QCoro::Task<> resetVault();

    SecureStorageService& secureStorage() { return *m_secureStorage; }
    BiometricService& biometrics() { return *m_biometrics; }
    const EncryptionService& encryption() const { return m_encryption; }
    // Puts another local secret store and biometric service in place (tests use fakes).
    void useLocalSecurity(std::unique_ptr<SecureStorageService> storage,
                          std::unique_ptr<BiometricService> biometrics);

protected:
    void setState(AuthState state) { m_state = state; }
    void setError(std::optional<QString> error) { m_error = std::move(error); }

private:
    QCoro::Task<> vaultCheck();
    // The database found that the master password was changed elsewhere: lock (once) and say
    // why.
    void staleKeyFound();
    QCoro::Task<> lockForStaleKey();
    // Attaches the local secret store's and biometric service's actions to the hooks.
    void attachLocalSecurityActions();
    QCoro::Task<> rememberKey(const SecretKey& key);
    // A failure after the key was remembered: the key material goes and the connection closes,
    // so a session that did not open leaves nothing behind. Never raises.
    QCoro::Task<> forgetFailedUnlock();

    ServerSettings& m_settings;
    SessionHooks& m_hooks;
    Timings m_timings;
    Clock& m_clock;
    std::unique_ptr<MySQLService> m_database;

    struct LoginVerifier {
        QString hash;
        QString salt;
    };
    std::optional<LoginVerifier> m_loginVerifier;
    std::optional<QDateTime> m_verifierFailureTime;
    int m_unlocking = 0; // unlocks running

    AuthState m_state = AuthState::loading;
    std::optional<QString> m_error;
    bool m_vaultCheckFailed = false;
    // Whether the rules seen since the last unlock keep the key; none before any was seen.
    std::optional<bool> m_policyKeepsKey;
    std::optional<QString> m_lockNotice;
    bool m_staleLockPending = false;

    std::unique_ptr<SecureStorageService> m_secureStorage;
    std::unique_ptr<BiometricService> m_biometrics;
    EncryptionService m_encryption;
};

} // namespace quillbox
