#pragma once

// What the readers of import_service share: the entry a row makes, its notes, and the reading
// of a two-factor cell. Only the import readers include this.

#include "services/import_service.h"

#include <functional>

namespace quillbox::importing {

inline const QString kImportedAccount = QStringLiteral("Imported Account");
inline const QString kImported2fa = QStringLiteral("Imported 2FA");

// The host of a website, or absent when it has none (or is no safe link).
std::optional<QString> hostOf(const std::optional<QString>& website);
// "line 4 (GitHub)", or "line 4" without a name.
QString rowLabel(const QString& where, const QString& name);
// True for "1", "true", "yes" (any case): how the files write a favourite mark.
bool isTrue(const std::optional<QString>& cell);

// One entry being made from a row: its fields, the text that goes to the notes after the
// row's own notes, and what the owner is told about the row.
class RowEntry {
public:
    AccountFields fields;

    // Puts `text` into the notes (after what is there, a blank line between) and tells the
    // owner `change` ("custom fields are in the notes"), once per row.
    void keepInNotes(const QString& text, const QString& change);
    // A two-factor cell: an otpauth link (its key, digits, period and issuer) or a plain key
    // (6 digits, every 30 s). A link this vault cannot make codes for is kept in the notes.
    // Without an issuer of its own, the issuer is the website's host.
    void setTotp(const std::optional<QString>& cell);
    // Custom fields as "name: value" lines (a field without a value, a null text, as its name
    // alone); one named "email" or "e-mail" fills the e-mail when the entry has none, the
    // others go to the notes.
    void setCustomFields(const QList<std::pair<QString, QString>>& named);
    // Makes the entry a note (the kind whose form shows the notes first).
    void makeNote();
    // True when the row gave nothing at all: no name, user name, e-mail, password, website,
    // two-factor key or notes.
    bool isEmpty() const;

    // Adds the entry, named `fields.name` or after its website's host or "Imported Account",
    // and its notes to `out`.
    void addTo(ImportParse& out, const QString& where, const Clock& clock);

private:
    QStringList m_changes;
};

// Reads each data row of a CSV file whose header is given.
using CsvRowReader =
    std::function<void(const QStringList& row, const QString& where, ImportParse& out)>;
CsvRowReader csvRowReader(ImportSource source, const QStringList& header, const Clock& clock);

} // namespace quillbox::importing
