#include "providers/vault_import_target.h"

#include "models/errors.h"
#include "providers/vault_provider.h"

namespace quillbox {

VaultImportTarget::VaultImportTarget(VaultProvider& vault) : m_vault(&vault) {}

qsizetype VaultImportTarget::accountCount() const {
    return m_vault ? m_vault->stats().total : 0;
}

QCoro::Task<qsizetype> VaultImportTarget::importFrom(ImportSource source, QString text) {
    if (!m_vault)
        throw StateError(kVaultLocked);
    switch (source) {
    case ImportSource::chrome:
        co_return co_await m_vault->importFromChromeCsv(std::move(text));
    case ImportSource::bitwarden:
        co_return co_await m_vault->importFromBitwardenCsv(std::move(text));
    case ImportSource::aegis:
        co_return co_await m_vault->importFromAegisJson(std::move(text));
    }
    co_return 0;
}

} // namespace quillbox
