#pragma once

#include "models/account.h"
#include "services/mysql_service.h"

#include <QList>
#include <QMap>
#include <QSet>
#include <QString>

namespace quillbox {

// The vault's own JSON backup, read back: what `export json` writes (its "version", the
// template rows and the entries), and the trash and password history that follow them when the
// vault has any.
struct VaultBackup {
    static constexpr int kVersion = 1;

    QMap<QString, QString> templates; // template id → stored document text
    QList<Account> accounts;
    QList<MySQLService::TrashedAccount> trash;
    QList<MySQLService::ReplacedSecret> history;

    // Reads a backup; FormatError with a message for the owner when the text is not a backup of
    // this version (or an entry in it cannot be read).
    static VaultBackup read(const QString& text);
    // The backup text of the export writer with the trash and the history added after its
    // entries (nothing is added when both are empty, so such a file stays as the writer made
    // it). Unreadable trash rows and history values are left out.
    static QString withKeptRows(QString exportText,
                                const QList<MySQLService::TrashedAccount>& trash,
                                const QList<MySQLService::ReplacedSecret>& history);
    // An entry read back from its export JSON (Account::toJson).
    static Account accountFromJson(const Json& json);
};

// What restoring a backup would do to the vault, worked out before anything is written.
struct RestorePlan {
    VaultBackup backup;
    QStringList newIds;       // entries of the backup the vault lacks
    QStringList identicalIds; // in both, exactly alike
    QStringList differingIds; // in both, with something different
    QStringList vaultOnlyIds; // entries of the vault the backup lacks
    int newTemplates = 0;
    int differingTemplates = 0;

    // Compares the backup with the entries and template rows as stored.
    static RestorePlan make(VaultBackup backup, const QList<Account>& stored,
                            const QMap<QString, QString>& storedTemplates);
    // The writes: by default the new entries and templates only (the vault keeps its own version
    // of what differs); `replace` makes the vault match the backup (entries it lacks go to the
    // trash). The backup's trash and history are added either way.
    MySQLService::RestoreWrite write(bool replace) const;

private:
    QMap<QString, QString> m_storedTemplates;
};

} // namespace quillbox
