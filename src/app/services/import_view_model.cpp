/*
 * Drives one import from the choice of a source to the result text. `start` moves the step through
 * picking and importing to done and notifies at each change; `finish` stores the count and the
 * error. The outcome is not stored but derived from those two, and the title and message follow
 * from it on demand. Both waits in `start` can outlast the object, so a guarded pointer is tested
 * after each.
 */
#include "services/import_view_model.h"

#include "models/errors.h"
#include "utils/logging.h"

#include <QPointer>
#include <filesystem>

namespace quillbox {

namespace {
Q_LOGGING_CATEGORY(lc, "ImportViewModel")
}

ImportViewModel::ImportViewModel(ImportTarget& vault, VaultFiles& files, QObject* parent)
    : Observable(parent), m_vault(vault), m_files(files) {}

// `m_vault` refers to the object `m_ownTarget` holds. This works because `m_ownTarget` is declared
// first in the class and so is built first.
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
    if (m_step != ImportStep::choose)
        co_return;
    m_source = source;
    // Set before the first wait, so a second `start` made while the picker is open returns at
    // once.
    m_step = ImportStep::picking;
    notify();

    const QPointer<ImportViewModel> self(this);
    std::optional<QString> text;
    std::exception_ptr openError;
    try {
        text = co_await m_files.openText(importSourceFileType(source));
    } catch (...) {
        openError = std::current_exception();
    }
    // `self` has to be tested first: `m_disposed` is a member and cannot be read once the object
    // is gone.
    if (!self || m_disposed)
        co_return;
    if (openError) {
        finish(0, openError);
        co_return;
    }
    if (!text) {
        // The step goes back so that `start` can run again; the source of the cancelled pick stays
        // set until then.
        m_step = ImportStep::choose;
        notify();
        co_return;
    }

    m_step = ImportStep::importing;
    notify();
    try {
        const ImportReport report = co_await m_vault.importFrom(source, *text);
        // Only destruction stops the import here. A model disposed meanwhile still stores its
        // result, and `notify` keeps silent.
        if (!self)
            co_return;
        // The count is this import's own saves (others may write meanwhile); the entries
        // saved before a failure stay in the vault.
        m_notes = report.notes();
        finish(report.added, report.error);
    } catch (...) {
        if (!self)
            co_return;
        finish(0, std::current_exception());
    }
}

void ImportViewModel::finish(qsizetype count, std::exception_ptr error) {
    if (error)
        qCWarning(lc).noquote() << QStringLiteral("Import failed (%1)").arg(errorTypeName(error));
    m_count = count;
    m_error = std::move(error);
    m_step = ImportStep::done;
    notify();
}

// With 3 entries saved, an error gives partial and no error gives added. With none saved, an error
// gives failed and no error gives empty, even when rows were skipped; the notes then tell of
// those.
ImportOutcome ImportViewModel::outcome() const {
    if (m_error)
        return m_count > 0 ? ImportOutcome::partial : ImportOutcome::failed;
    return m_count > 0 ? ImportOutcome::added : ImportOutcome::empty;
}

QString ImportViewModel::resultTitle() const {
    switch (outcome()) {
    case ImportOutcome::added:
    case ImportOutcome::partial:
        return QStringLiteral("%1 added").arg(m_count);
    case ImportOutcome::empty:
        return QStringLiteral("Nothing found");
    case ImportOutcome::failed:
        return QStringLiteral("Import failed");
    }
    return {};
}

QString ImportViewModel::resultMessage() const {
    QString text = baseMessage();
    for (const QString& note : m_notes)
        text += QStringLiteral("\n") + note;
    return text;
}

QString ImportViewModel::baseMessage() const {
    switch (outcome()) {
    case ImportOutcome::added:
        return QStringLiteral("The file is not protected: delete it when you are done.");
    case ImportOutcome::empty:
        return m_source == ImportSource::aegis
                   ? QStringLiteral("No codes were found in this file. Export it from Aegis "
                                    "without a password.")
                   : QStringLiteral("No accounts were found in this file.");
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

QString ImportViewModel::describeError(const std::exception_ptr& error) {
    if (!error)
        return {};
    // Rethrowing is how the type of a stored exception is found. The last handler swallows other
    // types, so they go on to the general text below.
    try {
        std::rethrow_exception(error);
    } catch (const FileError&) {
        return QStringLiteral("The file could not be read.");
    } catch (const FormatError&) {
        return QStringLiteral("The file could not be read.");
    } catch (const std::filesystem::filesystem_error&) {
        return QStringLiteral("The file could not be read.");
    } catch (...) {
    }
    QString text = errorText(error);
    if (text.startsWith(QLatin1String("Exception: ")))
        text.remove(0, 11);
    return text;
}

} // namespace quillbox
