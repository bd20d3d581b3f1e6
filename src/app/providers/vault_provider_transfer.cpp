#include "providers/vault_provider.h"

#include "models/errors.h"

namespace quillbox {

namespace {
ImportReport withParse(ImportReport report, const ImportParse& parse) {
    report.notAs2fa = parse.notAs2fa;
    return report;
}
} // namespace

QCoro::Task<ImportReport> VaultProvider::importFromChromeCsv(QString text) {
    const WorkHolds::Hold work = m_database.workHolds().hold();
    ImportParse parsed = m_importService.readChromeCsv(text);
    ImportReport report = co_await _saveImported(parsed.accounts);
    co_return withParse(std::move(report), parsed);
}

QCoro::Task<ImportReport> VaultProvider::importFromBitwardenCsv(QString text) {
    const WorkHolds::Hold work = m_database.workHolds().hold();
    ImportParse parsed = m_importService.readBitwardenCsv(text);
    ImportReport report = co_await _saveImported(parsed.accounts);
    co_return withParse(std::move(report), parsed);
}

QCoro::Task<ImportReport> VaultProvider::importFromAegisJson(QString text) {
    const WorkHolds::Hold work = m_database.workHolds().hold();
    ImportParse parsed = m_importService.readAegisJson(text);
    ImportReport report = co_await _saveImported(parsed.accounts);
    co_return withParse(std::move(report), parsed);
}

QCoro::Task<VaultProvider::JsonBackup> VaultProvider::exportToJson(bool skipUnreadable) {
    const QPointer<VaultProvider> self(this);
    const QList<std::shared_ptr<Account>> read = (co_await m_database.readAllAccounts()).accounts;
    ensureAlive(self);
    QList<Account> accounts;
    accounts.reserve(read.size());
    QStringList unreadable;
    for (const std::shared_ptr<Account>& account : read) {
        if (account->isUnreadable())
            unreadable << account->name();
        else
            accounts.append(std::move(*account));
    }
    if (!unreadable.isEmpty() && !skipUnreadable)
        throw UnreadableEntriesError(
            QStringLiteral("%1 not open with the vault key, so the backup would leave %2 out: "
                           "%3.")
                .arg(unreadable.size() == 1
                         ? QStringLiteral("1 entry does")
                         : QStringLiteral("%1 entries do").arg(unreadable.size()),
                     unreadable.size() == 1 ? QStringLiteral("it") : QStringLiteral("them"),
                     unreadable.join(QStringLiteral(", "))),
            unreadable);
    const QList<MySQLService::TrashedAccount> trash = co_await m_database.readTrash();
    ensureAlive(self);
    const QList<MySQLService::ReplacedSecret> history = co_await m_database.readHistory();
    ensureAlive(self);
    co_return JsonBackup{
        VaultBackup::withKeptRows(m_importService.exportToJson(accounts, m_templateRows), trash,
                                  history),
        unreadable.size()};
}

QString VaultProvider::exportToCsv() const {
    QList<Account> accounts;
    accounts.reserve(m_index.size());
    for (const Held& entry : m_index.entries())
        accounts.append(*entry);
    return ImportService::exportToCsv(accounts);
}

} // namespace quillbox
