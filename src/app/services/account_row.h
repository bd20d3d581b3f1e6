#pragma once

#include "models/account.h"
#include "services/db/db.h"
#include "services/encryption_service.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <optional>

namespace quillbox {

// The conversions every value read from the database goes through. They take whatever the
// client hands over (text, bytes, integers, times) and never trust the column's declared type.
namespace stored {

// None stays none; text as it is; bytes as UTF-8 with malformed sequences replaced; any other
// value its text form.
std::optional<QString> text(const QVariant& value);
// As `text`, with empty text for none.
QString textOrEmpty(const QVariant& value);
// None → false; a boolean → itself; an integer → not zero; anything else → its text form is
// "true" in any case or "1".
bool boolean(const QVariant& value);
// None → `fallback`; an integer → itself (an unsigned one beyond the 64-bit range clamped);
// anything else → its text form parsed as a decimal integer, `fallback` when that fails.
qint64 integer(const QVariant& value, qint64 fallback);
// A date-time value, or the text form parsed as an ISO 8601 date-time (UTC when it names no
// offset). Raises FormatError for anything else.
QDateTime dateTime(const QVariant& value);

} // namespace stored

// How an entry is laid out in its row of the accounts table.
namespace accountRow {

// The columns a save writes, in the order of `values`: the plain columns, then the three
// encrypted texts, then the three encrypted JSON columns.
const QStringList& columns();
// The JSON columns, in the order they are checked before a save.
const QStringList& jsonColumns();

// "INSERT INTO accounts (…) VALUES (…) ON DUPLICATE KEY UPDATE …" over `columns()`: an
// existing row keeps its id, owner and creation time, and the `kept` JSON columns, while every
// other column is replaced.
QString saveStatement(const QStringList& kept = {});

// The values a save binds for `account`, in the order of `columns()`. The TOTP secret is
// normalised before it is encrypted; empty and absent texts are stored as they are.
QList<QVariant> values(const Account& account, int userId, const EncryptionService& crypto,
                       const SecretKey& key);

// Raises FieldTooLongError for the first value of a save (`values`) that its column cannot
// hold: the plain texts of 255-character columns, and the stored (encrypted) texts of the
// TEXT columns, whose limit is given as the plaintext size that still fits.
void checkSizes(const QList<QVariant>& values);
// The same for a folder name alone.
void checkFolder(const std::optional<QString>& folder);
// The largest plaintext, in UTF-8 bytes, whose encrypted value fits a TEXT column.
qsizetype largestEncryptedText();

// Reads entries from rows of "SELECT * FROM accounts": the first sixteen columns by position,
// the columns added later by name (looked up once, so a table without them still reads).
class Reader {
public:
    Reader(const QStringList& resultColumns, const EncryptionService& crypto, const SecretKey& key);

    // Raises when a secret text does not decrypt or a time cannot be read. A JSON column that
    // cannot be read gives its default and logs "Account {id}: cannot read {column} ({type})".
    Account read(const db::Row& row) const;
    // The plain fields of a row whose secrets do not open, as an unreadable entry; none when
    // even they cannot be read.
    std::optional<Account> readUnreadable(const db::Row& row) const;

private:
    template <typename T, typename Parse>
    T readJson(const db::Row& row, int index, const QString& id, const char* column, T fallback,
               Parse parse) const;
    std::optional<QString> opened(const db::Row& row, int column) const;
    // The columns stored in the clear: what even an entry whose secrets do not open shows.
    AccountFields plainFields(const db::Row& row) const;

    const EncryptionService& m_crypto;
    const SecretKey& m_key;
    int m_icon = -1;
    int m_securityQuestions = -1;
    int m_recoveryCodes = -1;
    int m_doorCode = -1;
    int m_itemMeta = -1;
};

} // namespace accountRow

} // namespace quillbox
