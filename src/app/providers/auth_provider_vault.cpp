// The vault operations of the session: creating, unlocking, the live password check, changing
// the master password and resetting.
#include "providers/auth_provider.h"

#include "services/local_security_actions.h"
#include "utils/logging.h"

#include <QPointer>
#include <QScopeGuard>
#include <utility>

namespace quillbox {

namespace {
Q_LOGGING_CATEGORY(lc, "AuthProvider")

constexpr int kMinPasswordLength = 8;
// A failed fetch of the login verifier is not tried again for this long.
constexpr qint64 kVerifierFetchHoldMs = 30000;

// The master-password rule: at least 8 UTF-16 code units.
bool tooShort(const QString& password) {
    // The size counts UTF-16 units, so four emoji of two units each pass while seven plain letters
    // do not.
    return password.size() < kMinPasswordLength;
}
} // namespace

// Each action fetches the services when it runs, not when it is attached, so a pair put in place
// later by `useLocalSecurity` is used. The two start-up checks keep their order here: biometrics
// are queried before left-over key material is handled.
void AuthProvider::attachLocalSecurityActions() {
    // The hooks may outlive this session (the program's hooks are global): each action checks
    // that the session is still there.
    QPointer<AuthProvider> self(this);
    // The action is a plain function that returns another coroutine's task, so its capture is
    // needed only until that task is made. The fallback lambda captures nothing and can therefore
    // be a coroutine itself.
    m_hooks.startupChecks.add([self]() -> QCoro::Task<> {
        if (self)
            return queryBiometricsAtStartup(self->m_biometrics.get(), self->m_secureStorage.get());
        return []() -> QCoro::Task<> { co_return; }();
    });
    m_hooks.serverSaved.add([self](bool hadSettingsBefore, bool sameServer) -> QCoro::Task<> {
        if (self)
            return forgetOldServerSecrets(self->m_secureStorage.get(), hadSettingsBefore,
                                          sameServer);
        return []() -> QCoro::Task<> { co_return; }();
    });
    // Key material found at the start was left by a program that ended unlocked.
    m_hooks.startupChecks.add([self]() -> QCoro::Task<> {
        if (self)
            return forgetKeyLeftBehind(self->m_secureStorage.get());
        return []() -> QCoro::Task<> { co_return; }();
    });
    // The key material outlives the lock only when the agent rules keep the key.
    m_hooks.locking.add([self](bool) -> QCoro::Task<> {
        if (self) {
            // Taking the value out leaves none for the next session. After a lock, even an
            // unchanged rule then counts as new in `notePolicy`, and its flag is written again.
            const std::optional<bool> keeps = std::exchange(self->m_policyKeepsKey, std::nullopt);
            return forgetKeyUnlessKept(self->m_secureStorage.get(), keeps);
        }
        return []() -> QCoro::Task<> { co_return; }();
    });
}

void AuthProvider::useLocalSecurity(std::unique_ptr<SecureStorageService> storage,
                                    std::unique_ptr<BiometricService> biometrics) {
    // Ownership passes to the session and the previous services are destroyed here, so references
    // taken earlier from `secureStorage` or `biometrics` end with them.
    m_secureStorage = std::move(storage);
    m_biometrics = std::move(biometrics);
}

QCoro::Task<> AuthProvider::rememberKey(const SecretKey& key) {
    // The task starts at once, so the key reference is read before the first suspension; the text
    // then lives in the coroutine frame while it is stored.
    const QString material = key.toBase64();
    co_await m_secureStorage->storeVaultDataKeyMaterial(material);
}

QCoro::Task<> AuthProvider::forgetFailedUnlock() {
    const QPointer<AuthProvider> self(this);
    // Passes no answer about keeping the key, so a rule noted during the failed unlock is not
    // consulted.
    co_await forgetKeyUnlessKept(m_secureStorage.get(), std::nullopt);
    if (!self)
        co_return;
    // A failing close is only logged, by its type name, because the caller is about to report the
    // error that brought it here.
    try {
        co_await m_database->close();
    } catch (...) {
        qCWarning(lc).noquote() << QStringLiteral("Cannot close the connection (%1)")
                                       .arg(errorTypeName(std::current_exception()));
    }
}

void AuthProvider::notePolicy(const StoredPolicy& policy) {
    const bool keeps = policy.policy().keepsKey();
    // An empty optional differs from both true and false, so the first policy after a lock is
    // noted whatever it says; a second one with the same answer starts no write.
    const bool changed = m_policyKeepsKey != keeps;
    m_policyKeepsKey = keeps;
    // The store's operation starts at once and holds what it needs; nobody waits for it.
    if (changed)
        QCoro::connect(noteKeyKept(m_secureStorage.get(), keeps), this, []() {});
}

// Opens the new vault in the same run: connect, schema, user, unlock, remember the key, set the
// local marker, run the hooks. The state turns to unlocked only after all of these, and true is
// returned only then.
QCoro::Task<bool> AuthProvider::createVault(QString password) {
    if (tooShort(password)) {
        m_error = QStringLiteral("Master password must be at least 8 characters");
        notifyListeners();
        co_return false;
    }
    qCInfo(lc) << "Starting vault creation...";
    // The session can be destroyed during an await. The pointer is checked after each one here
    // before a member is touched again.
    const QPointer<AuthProvider> self(this);
    m_error.reset();
    notifyListeners();
    // A catch block cannot contain `co_await`, so the exception is kept and the clean-up that
    // awaits runs after the try.
    std::exception_ptr failure;
    bool remembered = false;
    try {
        co_await m_database->connect(m_timings.sessionConnectMs);
        if (!self)
            co_return false;
        co_await m_database->ensureSchema();
        if (!self)
            co_return false;
        // False means that a user is already there, which is no failure: the unlock below then
        // decides. Creating again with the right password opens the existing vault, while another
        // password gives no key.
        const bool created = co_await m_database->createUser(password);
        if (!self)
            co_return false;
        if (!created)
            qCInfo(lc) << "Vault user already exists, attempting login...";
        const std::optional<SecretKey> key = co_await m_database->unlock(password);
        if (!self)
            co_return false;
        if (!key) {
            m_error = QStringLiteral("Admin user exists but password is different. Please log "
                                     "in or reset the vault.");
            m_state = AuthState::locked;
            co_await m_database->close();
            notifyListeners();
            co_return false;
        }
        // Set before the key is stored, so that a store failing midway is also cleaned up.
        remembered = true;
        co_await rememberKey(*key);
        if (!self)
            co_return false;
        // Written before the hooks run, because the failure path reads it: when a hook raises, the
        // vault already exists and the state becomes locked, not uninitialized.
        co_await m_secureStorage->setVaultInitialized();
        if (!self)
            co_return false;
        // A fresh vault is open like an unlocked one: the agent module is told.
        co_await m_hooks.unlocked.run();
        if (!self)
            co_return false;
        m_lockNotice.reset();
        m_state = AuthState::unlocked;
        notifyListeners();
        qCInfo(lc) << "Vault creation completed successfully!";
        co_return true;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return false;
    // Needed only once there was a key to store; a failed connect, for example, skips it.
    if (remembered) {
        co_await forgetFailedUnlock();
        if (!self)
            co_return false;
    }
    const QString text = errorText(failure);
    qCCritical(lc).noquote() << QStringLiteral("Vault creation failed with error: %1").arg(text);
    m_error = QStringLiteral("Failed to create vault: %1").arg(text);
    // Stays false when the marker cannot be read, so such a failure ends as uninitialized.
    bool initialized = false;
    try {
        initialized = co_await m_secureStorage->isVaultInitialized();
    } catch (...) {
    }
    if (!self)
        co_return false;
    m_state = initialized ? AuthState::locked : AuthState::uninitialized;
    notifyListeners();
    co_return false;
}

// A wrong password is an ordinary answer without a key, while connection, store and hook failures
// arrive as exceptions. Both end in the locked state with an error text.
QCoro::Task<bool> AuthProvider::unlockWithPassword(QString password) {
    const QPointer<AuthProvider> self(this);
    // A count and not a flag, since unlocks may overlap: with two running it goes 2, 1, 0, and the
    // live check stays quiet until the last has ended. The guard lowers it on every way out,
    // unless the session is gone.
    ++m_unlocking;
    const auto unlocking = qScopeGuard([self] {
        if (self)
            --self->m_unlocking;
    });
    m_error.reset();
    notifyListeners();
    std::exception_ptr failure;
    bool remembered = false;
    try {
        co_await m_database->connect(m_timings.sessionConnectMs);
        if (!self)
            co_return false;
        const std::optional<SecretKey> key = co_await m_database->unlock(password);
        if (!self)
            co_return false;
        // Whether the password was right or wrong, the cached verifier is dropped, so a later live
        // check fetches the current one.
        m_loginVerifier.reset();
        if (!key) {
            m_error = QStringLiteral("Invalid master password");
            m_state = AuthState::locked;
            co_await m_database->close();
            notifyListeners();
            co_return false;
        }
        remembered = true;
        co_await rememberKey(*key);
        if (!self)
            co_return false;
        // Runs while the state is not yet unlocked; an action that raises makes the unlock fail,
        // and the key just stored is handed to the clean-up below.
        co_await m_hooks.unlocked.run();
        if (!self)
            co_return false;
        m_lockNotice.reset();
        m_state = AuthState::unlocked;
        notifyListeners();
        co_return true;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return false;
    if (remembered) {
        co_await forgetFailedUnlock();
        if (!self)
            co_return false;
    }
    m_error = QStringLiteral("Failed to unlock: %1").arg(errorText(failure));
    m_state = AuthState::locked;
    notifyListeners();
    co_return false;
}

QCoro::Task<AuthProvider::LiveCheck> AuthProvider::isMasterPassword(QString password) {
    // Asked twice, at the start and again after the fetch, because an unlock can begin in between.
    const auto unlocking = [this] { return m_unlocking > 0 || m_state == AuthState::unlocked; };
    if (tooShort(password) || unlocking())
        co_return LiveCheck{false, std::nullopt};
    // After a failure at 0 ms, a check at 29,999 ms does not fetch and one at 30,000 ms does.
    // Without a recorded failure a fetch is allowed at once.
    const bool mayFetch = !m_verifierFailureTime ||
                          m_verifierFailureTime->msecsTo(m_clock.now()) >= kVerifierFetchHoldMs;
    const QPointer<AuthProvider> self(this);
    if (!m_loginVerifier && mayFetch) {
        // A connection of its own, so the session's service is never disturbed.
        auto probe = std::make_unique<MySQLService>(m_settings, m_timings);
        std::exception_ptr failure;
        try {
            co_await probe->connect(m_timings.sessionConnectMs);
            const auto verifier = co_await probe->getLoginVerifier();
            if (verifier)
                m_loginVerifier = LoginVerifier{verifier->hash, verifier->salt};
            m_verifierFailureTime.reset();
        } catch (...) {
            failure = std::current_exception();
        }
        if (failure) {
            qCWarning(lc).noquote()
                << QStringLiteral("Cannot fetch the login hash for live unlock: %1")
                       .arg(errorText(failure));
            m_verifierFailureTime = m_clock.now();
        }
        co_await probe->close();
        if (!self)
            co_return LiveCheck{false, std::nullopt};
    }
    // Covers both a fetch that just failed and one still held back. The delay is the configured
    // retry time, not the rest of the hold. A fetch that worked but found no verifier falls
    // through to a plain "no" and leaves the next check free to fetch.
    if (!m_loginVerifier && m_verifierFailureTime)
        co_return LiveCheck{false, m_timings.verifierRetryMs};
    if (!m_loginVerifier || unlocking())
        co_return LiveCheck{false, std::nullopt};
    // A copy, because an unlock can reset the member while the derivation is awaited.
    const LoginVerifier cached = *m_loginVerifier;
    // The salt is kept as Base64 text and must be decoded to bytes, or the derived hash would
    // never match.
    const QString verifier =
        co_await m_encryption.loginHash(password, QByteArray::fromBase64(cached.salt.toLatin1()));
    co_return LiveCheck{verifier == cached.hash, std::nullopt};
}

// Only the new password is measured; whether the current one is right is for the database to
// decide. A refusal or a failure leaves the session's state as it was.
QCoro::Task<bool> AuthProvider::changeMasterPassword(QString current, QString next) {
    if (tooShort(next)) {
        m_error = QStringLiteral("New password must be at least 8 characters");
        notifyListeners();
        co_return false;
    }
    // Lives in the coroutine frame and so lasts until the change has ended, whichever return is
    // taken.
    const WorkHolds::Hold work = m_database->workHolds().hold();
    const QPointer<AuthProvider> self(this);
    std::exception_ptr failure;
    try {
        const std::optional<SecretKey> key = co_await m_database->changePassword(current, next);
        if (!self)
            co_return false;
        if (!key) {
            m_error = QStringLiteral("Current password is incorrect");
            notifyListeners();
            co_return false;
        }
        // The new key replaces the remembered one before the hooks run, as they are promised.
        co_await rememberKey(*key);
        if (!self)
            co_return false;
        co_await m_hooks.passwordChanged.run();
        if (!self)
            co_return false;
        notifyListeners();
        co_return true;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return false;
    m_error = QStringLiteral("Failed to change password: %1").arg(errorText(failure));
    notifyListeners();
    co_return false;
}

// The hooks run first, before the state, the connection or any data is touched. Then the server's
// data goes, and the local secrets only after that. Success and failure both end as uninitialized,
// but a failure leaves its error text.
QCoro::Task<> AuthProvider::resetVault() {
    const QPointer<AuthProvider> self(this);
    std::exception_ptr failure;
    try {
        // The verifier belongs to the vault about to be deleted.
        m_loginVerifier.reset();
        co_await m_hooks.resetting.run();
        if (!self)
            co_return;
        m_state = AuthState::loading;
        m_error.reset();
        notifyListeners();

        co_await m_database->connect(m_timings.sessionConnectMs);
        if (!self)
            co_return;
        co_await m_database->deleteAllData();
        if (!self)
            co_return;
        co_await m_database->close();
        if (!self)
            co_return;
        co_await m_secureStorage->clearAll();
        if (!self)
            co_return;
        m_state = AuthState::uninitialized;
        m_error.reset();
        qCInfo(lc) << "Vault reset completed successfully";
        notifyListeners();
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    const QString text = errorText(failure);
    qCCritical(lc).noquote() << QStringLiteral("Vault reset failed: %1").arg(text);
    m_error = QStringLiteral("Failed to reset vault: %1").arg(text);
    // An error from this second clearing is swallowed, so the message already set stays the one
    // shown.
    try {
        co_await m_secureStorage->clearAll();
    } catch (...) {
    }
    if (!self)
        co_return;
    m_state = AuthState::uninitialized;
    notifyListeners();
}

} // namespace quillbox
