#pragma once

#include "services/import_service.h"
#include "services/import_source.h"
#include "services/vault_files.h"
#include "utils/observable.h"

#include <QCoroTask>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace quillbox {

// Where an import puts its entries: the vault of the session, or a stand-in in tests.
class ImportTarget {
public:
    virtual ~ImportTarget() = default;
    // Reads the file with the source's reader and saves every entry as a new one. A save
    // failure is kept in the report, with the entries this import saved before it (they
    // stay); other failures (a file refused as a whole) raise. `progress` hears how far it is.
    virtual QCoro::Task<ImportReport> importFrom(ImportSource source, ImportFile file,
                                                 std::function<void(ImportProgress)> progress) = 0;
};

enum class ImportStep { choose, picking, importing, done };
enum class ImportOutcome { added, empty, partial, failed };

// The state behind the import dialog: which step it is at, and once done how many entries
// were added and what stopped the import, if anything. Widget-free; the dialog draws it.
class ImportViewModel : public Observable {
    Q_OBJECT
public:
    ImportViewModel(ImportTarget& vault, VaultFiles& files, QObject* parent = nullptr);
    // Owns its target (the session's vault is reached through `VaultImportTarget`).
    ImportViewModel(std::unique_ptr<ImportTarget> vault, VaultFiles& files,
                    QObject* parent = nullptr);
    ~ImportViewModel() override;

    ImportStep step() const { return m_step; }
    std::optional<ImportSource> source() const { return m_source; }
    qsizetype count() const { return m_count; }
    const std::exception_ptr& error() const { return m_error; }
    // What became of every row not imported as it stands (see ImportReport::lines).
    const QList<ImportNote>& notes() const { return m_notes; }
    // How far the import is, while importing; none before the first word from it.
    const std::optional<ImportProgress>& progress() const { return m_progress; }
    bool isDisposed() const { return m_disposed; }

    // Runs the whole import from `source`: picks the file, imports it, ends at done (or back at
    // choose when the owner cancels the picker). Only from the choose step. Never raises.
    QCoro::Task<> start(ImportSource source);

    ImportOutcome outcome() const;
    // "{count} added", "Nothing found", "Nothing added" (when rows were already in the vault)
    // or "Import failed".
    QString resultTitle() const;
    // The outcome's message, then one line per kind of note, each naming at most `maxRows`
    // rows (all with -1).
    QString resultMessage(qsizetype maxRows = 10) const;
    // "Importing from {label}…", or "Importing…" before a source is known.
    QString progressText() const;
    // "Reading the file: 45%", "Saved 1,200 of 24,000"; empty before the first progress.
    QString progressDetail() const;

    // For a file or format error "The file could not be read." and why ("The file is larger
    // than 4 GiB.", "Line 1,203: a quote is not closed."); otherwise the error's text without
    // a leading "Exception: ".
    static QString describeError(const std::exception_ptr& error);

    // After this the model no longer notifies, and a pick that ends later is dropped.
    void dispose() { m_disposed = true; }

private:
    void notify();
    QString baseMessage() const;
    bool hasDuplicates() const;
    void finish(qsizetype count, std::exception_ptr error);

    std::unique_ptr<ImportTarget> m_ownTarget;
    ImportTarget& m_vault;
    VaultFiles& m_files;
    ImportStep m_step = ImportStep::choose;
    std::optional<ImportSource> m_source;
    qsizetype m_count = 0;
    std::exception_ptr m_error;
    QList<ImportNote> m_notes;
    std::optional<ImportProgress> m_progress;
    bool m_disposed = false;
};

} // namespace quillbox
