/*
 * Takes a backup from file to vault in steps: picking, reading, summary, restoring, then done,
 * with cancelled and failed as the other ends. start() picks the file and builds the plan;
 * restore() accepts work only at the summary and writes that plan. During the write a timer copies
 * a shared atomic counter into the progress text. Each await may outlast the view model or its
 * use, so the code tests `self` and m_disposed before going on.
 */
#include "ui/features/settings/view_models/restore_view_model.h"

#include "models/errors.h"
#include "providers/vault_provider.h"
#include "services/vault_files.h"

namespace quillbox {

namespace {

// Picks the singular for exactly 1, so 0 reads as "0 new entries".
QString count(qsizetype n, const char* one, const char* many) {
    return QStringLiteral("%1 %2").arg(n).arg(QLatin1String(n == 1 ? one : many));
}

} // namespace

RestoreViewModel::RestoreViewModel(VaultProvider& vault, VaultFiles& files, QObject* parent)
    : Observable(parent), m_vault(&vault), m_files(files) {
    // The counter is a bare atomic that sends no signal, so it is polled ten times a second, and
    // only between the start and the end of a restore.
    m_poll.setInterval(100);
    connect(&m_poll, &QTimer::timeout, this, &RestoreViewModel::pollProgress);
}

RestoreViewModel::~RestoreViewModel() = default;

// This silences the view model but does not stop a restore under way; restore() resumes after its
// await and leaves without setting a result.
void RestoreViewModel::dispose() {
    m_disposed = true;
    m_poll.stop();
}

void RestoreViewModel::notify() {
    if (!m_disposed)
        notifyListeners();
}

QStringList RestoreViewModel::summaryLines() const {
    if (!m_plan)
        return {};
    return {
        count(m_plan->newIds.size(), "new entry", "new entries"),
        QStringLiteral("%1 already in the vault and identical").arg(m_plan->identicalIds.size()),
        QStringLiteral("%1 differing").arg(m_plan->differingIds.size())};
}

QString RestoreViewModel::replaceNote() const {
    if (!m_plan)
        return {};
    // With 1 differing entry and 2 that only the vault has, this gives "Replace makes the vault
    // match the backup: 1 differing entry takes the backup's version, and 2 entries the backup
    // lacks go to the trash." Differing templates are mentioned only when no entry is affected.
    QStringList parts;
    if (!m_plan->differingIds.isEmpty())
        parts << QStringLiteral("%1 %2 the backup's version")
                     .arg(
                         count(m_plan->differingIds.size(), "differing entry", "differing entries"),
                         QLatin1String(m_plan->differingIds.size() == 1 ? "takes" : "take"));
    if (!m_plan->vaultOnlyIds.isEmpty())
        parts << QStringLiteral("%1 the backup lacks %2 to the trash")
                     .arg(count(m_plan->vaultOnlyIds.size(), "entry", "entries"),
                          QLatin1String(m_plan->vaultOnlyIds.size() == 1 ? "goes" : "go"));
    if (parts.isEmpty() && m_plan->differingTemplates == 0)
        return {};
    if (parts.isEmpty())
        return QStringLiteral("Replace also takes the backup's templates.");
    return QStringLiteral("Replace makes the vault match the backup: %1.")
        .arg(parts.join(QStringLiteral(", and ")));
}

QString RestoreViewModel::progressText() const {
    if (m_total <= 0)
        return QStringLiteral("Restoring…");
    // The written count is capped at the total, so the text cannot read "12 of 10".
    return QStringLiteral("Restoring… %1 of %2").arg(qMin(m_written, m_total)).arg(m_total);
}

void RestoreViewModel::fail(const QString& title, const QString& message) {
    m_step = RestoreStep::failed;
    m_resultTitle = title;
    m_resultMessage = message;
    notify();
}

QCoro::Task<> RestoreViewModel::start() {
    const QPointer<RestoreViewModel> self(this);
    m_step = RestoreStep::picking;
    notify();
    std::optional<QString> text;
    try {
        text = co_await m_files.openText(QStringLiteral("json"));
    } catch (...) {
        if (self && !m_disposed)
            fail(QStringLiteral("The file could not be read"), errorText(std::current_exception()));
        co_return;
    }
    if (!self || m_disposed)
        co_return;
    // No text without an exception means that no file was chosen, which ends as cancelled and not
    // as an error.
    if (!text) {
        m_step = RestoreStep::cancelled;
        notify();
        co_return;
    }
    // Tested only now because the vault may have gone while the file picker was open.
    if (!m_vault) {
        fail(QStringLiteral("Restore failed"), kVaultLocked);
        co_return;
    }
    m_step = RestoreStep::reading;
    notify();
    try {
        // The plan goes into a local first: after the await `this` may be gone, so m_plan is
        // assigned only once `self` has been tested.
        RestorePlan plan = co_await m_vault->planRestore(*text);
        if (!self || m_disposed)
            co_return;
        m_plan = std::move(plan);
    } catch (const FormatError& e) {
        if (self && !m_disposed)
            fail(QStringLiteral("Not a backup of this vault"), e.message());
        co_return;
    } catch (...) {
        if (self && !m_disposed)
            fail(QStringLiteral("Restore failed"), errorText(std::current_exception()));
        co_return;
    }
    m_step = RestoreStep::summary;
    notify();
}

QCoro::Task<> RestoreViewModel::restore(bool replace) {
    // The step moves on to restoring before the first await, so a second call during a restore
    // ends here.
    if (m_step != RestoreStep::summary || !m_plan || !m_vault)
        co_return;
    const QPointer<RestoreViewModel> self(this);
    m_replace = replace;
    {
        // The write is built here only to be counted: 3 to the trash, 5 accounts and 2 history
        // rows make a total of 10. The block frees it before the long await, as the coroutine's
        // frame would otherwise keep it.
        const MySQLService::RestoreWrite write = m_plan->write(replace);
        m_total = int(write.toTrash.size() + write.accounts.size() + write.history.size());
    }
    m_written = 0;
    // Shared ownership keeps the counter valid for the running restore even if this view model is
    // deleted. A fresh one is made each time, so an earlier count cannot show.
    m_progress = std::make_shared<std::atomic<int>>(0);
    m_step = RestoreStep::restoring;
    m_poll.start();
    notify();
    // The exception is kept for later so that success and failure both pass the `self` test and
    // stop the timer.
    std::exception_ptr failure;
    try {
        co_await m_vault->restoreBackup(*m_plan, replace, m_progress);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    m_poll.stop();
    if (m_disposed)
        co_return;
    // The text promises an unchanged vault, which holds only as long as restoreBackup() writes all
    // or nothing.
    if (failure) {
        fail(QStringLiteral("Nothing was restored"),
             QStringLiteral("The vault is as it was. %1").arg(errorText(failure)));
        co_return;
    }
    // The timer may have stopped before it saw the last steps, so the count is set to the total by
    // hand.
    m_written = m_total;
    // For 2 new, 1 differing and 3 vault-only entries, replace gives "2 entries added, 1 entry
    // replaced, 3 entries moved to the trash." and without it "2 entries added; the vault's own
    // version of 1 entry kept."
    QString message = count(m_plan->newIds.size(), "entry added", "entries added");
    if (replace) {
        message += QStringLiteral(", %1").arg(
            count(m_plan->differingIds.size(), "entry replaced", "entries replaced"));
        if (!m_plan->vaultOnlyIds.isEmpty())
            message += QStringLiteral(", %1 moved to the trash")
                           .arg(count(m_plan->vaultOnlyIds.size(), "entry", "entries"));
    } else if (!m_plan->differingIds.isEmpty()) {
        message += QStringLiteral("; the vault's own version of %1 kept")
                       .arg(count(m_plan->differingIds.size(), "entry", "entries"));
    }
    m_resultTitle = QStringLiteral("Backup restored");
    m_resultMessage = message + QLatin1Char('.');
    m_step = RestoreStep::done;
    notify();
}

void RestoreViewModel::pollProgress() {
    if (!m_progress)
        return;
    const int now = m_progress->load();
    // An unchanged count sends no notice, so a slow restore does not cause ten needless updates a
    // second.
    if (now == m_written)
        return;
    m_written = now;
    notify();
}

} // namespace quillbox
