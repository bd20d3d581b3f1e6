#pragma once

#include "services/import_source.h"
#include "services/vault_files.h"
#include "utils/observable.h"

#include <QCoroTask>
#include <exception>
#include <optional>

namespace quillbox {

// Where an import puts its entries: the vault of the session, or a stand-in in tests.
class ImportTarget {
public:
    virtual ~ImportTarget() = default;
    // How many entries the vault holds now.
    virtual qsizetype accountCount() const = 0;
    // Parses the text with the source's reader and saves every entry as a new one; the
    // number of entries parsed. Raises when a save fails (entries saved before it stay).
    virtual QCoro::Task<int> importFrom(ImportSource source, QString text) = 0;
};

enum class ImportStep { choose, picking, importing, done };
enum class ImportOutcome { added, empty, partial, failed };

// The state behind the import dialog: which step it is at, and once done how many entries
// were added and what stopped the import, if anything. Widget-free; the dialog draws it.
class ImportViewModel : public Observable {
    Q_OBJECT
public:
    ImportViewModel(ImportTarget& vault, VaultFiles& files, QObject* parent = nullptr);
    ~ImportViewModel() override;

    ImportStep step() const { return m_step; }
    std::optional<ImportSource> source() const { return m_source; }
    int count() const { return m_count; }
    const std::exception_ptr& error() const { return m_error; }
    bool isDisposed() const { return m_disposed; }

    // Runs the whole import from `source`: picks the file, imports it, ends at done (or back at
    // choose when the owner cancels the picker). Only from the choose step. Never raises.
    QCoro::Task<> start(ImportSource source);

    ImportOutcome outcome() const;
    // "{count} added", "Nothing found" or "Import failed".
    QString resultTitle() const;
    QString resultMessage() const;
    // "Importing from {label}…", or "Importing…" before a source is known.
    QString progressText() const;

    // "The file could not be read." for a file or format error (a file that is not valid
    // UTF-8); otherwise the error's text without a leading "Exception: ".
    static QString describeError(const std::exception_ptr& error);

    // After this the model no longer notifies, and a pick that ends later is dropped.
    void dispose() { m_disposed = true; }

private:
    void notify();
    void finish(int count, std::exception_ptr error);

    ImportTarget& m_vault;
    VaultFiles& m_files;
    ImportStep m_step = ImportStep::choose;
    std::optional<ImportSource> m_source;
    int m_count = 0;
    std::exception_ptr m_error;
    bool m_disposed = false;
};

} // namespace quillbox
