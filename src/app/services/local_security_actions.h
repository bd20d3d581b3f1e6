#pragma once

#include <QCoroTask>
#include <optional>

namespace quillbox {

class BiometricService;
class SecureStorageService;

// The session's actions around its local secret store and biometric service, for the
// session's hooks. Both objects belong to the session and outlive the actions.

// Start-up checks: asks the biometric service for its check and the store whether biometric
// unlock is enabled, at the same time. Neither answer is kept; a failure is logged as a
// warning "Biometrics unavailable: {error}" and never raised.
QCoro::Task<> queryBiometricsAtStartup(BiometricService* biometrics, SecureStorageService* store);

// Server saved: when there were settings before and the new server is another one, the key
// material and the flags belonged to the old server's vault and are cleared.
QCoro::Task<> forgetOldServerSecrets(SecureStorageService* store, bool hadSettingsBefore,
                                     bool sameServer);

// Locking: the vault key material stays in the OS secret store only while the agent rules
// keep the key on this computer (`keepsKey`: a week or month rule, or entries admitted
// always), with the flag beside it set; otherwise both are removed. `policyKeepsKey` none (no rules
// seen this session) counts as not keeping it. A failure is logged as a warning and never raised.
QCoro::Task<> forgetKeyUnlessKept(SecureStorageService* store, std::optional<bool> policyKeepsKey);

// Start-up: key material found in the store was left by a program that ended without locking,
// unless the flag beside it says the agent rules keep it; left behind, it is removed. A
// failure is logged as a warning and never raised.
QCoro::Task<> forgetKeyLeftBehind(SecureStorageService* store);

// The rules seen: the flag beside the key material follows whether they keep it. A failure is
// logged as a warning and never raised.
QCoro::Task<> noteKeyKept(SecureStorageService* store, bool kept);

} // namespace quillbox
