/*
 * Moves entries between the vault and a file named on the command line. Each command checks its
 * two words first, then lets withVault unlock the vault, run the body and lock again. The bodies
 * reach the file through PathVaultFiles, which answers with the given path where a file would
 * otherwise be picked. Import leaves the work to the view model and turns its outcome into text
 * and an exit code, while export builds the text in memory and then writes it.
 */
#include "cli.h"
#include "open_vault.h"

#include "models/errors.h"
#include "providers/vault_import_target.h"
#include "services/export_format.h"
#include "services/import_view_model.h"
#include "services/vault_files.h"

namespace quillbox::cli {

namespace {

// The file named on the command line stands in for the owner's pick.
class PathVaultFiles : public VaultFiles {
public:
    // The path is kept as typed and not checked here; a bad one shows up when a body opens or
    // writes the file.
    explicit PathVaultFiles(QString path) : m_path(std::move(path)) {}

    // The argument is ignored in each override, since the path is already known.
    QCoro::Task<std::optional<QString>> openText(QString) override {
        co_return readUtf8File(m_path);
    }
    QCoro::Task<std::optional<ImportFile>> openFile(QString) override {
        co_return ImportFile::atPath(m_path);
    }
    // The path is returned only after the write. An exception from the write passes through the
    // awaiting caller instead, so a returned path means that the write call came back normally.
    QCoro::Task<std::optional<QString>> saveText(QString, QString, QString text) override {
        writePrivateFile(m_path, text);
        co_return QString(m_path);
    }

private:
    QString m_path;
};

// "chrome|firefox|bitwarden|…", the sources' names on the command line.
QString importSourceChoice() {
    // The names come from importSources(), so a source added there appears in the usage text and
    // in the command table without a change here.
    QStringList names;
    for (ImportSource source : importSources())
        names << importSourceCommandName(source);
    return names.join(u'|');
}

QString importUsage() {
    return QStringLiteral("import %1 FILE").arg(importSourceChoice());
}

// The file type serves as the command word as well, and the match is exact: "csv" finds a format
// while "CSV" gives none.
std::optional<ExportFormat> exportFormatNamed(const QString& name) {
    for (ExportFormat format : {ExportFormat::csv, ExportFormat::json})
        if (exportFormatFileType(format) == name)
            return format;
    return std::nullopt;
}

int usage(Io io, const QString& text) {
    io.err << "quillbox-cli: usage: " << text << "\n";
    return refused;
}

// Sorts a stored exception by its type: a problem of the file or its format is for the user to
// mend and counts as refused. The pointer must not be null, because rethrowing a null one is
// undefined.
bool isFileError(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const FileError&) {
        return true;
    } catch (const FormatError&) {
        return true;
    } catch (...) {
        return false;
    }
}

// Runs the import as the import dialog does, and prints its outcome: the title and the
// message. A file that cannot be read is refused; a failing save is a failure, and what was
// saved before it is reported too.
QCoro::Task<int> importBody(Args args, Io io, VaultProvider* vault) {
    // The dereference relies on importCommand, which has already turned away an unknown source;
    // another caller would have to check it first.
    const ImportSource source = *importSourceNamed(args.positional.value(0));
    // Declared before the model that is given it, so it is destroyed after the model.
    PathVaultFiles files(args.positional.value(1));
    ImportViewModel model(std::make_unique<VaultImportTarget>(*vault), files);
    // The outcome, the texts and the error below are read after this has finished.
    co_await model.start(source);
    switch (model.outcome()) {
    case ImportOutcome::added:
    // A file with nothing to add is a success like any other import and ends with the same code.
    case ImportOutcome::empty:
        io.out << model.resultTitle() << "\n" << model.resultMessage(-1) << "\n";
        co_return done;
    // The title goes to stdout, but the message goes to stderr and the code is a failure, so a
    // script does not take a half-saved import for a complete one.
    case ImportOutcome::partial:
        io.out << model.resultTitle() << "\n";
        io.err << "quillbox-cli: " << model.resultMessage(-1) << "\n";
        co_return failed;
    case ImportOutcome::failed:
        io.err << "quillbox-cli: " << model.resultTitle() << ": " << model.resultMessage(-1)
               << "\n";
        co_return isFileError(model.error()) ? refused : failed;
    }
    co_return failed;
}

QCoro::Task<int> importCommand(Args args, Io io) {
    // The size is tested first, which keeps the index in range. As this comes before withVault, a
    // wrong call ends without a password prompt.
    if (args.positional.size() != 2 || !importSourceNamed(args.positional[0]))
        co_return usage(io, importUsage());
    co_return co_await withVault(args, io, importBody);
}

// Writes the export to the file (created private to the user) and prints its path.
QCoro::Task<int> exportBody(Args args, Io io, VaultProvider* vault) {
    // As in the import, exportCommand has made sure that the name is known.
    const ExportFormat format = *exportFormatNamed(args.positional.value(0));
    PathVaultFiles files(args.positional.value(1));
    std::exception_ptr failure;
    std::optional<QString> path;
    qsizetype leftOut = 0;
    bool unreadable = false;
    try {
        QString text;
        // Both branches leave the same two results, the text and the number of entries left out,
        // so the write and the report need not know the format.
        if (format == ExportFormat::json) {
            VaultProvider::JsonBackup backup =
                co_await vault->exportToJson(args.has(QStringLiteral("--skip-unreadable")));
            text = std::move(backup.text);
            leftOut = backup.leftOut;
        } else {
            VaultProvider::CsvExport csv =
                vault->exportToCsv(args.has(QStringLiteral("--skip-unreadable")));
            text = std::move(csv.text);
            leftOut = csv.leftOut;
        }
        // Reached only when the whole text was built; an export that stops at an unreadable entry
        // does not touch the file.
        path = co_await files.saveText(exportFormatFileType(format), QString(), text);
    } catch (const UnreadableEntriesError&) {
        failure = std::current_exception();
        unreadable = true;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        io.err << "quillbox-cli: Export failed: " << errorText(failure) << "\n";
        if (unreadable)
            io.err << "quillbox-cli: add --skip-unreadable to export without them\n";
        // Unreadable entries count as refused because the user can repeat the command with the
        // option; other errors are failures.
        co_return unreadable ? refused : failed;
    }
    io.out << "Vault exported to " << path.value_or(QString()) << "\n";
    // One entry gives "1 unreadable entry left out", three give "3 unreadable entries left out";
    // with none the line is omitted.
    if (leftOut > 0)
        io.out << leftOut << (leftOut == 1 ? " unreadable entry" : " unreadable entries")
               << " left out\n";
    co_return done;
}

QCoro::Task<int> exportCommand(Args args, Io io) {
    // Checked before the vault is opened, and exportBody depends on it for its unchecked access to
    // the format.
    if (args.positional.size() != 2 || !exportFormatNamed(args.positional[0]))
        co_return usage(io, QStringLiteral("export csv|json FILE [--skip-unreadable]"));
    co_return co_await withVault(args, io, exportBody);
}

} // namespace

QList<CommandInfo> transferCommands() {
    return {
        {QStringLiteral("import"),
         importSourceChoice() + QStringLiteral(" FILE"),
         QStringLiteral("import a file, printing the count and the outcome"),
         {},
         {importSourceChoice(), QStringLiteral("FILE")},
         importCommand},
        {QStringLiteral("export"),
         QStringLiteral("csv|json FILE [--skip-unreadable]"),
         QStringLiteral("export the vault to a new file (mode 0600)"),
         {{QStringLiteral("--skip-unreadable"),
           {},
           QStringLiteral("leave out entries that cannot be decrypted instead of stopping")}},
         {QStringLiteral("csv|json"), QStringLiteral("FILE")},
         exportCommand,
         {QStringLiteral("The file holds every secret in the clear.")}},
    };
}

} // namespace quillbox::cli
