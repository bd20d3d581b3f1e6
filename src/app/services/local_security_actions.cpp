/*
 * Looks after the session's stored key material and flags, and probes biometrics once. The
 * functions hold no state of their own and work together through the store: the kept flag, set on
 * locking or by noteKeyKept, decides at the next start whether forgetKeyLeftBehind removes the key
 * material. Failures are logged and swallowed, except in forgetOldServerSecrets, whose caller
 * receives them.
 */
#include "services/local_security_actions.h"

#include "models/errors.h"
#include "services/biometric_service.h"
#include "services/secure_storage_service.h"

#include <QLoggingCategory>

namespace quillbox {

namespace {
// These actions run as part of the session and log under its name.
Q_LOGGING_CATEGORY(lc, "AuthProvider")
} // namespace

QCoro::Task<> queryBiometricsAtStartup(BiometricService* biometrics, SecureStorageService* store) {
    try {
        // QCoro tasks start when called, so both queries are under way before the first co_await.
        auto check = biometrics->check();
        auto enabled = store->isBiometricsEnabled();
        std::exception_ptr failure;
        try {
            co_await std::move(check);
        } catch (...) {
            // Held back so that the second query is awaited too. If both fail, the second error
            // leaves through the outer catch and is the one logged.
            failure = std::current_exception();
        }
        co_await std::move(enabled);
        if (failure)
            std::rethrow_exception(failure);
    } catch (...) {
        qCWarning(lc).noquote() << QStringLiteral("Biometrics unavailable: %1")
                                       .arg(errorText(std::current_exception()));
    }
}

QCoro::Task<> forgetOldServerSecrets(SecureStorageService* store, bool hadSettingsBefore,
                                     bool sameServer) {
    // A first set-up (no settings before) or the same server saved again clears nothing.
    if (hadSettingsBefore && !sameServer)
        co_await store->clearAll();
}

QCoro::Task<> forgetKeyUnlessKept(SecureStorageService* store, std::optional<bool> policyKeepsKey) {
    try {
        // Kept, the flag beside it says so by the time the lock ends.
        if (policyKeepsKey.value_or(false))
            co_await store->setVaultDataKeyKept(true);
        else
            co_await store->removeVaultDataKeyMaterial();
    } catch (...) {
        // Locking goes on after a failure. Material still in the store is tried again by
        // forgetKeyLeftBehind, provided the flag does not read as kept.
        qCWarning(lc).noquote() << QStringLiteral(
                                       "Cannot remove the vault key material or mark it kept (%1)")
                                       .arg(errorTypeName(std::current_exception()));
    }
}

QCoro::Task<> forgetKeyLeftBehind(SecureStorageService* store) {
    try {
        auto kept = store->isVaultDataKeyKept();
        // If the flag cannot be read, control goes to the catch and nothing is removed.
        if (co_await std::move(kept))
            co_return;
        co_await store->removeVaultDataKeyMaterial();
    } catch (...) {
        qCWarning(lc).noquote() << QStringLiteral(
                                       "Cannot remove the vault key material left behind (%1)")
                                       .arg(errorTypeName(std::current_exception()));
    }
}

QCoro::Task<> noteKeyKept(SecureStorageService* store, bool kept) {
    try {
        // Changes the flag only: with false, the key material stays until the next lock or start
        // removes it.
        co_await store->setVaultDataKeyKept(kept);
    } catch (...) {
        qCWarning(lc).noquote() << QStringLiteral("Cannot note whether the key is kept (%1)")
                                       .arg(errorTypeName(std::current_exception()));
    }
}

} // namespace quillbox
