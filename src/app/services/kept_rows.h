#pragma once

#include "services/db/db.h"
#include "services/encryption_service.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariant>
#include <utility>

// What the vault keeps of entries that are gone or changed: the trash (deleted entries, for 30
// days) and the password history (replaced passwords and 2FA setup keys, the last ten of
// each). Both live in tables of their own beside `accounts`, so nothing that reads `accounts`
// ever sees them. These are the pieces that other vault operations run inside their own
// transactions; they touch nothing but the session.
namespace quillbox {

struct SchemaTable;

namespace keptRows {

// An ordered list of statements with their parameter lists, as a password change collects them.
using Statements = QList<std::pair<QString, QList<QList<QVariant>>>>;

const SchemaTable& trashTable();
const SchemaTable& historyTable();

// The columns of `accounts` in the table's own order, as "SELECT *" gives them; the trash
// holds the same columns in the same order.
const QStringList& accountColumns();

// Moves one entry's row and its sign-in guide to the trash, stamped `at`; false when there is
// no such entry. A trash row of the same id (an earlier deletion) gives way to this one.
bool moveToTrash(db::Session& session, int userId, const QString& id, const QDateTime& at);
// Removes an id's trash row, if any (the entry is back in the vault).
void dropFromTrash(db::Session& session, int userId, const QString& id);

// Before an entry is overwritten with `values` (accountRow::values): keeps its stored password
// and 2FA setup key in the history when the new ones differ, and trims each to the newest ten.
void keepReplacedSecrets(db::Session& session, const EncryptionService& crypto,
                         const SecretKey& key, int userId, const QString& id,
                         const QList<QVariant>& values, const QDateTime& at);
// Adds one replaced value as it is (already sealed), unless that entry and field already has
// a value replaced at the same time; trims to the newest ten.
void addReplacedSecret(db::Session& session, int userId, const QString& id, const QString& field,
                       const QString& sealed, const QDateTime& at);

// The statements that seal the trash and the history again under `newKey`. A value that does
// not open under `oldKey` is left as it is (it did not open before either).
void appendRekey(Statements& statements, db::Session& session, const EncryptionService& crypto,
                 int userId, const SecretKey& oldKey, const SecretKey& newKey);

} // namespace keptRows
} // namespace quillbox
