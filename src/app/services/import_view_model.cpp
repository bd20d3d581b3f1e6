/*
 * Drives one import from the chosen source to its result and words each state for display. The
 * step goes from choose through picking and importing to done, or back to choose when no file is
 * picked, and listeners hear of each change until the model is disposed. The model may be
 * destroyed while the picker or the import is awaited, so the coroutine checks a guarded pointer
 * before it touches members again. The result texts are worked out on request from the count,
 * error, notes and source that the run left.
 */
#include "services/import_view_model.h"

#include "models/errors.h"
#include "utils/logging.h"

#include <QLocale>
#include <QPointer>
#include <filesystem>

namespace quillbox {

namespace {
Q_LOGGING_CATEGORY(lc, "ImportViewModel")
}

ImportViewModel::ImportViewModel(ImportTarget& vault, VaultFiles& files, QObject* parent)
    : Observable(parent), m_vault(vault), m_files(files) {}

// The class declares m_ownTarget before m_vault, so the pointer is already filled when the
// reference binds to its object. Swapping those fields would dereference a pointer not yet set.
// The target passed in must not be null.
ImportViewModel::ImportViewModel(std::unique_ptr<ImportTarget> vault, VaultFiles& files,
                                 QObject* parent)
    : Observable(parent), m_ownTarget(std::move(vault)), m_vault(*m_ownTarget), m_files(files) {}

ImportViewModel::~ImportViewModel() {
    dispose();
}

void ImportViewModel::notify() {
    if (!m_disposed)
        notifyListeners();
}

QCoro::Task<> ImportViewModel::start(ImportSource source) {
    // The step leaves choose before the first await, so a second call during a run does nothing,
    // and neither does one after done.
    if (m_step != ImportStep::choose)
        co_return;
    m_source = source;
    m_step = ImportStep::picking;
    notify();

    // Lives in the coroutine's frame, not in the model, so it can still be read after the model is
    // gone; it is null by then.
    const QPointer<ImportViewModel> self(this);
    std::optional<ImportFile> file;
    std::exception_ptr openError;
    try {
        file = co_await m_files.openFile(importSourceFileType(source));
    } catch (...) {
        // Held rather than handled here, so that the one check below covers a failed pick as well
        // as a finished one.
        openError = std::current_exception();
    }
    // The pointer is tested first because m_disposed is itself a member and cannot be read once
    // the model is destroyed.
    if (!self || m_disposed)
        co_return;
    if (openError) {
        finish(0, openError);
        co_return;
    }
    if (!file) {
        // Back at choose, the owner can start again; m_source keeps the last choice until then.
        m_step = ImportStep::choose;
        notify();
        co_return;
    }

    m_step = ImportStep::importing;
    notify();
    const auto progress = [self](ImportProgress now) {
        // A report may come after the model is gone or after finish; it must not change a result
        // already shown.
        if (!self || self->m_step != ImportStep::importing)
            return;
        self->m_progress = now;
        self->notify();
    };
    try {
        ImportReport report = co_await m_vault.importFrom(source, std::move(*file), progress);
        // Unlike after the picker, a disposed model that still exists records its result here;
        // notify keeps it silent.
        if (!self)
            co_return;
        // The count is this import's own saves (others may write meanwhile); the entries
        // saved before a failure stay in the vault.
        m_notes = std::move(report.notes);
        // The notes are stored before this call because finish notifies, and a listener may ask
        // for the result message at once.
        finish(report.added, report.error);
    } catch (...) {
        if (!self)
            co_return;
        // An exception brings no count, so this ends as failed, never as partial.
        finish(0, std::current_exception());
    }
}

void ImportViewModel::finish(qsizetype count, std::exception_ptr error) {
    // Logs the type name alone, and before the error is moved into its field below.
    if (error)
        qCWarning(lc).noquote() << QStringLiteral("Import failed (%1)").arg(errorTypeName(error));
    m_count = count;
    m_error = std::move(error);
    m_step = ImportStep::done;
    // Comes last, so listeners see count, error and step together.
    notify();
}

ImportOutcome ImportViewModel::outcome() const {
    // With an error, 3 saved entries give partial and 0 give failed; without one, 3 give added and
    // 0 give empty. Before done the answer is empty too, so it means something only at that step.
    if (m_error)
        return m_count > 0 ? ImportOutcome::partial : ImportOutcome::failed;
    return m_count > 0 ? ImportOutcome::added : ImportOutcome::empty;
}

bool ImportViewModel::hasDuplicates() const {
    return std::any_of(m_notes.cbegin(), m_notes.cend(), [](const ImportNote& note) {
        return note.kind == ImportNote::Kind::duplicate;
    });
}

QString ImportViewModel::resultTitle() const {
    switch (outcome()) {
    case ImportOutcome::added:
    case ImportOutcome::partial:
        return QStringLiteral("%1 added").arg(m_count);
    case ImportOutcome::empty:
        // A file of nothing but known entries gives "Nothing added"; one with only skipped rows
        // gives "Nothing found".
        return hasDuplicates() ? QStringLiteral("Nothing added") : QStringLiteral("Nothing found");
    case ImportOutcome::failed:
        return QStringLiteral("Import failed");
    }
    return {};
}

QString ImportViewModel::resultMessage(qsizetype maxRows) const {
    QString text = baseMessage();
    // A temporary report that carries only the notes, so that the grouping and the row limit stay
    // in ImportReport::lines.
    ImportReport report;
    report.notes = m_notes;
    for (const QString& line : report.lines(maxRows))
        text += QStringLiteral("\n") + line;
    return text;
}

QString ImportViewModel::baseMessage() const {
    switch (outcome()) {
    case ImportOutcome::added:
        return QStringLiteral("The file is not protected: delete it when you are done.");
    case ImportOutcome::empty:
        // Duplicates are tested before the source: they prove that entries were read, so advice
        // about a wrong export would mislead.
        if (hasDuplicates())
            return QStringLiteral("Nothing new in this file.");
        if (m_source == ImportSource::aegis)
            return QStringLiteral("No codes were found in this file. Export it from Aegis "
                                  "without a password.");
        if (m_source == ImportSource::bitwardenJson)
            return QStringLiteral("No entries were found in this file. Export it from Bitwarden "
                                  "as .json, not as .json (Encrypted).");
        return QStringLiteral("No accounts were found in this file.");
    case ImportOutcome::partial:
        return QStringLiteral("Then the import stopped: ") + describeError(m_error);
    case ImportOutcome::failed:
        return describeError(m_error);
    }
    return {};
}

QString ImportViewModel::progressText() const {
    return m_source ? QStringLiteral("Importing from %1…").arg(importSourceLabel(*m_source))
                    : QStringLiteral("Importing…");
}

QString ImportViewModel::progressDetail() const {
    // finish leaves the last progress in place, so this text does not go empty at done.
    if (!m_progress)
        return {};
    const QLocale numbers(QLocale::English);
    // A total of 0 means unknown and must not be divided by. 450 of 1,000 bytes gives 45%; with no
    // total, 5,242,880 bytes gives 5 MiB, and less than one MiB shows as 0.
    if (m_progress->stage == ImportProgress::Stage::reading)
        return m_progress->total > 0 ? QStringLiteral("Reading the file: %1%")
                                           .arg(m_progress->done * 100 / m_progress->total)
                                     : QStringLiteral("Reading the file: %1 MiB")
                                           .arg(numbers.toString(m_progress->done / (1024 * 1024)));
    return QStringLiteral("Saved %1 of %2")
        .arg(numbers.toString(m_progress->done), numbers.toString(m_progress->total));
}

QString ImportViewModel::describeError(const std::exception_ptr& error) {
    if (!error)
        return {};
    try {
        // Rethrown to learn its type. An Error of another kind, or anything caught by the last
        // handler, falls through to the general text below.
        std::rethrow_exception(error);
    } catch (const Error& e) {
        if (dynamic_cast<const FileError*>(&e) || dynamic_cast<const FormatError*>(&e)) {
            QString why = e.message();
            if (!why.endsWith(u'.'))
                why += u'.';
            return QStringLiteral("The file could not be read. ") + why;
        }
    } catch (const std::filesystem::filesystem_error&) {
        return QStringLiteral("The file could not be read.");
    } catch (...) {
    }
    QString text = errorText(error);
    // The prefix is 11 characters long, its space included.
    if (text.startsWith(QLatin1String("Exception: ")))
        text.remove(0, 11);
    return text;
}

} // namespace quillbox
