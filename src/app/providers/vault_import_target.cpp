/*
 * Forwards an import to the session's vault, handing over the file and the progress callback.
 */
#include "providers/vault_import_target.h"

#include "models/errors.h"
#include "providers/vault_provider.h"

namespace quillbox {

VaultImportTarget::VaultImportTarget(VaultProvider& vault) : m_vault(&vault) {}

QCoro::Task<ImportReport>
VaultImportTarget::importFrom(ImportSource source, ImportFile file,
                              std::function<void(ImportProgress)> progress) {
    // Raised inside the coroutine, so the caller meets it when awaiting.
    if (!m_vault)
        throw StateError(kVaultLocked);
    co_return co_await m_vault->importFile(source, std::move(file), std::move(progress));
}

} // namespace quillbox
