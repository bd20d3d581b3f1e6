#pragma once

#include "models/account.h"
#include "services/import_file.h"
#include "services/import_source.h"
#include "utils/clock.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <exception>

namespace quillbox {

// A row of a file that was not imported as it stands, and what became of it. `row` names it
// for the owner: "line 4 (GitHub)" in a CSV file, "entry 3 (Steam)" in a JSON file.
struct ImportNote {
    enum class Kind {
        skipped,   // not imported; `detail` says why ("no password")
        duplicate, // the vault already holds an entry with its website, user name and password
        changed,   // imported, with part of it kept elsewhere; `detail` says how
    };
    Kind kind;
    QString detail;
    QString row;
    bool operator==(const ImportNote&) const = default;
};

// One entry read from a file, with the row it came from ("line 4 (GitHub)").
struct ImportedEntry {
    Account account;
    QString row;
};

// What a reader made of a file: the entries, and a note for every row not taken as it stands.
struct ImportParse {
    QList<ImportedEntry> entries;
    QList<ImportNote> notes;
};

// What an import did: the entries it saved itself, a note for every row not imported as it
// stands (the reader's and the vault's: duplicates, values too long), and the failure that
// stopped it (the entries saved before it stay).
struct ImportReport {
    qsizetype added = 0;
    QList<ImportNote> notes;
    std::exception_ptr error;

    // One line per kind of note, naming its rows in file order, such as
    // "3 already in the vault: line 2 (GitHub), line 5 (Mail), line 9 (Bank)" or
    // "1 row skipped (no password): line 4". With `maxRows` at most that many rows are named
    // per line, then "and 12 more".
    QStringList lines(qsizetype maxRows = -1) const;
};

// How far an import has come, for a progress bar: reading the file (bytes), then saving.
struct ImportProgress {
    enum class Stage { reading, saving };
    Stage stage = Stage::reading;
    qint64 done = 0;
    qint64 total = 0; // 0 when not known
};

// Turns the files of other password managers into new entries, and the vault into export
// files. Pure: nothing here touches storage. Entries read from a file have an empty id (the
// vault gives each a new one when it saves them), are created and updated now, and carry
// every field their source has; what has no field of its own in this vault (custom fields,
// more websites, a two-factor setup the vault cannot make codes for) is kept in the notes,
// and the row is noted.
class ImportService {
public:
    explicit ImportService(const Clock& clock = Clock::system()) : m_clock(&clock) {}

    // Reads the file with the source's reader, block by block. Raises FileError when the file
    // cannot be read or is too large, and FormatError when its text is refused as a whole
    // ("Line 1,203: a quote is not closed", "Line 3: the text is not valid UTF-8", JSON that
    // does not parse); odd rows are skipped and noted instead.
    ImportParse read(ImportSource source, const ImportFile& file,
                     const ReadProgress& progress = {}) const;
    ImportParse read(ImportSource source, const QString& text) const {
        return read(source, ImportFile::ofText(text));
    }

    // The entries as a spreadsheet file in the column form of Bitwarden's CSV (folder,
    // favorite, type, name, notes, fields, reprompt, login_uri, login_username,
    // login_password, login_totp), which other password managers read too. The e-mail goes
    // to `fields`; a two-factor key with an issuer or other than 6 digits every 30 s is
    // written as an otpauth link. Door codes give only their name and folder. Values a
    // spreadsheet would run as formulas get a leading apostrophe (the import takes it off).
    static QString exportToCsv(const QList<Account>& accounts);
    // The full backup: compact JSON with the version, the local time of the export, the
    // template rows (only when there are any; id → stored document, decoded when it is JSON)
    // and the entry JSON of every entry in the order given.
    QString exportToJson(const QList<Account>& accounts,
                         const QMap<QString, QString>& templateRows) const;

private:
    ImportParse readCsv(ImportSource source, const ImportFile& file,
                        const ReadProgress& progress) const;
    ImportParse readAegis(const ImportFile& file, const ReadProgress& progress) const;
    ImportParse readBitwardenJson(const ImportFile& file, const ReadProgress& progress) const;

    const Clock* m_clock;
};

} // namespace quillbox
