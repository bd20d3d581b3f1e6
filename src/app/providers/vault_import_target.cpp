/*
 * Hands the text of an import to the vault's importer for the chosen source and returns its
 * report.
 */
#include "providers/vault_import_target.h"

#include "models/errors.h"
#include "providers/vault_provider.h"

namespace quillbox {

VaultImportTarget::VaultImportTarget(VaultProvider& vault) : m_vault(&vault) {}

QCoro::Task<ImportReport> VaultImportTarget::importFrom(ImportSource source, QString text) {
    // The pointer turns null when the vault is destroyed. As this is a coroutine, the exception
    // reaches the caller when the task is awaited.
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
    co_return ImportReport{};
}

} // namespace quillbox
