#include "providers/vault_provider.h"

namespace quillbox {

QCoro::Task<qsizetype> VaultProvider::importFromChromeCsv(QString text) {
    QList<Account> parsed = m_importService.importFromChromeCsv(text);
    co_return co_await _saveImported(std::move(parsed));
}

QCoro::Task<qsizetype> VaultProvider::importFromBitwardenCsv(QString text) {
    QList<Account> parsed = m_importService.importFromBitwardenCsv(text);
    co_return co_await _saveImported(std::move(parsed));
}

QCoro::Task<qsizetype> VaultProvider::importFromAegisJson(QString text) {
    QList<Account> parsed = m_importService.importFromAegisJson(text);
    co_return co_await _saveImported(std::move(parsed));
}

QCoro::Task<QString> VaultProvider::exportToJson() {
    const QPointer<VaultProvider> self(this);
    const QList<Account> accounts = co_await m_database.readAllAccounts();
    ensureAlive(self);
    co_return m_importService.exportToJson(accounts, m_templateRows);
}

QString VaultProvider::exportToCsv() const {
    QList<Account> accounts;
    accounts.reserve(m_index.size());
    for (const Held& entry : m_index.entries())
        accounts.append(*entry);
    return ImportService::exportToCsv(accounts);
}

} // namespace quillbox
