/*
 * Takes the session from start-up to the connect, setup or lock screen, and back to locked.
 * `initialize` picks the state from the stored server settings and `vaultCheck`; `useServer` saves
 * another server and ends by running `initialize` again; `lock` runs its hooks while the
 * connection is still open and then closes it. The object can be destroyed during a `co_await`, so
 * the coroutines keep a `QPointer` to it and stop once that is null, before they touch a member
 * again.
 */
#include "providers/auth_provider.h"

#include "utils/logging.h"

#include <QPointer>
#include <QSet>
#include <QTimer>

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
    // Reached only by a value outside the enumeration. The switch has no `default`, so compilers
    // can warn about a state that was left out.
    return QStringLiteral("loading");
}

AuthProvider::AuthProvider(ServerSettings& settings, SessionHooks& hooks, Timings timings,
                           Clock& clock, QObject* parent)
    : Observable(parent), m_settings(settings), m_hooks(hooks), m_timings(timings), m_clock(clock),
      m_database(std::make_unique<MySQLService>(settings, timings)),
      m_secureStorage(std::make_unique<SecureStorageService>()),
      m_biometrics(std::make_unique<BiometricService>()) {
    attachLocalSecurityActions();
    // A guarded pointer, so a call of the handler after the session is gone does nothing.
    const QPointer<AuthProvider> self(this);
    m_database->setStaleKeyHandler([self]() {
        if (self)
            self->staleKeyFound();
    });
}

void AuthProvider::staleKeyFound() {
    // Several operations can meet the stale key before the queued lock runs. The flag lets the
    // first one through and stays set until `lockForStaleKey` is done, so together they cause one
    // lock.
    if (m_state != AuthState::unlocked || m_staleLockPending)
        return;
    m_staleLockPending = true;
    // Not from inside the database operation that noticed it: the lock closes its connection.
    QTimer::singleShot(0, this, [this]() { QCoro::connect(lockForStaleKey(), this, []() {}); });
}

QCoro::Task<> AuthProvider::lockForStaleKey() {
    const QPointer<AuthProvider> self(this);
    // Set before the lock, so the lock screen shows it from its first frame.
    m_lockNotice = StaleKeyError().message();
    // The state is checked again because the session may have been locked between the queueing and
    // this call. `true` makes the locking hooks treat this like a lock by the owner.
    try {
        if (m_state == AuthState::unlocked)
            co_await lock(true);
    } catch (...) {
        qCWarning(lc).noquote()
            << QStringLiteral("Cannot lock (%1)").arg(errorTypeName(std::current_exception()));
    }
    if (!self)
        co_return;
    m_staleLockPending = false;
    // Set here as well as in `lock`, which throws before it reaches its own assignment when a hook
    // or the closing fails.
    m_error = m_lockNotice;
    m_state = AuthState::locked;
    notifyListeners();
}

AuthProvider::~AuthProvider() = default;

QCoro::Task<> AuthProvider::initialize() {
    const QPointer<AuthProvider> self(this);
    m_state = AuthState::loading;
    m_error.reset();
    m_lockNotice.reset();
    notifyListeners();
    co_await m_hooks.sessionStart.run();
    if (!self)
        co_return;
    if (!m_settings.loaded())
        co_await m_settings.load();
    if (!self)
        co_return;
    if (!m_settings.current()) {
        qCInfo(lc) << "No server set up: connect screen";
        m_state = AuthState::needsServer;
    } else {
        // The vault check and the start-up checks run at the same time.
        std::vector<QCoro::Task<>> tasks;
        // QCoro tasks start running when they are created, so the vault check is already under way
        // while the start-up checks are being started. The loop below only waits for the results.
        tasks.push_back(vaultCheck());
        for (auto& check : m_hooks.startupChecks.start())
            tasks.push_back(std::move(check));
        // Each task has its own `try`, so one failed check does not keep the others from being
        // awaited. Listeners hear of the state found by `vaultCheck` only after the last task has
        // ended.
        for (auto& task : tasks) {
            try {
                co_await std::move(task);
            } catch (...) {
                qCWarning(lc).noquote() << QStringLiteral("Start-up check failed (%1)")
                                               .arg(errorTypeName(std::current_exception()));
            }
            if (!self)
                co_return;
        }
    }
    notifyListeners();
}

