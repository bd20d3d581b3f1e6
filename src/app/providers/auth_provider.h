#pragma once

#include "models/open_policy.h"
#include "providers/session_hooks.h"
#include "services/mysql_service.h"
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

    // ---- the agent bridge ----
    // Hands a changed stored policy on to the agent prompt service; the vault state's
    // policy-change callback.
    void policyChanged(const StoredPolicy& policy);
    // Whether the agent module that talks to the app is out of date.
    bool agentModuleOutdated() const;

    ServerSettings& settings() { return m_settings; }
    MySQLService& database() { return *m_database; }
    SessionHooks& hooks() { return m_hooks; }
    const Timings& timings() const { return m_timings; }

    // ---- the vault: create, unlock, live check, change, reset ----

protected:
    void setState(AuthState state) { m_state = state; }
    void setError(std::optional<QString> error) { m_error = std::move(error); }

private:
    QCoro::Task<> vaultCheck();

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

    AuthState m_state = AuthState::loading;
    std::optional<QString> m_error;
    bool m_vaultCheckFailed = false;
};

} // namespace quillbox
