#pragma once

#include "models/account.h"
#include "utils/clock.h"

#include <QList>
#include <QMap>
#include <QString>

namespace quillbox {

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
