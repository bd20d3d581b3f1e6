/*
 * Moves entries in and out of the vault. An import is parsed on a worker thread and then saved
 * entry by entry through _saveImported, while the JSON backup is built from a new database read
 * and the CSV export from the entries already held. Both exports refuse with the names of entries
 * that do not open, unless the caller agrees to skip them, and then return how many were left out.
 */
#include "providers/vault_provider.h"

#include "models/errors.h"

#include <QCoreApplication>
#include <QCoroFuture>
#include <QFuture>
#include <QtConcurrent>

namespace quillbox {

namespace {

// The error that refuses an export because `names` do not open with the vault key.
UnreadableEntriesError unreadableError(const QStringList& names, const QString& file) {
    // One name, Bank, with the file text "backup" gives: 1 entry does not open with the vault key,
    // so the backup would leave it out: Bank. The four texts go in through a single arg call, so a
    // %1 inside an entry name is not replaced.
    return UnreadableEntriesError(
        QStringLiteral("%1 not open with the vault key, so the %2 would leave %3 out: %4.")
            .arg(names.size() == 1 ? QStringLiteral("1 entry does")
                                   : QStringLiteral("%1 entries do").arg(names.size()),
                 file, names.size() == 1 ? QStringLiteral("it") : QStringLiteral("them"),
                 names.join(QStringLiteral(", "))),
        names);
}

// What the worker's reading gave: the entries, or what refused the file.
struct Reading {
    // Meaningful only while error is empty, which importFile checks first.
    ImportParse parse;
    std::exception_ptr error;
};

} // namespace

QCoro::Task<ImportReport> VaultProvider::importFile(ImportSource source, ImportFile file,
                                                    std::function<void(ImportProgress)> progress) {
    const WorkHolds::Hold work = m_database.workHolds().hold();
    const QPointer<VaultProvider> self(this);
    // The reading runs on a worker; its progress comes back on the application's thread,
    // where the vault is checked to be still there.
    const ReadProgress reported = [self, progress,
                                   app = QCoreApplication::instance()](qint64 done, qint64 total) {
        if (!progress)
            return;
        QMetaObject::invokeMethod(
            app,
            [self, progress, done, total] {
                if (self)
                    progress({ImportProgress::Stage::reading, done, total});
            },
            Qt::QueuedConnection);
    };
    // The worker gets its own copy of the service and does not reach through this, which may be
    // gone before the reading ends.
    const ImportService service = m_importService;
    QFuture<Reading> reading = QtConcurrent::run([service, source, file, reported] {
        Reading result;
        try {
            result.parse = service.read(source, file, reported);
        } catch (...) {
            // Carried back as a value and rethrown after the await, so the caller sees the
            // original exception type.
            result.error = std::current_exception();
        }
        return result;
    });
    Reading read = co_await reading;
    ensureAlive(self);
    if (read.error)
        std::rethrow_exception(read.error);
    ImportReport report = co_await _saveImported(std::move(read.parse.entries), progress);
    // Reading notes come before saving notes; a save that stopped early arrives as report.error,
    // not as an exception.
    read.parse.notes.append(report.notes);
    report.notes = std::move(read.parse.notes);
    co_return report;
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
    // Checked before trash and history are read, so a refused backup costs no further queries.
    if (!unreadable.isEmpty() && !skipUnreadable)
        throw unreadableError(unreadable, QStringLiteral("backup"));
    const QList<MySQLService::TrashedAccount> trash = co_await m_database.readTrash();
    ensureAlive(self);
    const QList<MySQLService::ReplacedSecret> history = co_await m_database.readHistory();
    ensureAlive(self);
    co_return JsonBackup{
        VaultBackup::withKeptRows(m_importService.exportToJson(accounts, m_templateRows), trash,
                                  history),
        unreadable.size()};
}

VaultProvider::CsvExport VaultProvider::exportToCsv(bool skipUnreadable) const {
    QList<Account> accounts;
    accounts.reserve(m_index.size());
    QStringList unreadable;
    for (const Held& entry : m_index.entries()) {
        if (entry->isUnreadable())
            unreadable << entry->name();
        else
            accounts.append(*entry);
    }
    // Their secrets would be written as empty cells, and a re-import would lose them.
    if (!unreadable.isEmpty() && !skipUnreadable)
        throw unreadableError(unreadable, QStringLiteral("export"));
    return {ImportService::exportToCsv(accounts), unreadable.size()};
}

} // namespace quillbox
