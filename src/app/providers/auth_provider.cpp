#include "providers/auth_provider.h"

#include "utils/logging.h"

#include <QSet>

namespace quillbox {

namespace {
Q_LOGGING_CATEGORY(lc, "AuthProvider")
} // namespace

QString authStateName(AuthState state) {
    switch (state) {
    case AuthState::needsServer:
        return QStringLiteral("needsServer");
    case AuthState::uninitialized:
        return QStringLiteral("uninitialized");
    case AuthState::locked:
        return QStringLiteral("locked");
    case AuthState::unlocked:
        return QStringLiteral("unlocked");
    case AuthState::loading:
        return QStringLiteral("loading");
    }
    return QStringLiteral("loading");
}

AuthProvider::AuthProvider(ServerSettings& settings, SessionHooks& hooks, Timings timings,
                           Clock& clock, QObject* parent)
    : Observable(parent), m_settings(settings), m_hooks(hooks), m_timings(timings), m_clock(clock),
      m_database(std::make_unique<MySQLService>(settings, timings)),
      m_secureStorage(std::make_unique<SecureStorageService>()),
      m_biometrics(std::make_unique<BiometricService>()) {
    attachLocalSecurityActions();
}

AuthProvider::~AuthProvider() = default;

QCoro::Task<> AuthProvider::initialize() {
    m_state = AuthState::loading;
    m_error.reset();
    notifyListeners();
    co_await m_hooks.sessionStart.run();
    if (!m_settings.loaded())
        co_await m_settings.load();
    if (!m_settings.current()) {
        qCInfo(lc) << "No server set up: connect screen";
        m_state = AuthState::needsServer;
    } else {
        // The vault check and the start-up checks run at the same time.
        std::vector<QCoro::Task<>> tasks;
        tasks.push_back(vaultCheck());
        for (auto& check : m_hooks.startupChecks.start())
            tasks.push_back(std::move(check));
        for (auto& task : tasks) {
            try {
                co_await std::move(task);
            } catch (...) {
                qCWarning(lc).noquote() << QStringLiteral("Start-up check failed (%1)")
                                               .arg(errorTypeName(std::current_exception()));
            }
        }
    }
    notifyListeners();
}

QCoro::Task<> AuthProvider::vaultCheck() {
    try {
        co_await m_database->connect();
        const qint64 users = co_await m_database->getAdminUserCount();
        if (users > 0) {
            qCInfo(lc) << "Vault user found: locked";
            m_state = AuthState::locked;
        } else {
            qCInfo(lc) << "No vault user: setup";
            m_state = AuthState::uninitialized;
        }
        m_vaultCheckFailed = false;
    } catch (...) {
        m_vaultCheckFailed = true;
        qCWarning(lc).noquote()
            << QStringLiteral("DB check failed: %1").arg(errorText(std::current_exception()));
        m_state = AuthState::locked;
    }
    co_await m_database->close();
}

QCoro::Task<> AuthProvider::useServer(ServerConfig config) {
    m_state = AuthState::loading;
    m_error.reset();
    notifyListeners();
    const std::optional<ServerConfig> before = m_settings.current();
    const bool hadSettings = before.has_value();
    const auto hostSet = [](const QStringList& hosts) {
        return QSet<QString>(hosts.begin(), hosts.end());
    };
    const bool sameServer = hadSettings && before->port() == config.port() &&
                            before->database() == config.database() &&
                            hostSet(before->hosts()) == hostSet(config.hosts());
    m_loginVerifier.reset();
    m_verifierFailureTime.reset();
    co_await m_hooks.serverLeaving.run();
    co_await m_database->close();
    co_await m_settings.save(config);
    co_await m_hooks.serverSaved.run(hadSettings, sameServer);
    co_await initialize();
}

QCoro::Task<> AuthProvider::lock(bool manual) {
    m_loginVerifier.reset();
    co_await m_hooks.locking.run(manual);
    co_await m_database->close();
    m_state = AuthState::locked;
    notifyListeners();
}

void AuthProvider::clearError() {
    m_error.reset();
    notifyListeners();
}

} // namespace quillbox