QCoro::Task<> AuthProvider::vaultCheck() {
    const QPointer<AuthProvider> self(this);
    try {
        co_await m_database->connect();
        if (!self)
            co_return;
        const qint64 users = co_await m_database->getAdminUserCount();
        if (!self)
            co_return;
        if (users > 0) {
            qCInfo(lc) << "Vault user found: locked";
            m_state = AuthState::locked;
        } else {
            qCInfo(lc) << "No vault user: setup";
            m_state = AuthState::uninitialized;
        }
        m_vaultCheckFailed = false;
    } catch (...) {
        if (!self)
            co_return;
        // An unreachable database does not show whether a vault exists, so the session counts as
        // locked and not as uninitialized. `vaultCheckFailed` tells this case from a vault that
        // was really found.
        m_vaultCheckFailed = true;
        qCWarning(lc).noquote()
            << QStringLiteral("DB check failed: %1").arg(errorText(std::current_exception()));
        m_state = AuthState::locked;
    }
    co_await m_database->close();
}

QCoro::Task<> AuthProvider::useServer(ServerConfig config) {
    const AuthState previousState = m_state;
    const std::optional<QString> previousError = m_error;
    m_state = AuthState::loading;
    m_error.reset();
    notifyListeners();
    const std::optional<ServerConfig> before = m_settings.current();
    const bool hadSettings = before.has_value();
    // Hosts are compared as sets: "a, b" and "b, a" are the same server, while another port or
    // database name makes it a different one.
    const auto hostSet = [](const QStringList& hosts) {
        return QSet<QString>(hosts.begin(), hosts.end());
    };
    const bool sameServer = hadSettings && before->port() == config.port() &&
                            before->database() == config.database() &&
                            hostSet(before->hosts()) == hostSet(config.hosts());
    const QPointer<AuthProvider> self(this);
    // Both belong to the old server. Without the second reset, a recent failure there would hold
    // back the first fetch from the new one.
    m_loginVerifier.reset();
    m_verifierFailureTime.reset();
    co_await m_hooks.serverLeaving.run();
    if (!self)
        co_return;
    co_await m_database->close();
    if (!self)
        co_return;
    std::exception_ptr saveFailure;
    try {
        co_await m_settings.save(config);
    } catch (...) {
        saveFailure = std::current_exception();
    }
    if (!self)
        co_return;
    // Examples: an open vault becomes locked; a first setup that started from `loading` goes back
    // to `needsServer`; `uninitialized` stays as it was.
    if (saveFailure) {
        // The session goes back to where it was, so the screens do not wait on `loading` for
        // ever; an open vault lost its connection above, so it shows as locked.
        m_state = previousState == AuthState::unlocked || previousState == AuthState::loading
                      ? (hadSettings ? AuthState::locked : AuthState::needsServer)
                      : previousState;
        m_error = previousError;
        notifyListeners();
        // The caller learns of the failed save from the exception; `error()` holds its earlier
        // text again.
        std::rethrow_exception(saveFailure);
    }
    // Skipped when the save failed, so the secrets of the old server are not dropped while its
    // settings are still in use.
    co_await m_hooks.serverSaved.run(hadSettings, sameServer);
    if (!self)
        co_return;
    co_await initialize();
}

QCoro::Task<> AuthProvider::lock(bool manual) {
    const QPointer<AuthProvider> self(this);
    // Makes the next live check fetch the verifier again, so it sees a password that was changed
    // in the meantime.
    m_loginVerifier.reset();
    co_await m_hooks.locking.run(manual);
    if (!self)
        co_return;
    co_await m_database->close();
    if (!self)
        co_return;
    m_state = AuthState::locked;
    notifyListeners();
}

void AuthProvider::clearError() {
    m_error.reset();
    notifyListeners();
}

} // namespace quillbox
