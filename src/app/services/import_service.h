#pragma once

#include "models/account.h"
#include "utils/clock.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <exception>

namespace quillbox {

// An entry whose two-factor setup this vault cannot make codes for: it is imported with its
// other fields, without a code that would be wrong. `kind` names what it uses ("HOTP",
// "SHA-256", ...).
struct NotImportedAs2fa {
    QString name;
    QString kind;
    bool operator==(const NotImportedAs2fa&) const = default;
};

// What a reader made of a file.
struct ImportParse {
    QList<Account> accounts;
    QList<NotImportedAs2fa> notAs2fa;
};

// What an import did: the entries it saved itself, the rows it skipped (reason → rows, such
// as "website longer than 255 characters"), the entries stored without their two-factor
// setup, and the failure that stopped it (the entries saved before it stay).
struct ImportReport {
    qsizetype added = 0;
    QMap<QString, qsizetype> skipped;
    QList<NotImportedAs2fa> notAs2fa;
    std::exception_ptr error;

    // The lines that tell the owner about skipped rows and entries without 2FA:
    // "2 rows skipped: website longer than 255 characters",
    // "Not imported as 2FA: 2 entries use HOTP or SHA-256 (Bank, Steam)".
    QStringList notes() const;
};

// Turns the files of other password managers into new entries, and the vault into export
// files. Pure: nothing here touches storage. Entries read from a file have an empty id (the
// vault gives each a new one when it saves them), are created and updated now, and carry
// only the fields their source has.
class ImportService {
public:
    explicit ImportService(const Clock& clock = Clock::system()) : m_clock(&clock) {}

    // A CSV file exported from Chrome or Google Passwords. Rows without a password are
    // skipped; a row without a name is named after its website's host.
    QList<Account> importFromChromeCsv(const QString& text) const;
    // A CSV file exported from Bitwarden: logins with a password, a TOTP key or both.
    QList<Account> importFromBitwardenCsv(const QString& text) const;
    // A JSON file exported from Aegis without a password. Reading stops quietly at the first
    // element it cannot read; what was read before it is kept. An export protected by a
    // password gives nothing.
    QList<Account> importFromAegisJson(const QString& text) const;

    // The same readers, telling also which entries were read without their two-factor setup:
    // Aegis entries of another type than TOTP (HOTP, Steam) or with another algorithm than
    // SHA-1, and Bitwarden rows whose otpauth link cannot be used (the link is kept in the
    // entry's notes, so its secret is not lost).
    ImportParse readChromeCsv(const QString& text) const;
    ImportParse readBitwardenCsv(const QString& text) const;
    ImportParse readAegisJson(const QString& text) const;

    // The entries as a spreadsheet file: a header and one row per entry, nine columns. Door
    // codes give only their name and folder.
    static QString exportToCsv(const QList<Account>& accounts);
    // The full backup: compact JSON with the version, the local time of the export, the
    // template rows (only when there are any; id → stored document, decoded when it is JSON)
    // and the entry JSON of every entry in the order given.
    QString exportToJson(const QList<Account>& accounts,
                         const QMap<QString, QString>& templateRows) const;

private:
    const Clock* m_clock;
};

} // namespace quillbox
