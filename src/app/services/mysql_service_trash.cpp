// The trash: deleted entries wait here, their rows as they were, until they are put back,
// removed for good, or found older than thirty days at unlock.
#include "services/kept_rows.h"
#include "services/mysql_service.h"

#include "services/account_row.h"
#include "utils/logging.h"

namespace quillbox {

namespace {
// Entries travel between accounts and trash as whole rows copied inside the server, so sealed
// values move without being opened and only readTrash needs the vault key. The sign-in guide lives
// in login_guides while an entry is active and in two extra trash columns while it is deleted. The
// history stays in entry_history under the entry's id throughout, and goes only when purgeWhere
// removes the trash row for good. Writes run through guardedWrite, with the user id and times
// fixed beforehand, while readTrash runs directly on the connection.
Q_LOGGING_CATEGORY(lc, "MySQLService")

constexpr int kDuplicateEntry = 1062;

// Builds a column list for SQL, with the prefix before each name: id and name with the prefix "a."
// become "a.id, a.name".
QString joined(const QStringList& columns, const QString& prefix = {}) {
    QStringList parts;
    for (const QString& column : columns)
        parts << prefix + column;
    return parts.join(QStringLiteral(", "));
}

int requireUser(const MySQLService& service) {
    if (!service.userId())
        throw StateError(kVaultLocked);
    return *service.userId();
}

// Binds the id first and the user second; callers must keep that order.
const QString kDropTrashRow = QStringLiteral("DELETE FROM trash WHERE id = ? AND user_id = ?");
const QString kDropHistory =
    QStringLiteral("DELETE FROM entry_history WHERE account_id = ? AND user_id = ?");

// Removes the trash rows `where` selects (with `params`), with the history of their entries.
int purgeWhere(db::Session& session, const QString& where, const QList<QVariant>& params) {
    // The history goes first because the join finds it through the trash rows, which the next
    // statement deletes. The condition must name its columns through the alias t, which both
    // statements define.
    session.query(QStringLiteral("DELETE h FROM entry_history h JOIN trash t ON t.id = "
                                 "h.account_id AND t.user_id = h.user_id WHERE %1")
                      .arg(where),
                  params);
    // Only trash rows are counted, so the result is the number of entries removed, without their
    // history rows.
    return int(session.query(QStringLiteral("DELETE t FROM trash t WHERE %1").arg(where), params)
                   .affectedRows);
}
} // namespace

namespace keptRows {

// The one list behind both sides of each copy between accounts and trash, so names and values stay
// paired. A column missing here would be lost when an entry goes through the trash.
const QStringList& accountColumns() {
    static const QStringList columns{QStringLiteral("id"),
                                     QStringLiteral("name"),
                                     QStringLiteral("username"),
                                     QStringLiteral("email"),
                                     QStringLiteral("password"),
                                     QStringLiteral("totpSecret"),
                                     QStringLiteral("issuer"),
                                     QStringLiteral("website"),
                                     QStringLiteral("notes"),
                                     QStringLiteral("totpDigits"),
                                     QStringLiteral("totpPeriod"),
                                     QStringLiteral("createdAt"),
                                     QStringLiteral("updatedAt"),
                                     QStringLiteral("category"),
                                     QStringLiteral("isFavorite"),
                                     QStringLiteral("lastCopied"),
                                     QStringLiteral("user_id"),
                                     QStringLiteral("icon"),
                                     QStringLiteral("securityQuestions"),
                                     QStringLiteral("recoveryCodes"),
                                     QStringLiteral("doorCode"),
                                     QStringLiteral("itemMeta")};
    return columns;
}

// The primary key allows one trash row per user and entry id. A new column in accounts has to be
// added here as well as in accountColumns(), and CREATE TABLE IF NOT EXISTS does not alter a table
// that already exists.
const SchemaTable& trashTable() {
    // The columns of `accounts` with their definitions, then the trash's own.
    static const SchemaTable table{
        QStringLiteral("trash"),
        QStringLiteral(
            "CREATE TABLE IF NOT EXISTS trash (id VARCHAR(255) NOT NULL, name VARCHAR(255) NOT "
            "NULL, username VARCHAR(255), email VARCHAR(255), password TEXT, totpSecret TEXT, "
            "issuer VARCHAR(255), website VARCHAR(255), notes TEXT, totpDigits INT DEFAULT 6, "
            "totpPeriod INT DEFAULT 30, createdAt TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP, "
            "updatedAt TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP, category VARCHAR(255), "
            "isFavorite BOOLEAN DEFAULT FALSE, lastCopied TIMESTAMP NULL DEFAULT NULL, user_id "
            "INT NOT NULL, icon MEDIUMTEXT NULL, securityQuestions TEXT NULL, recoveryCodes TEXT "
            "NULL, doorCode TEXT NULL, itemMeta TEXT NULL, deleted_at TIMESTAMP NOT NULL DEFAULT "
            "CURRENT_TIMESTAMP, guide TEXT NULL, guide_previous TEXT NULL, PRIMARY KEY (user_id, "
            "id), INDEX trash_user_deleted (user_id, deleted_at)) DEFAULT CHARSET=utf8mb4")};
    return table;
}

// Copies the accounts row and its guide into the trash, then deletes the originals. The result is
// false when the user has no such entry in accounts.
bool moveToTrash(db::Session& session, int userId, const QString& id, const QDateTime& at) {
    session.query(kDropTrashRow, {id, userId});
    // The LEFT JOIN lets an entry without a guide through, with both guide columns null; an inner
    // join would leave it out. The time is bound first because its placeholder stands in the
    // select list, ahead of the WHERE part.
    const quint64 moved =
        session
            .query(
                QStringLiteral("INSERT INTO trash (%1, deleted_at, guide, guide_previous) "
                               "SELECT %2, ?, g.guide, g.previous FROM accounts a LEFT JOIN "
                               "login_guides g ON g.account_id = a.id AND g.user_id = a.user_id "
                               "WHERE a.id = ? AND a.user_id = ?")
                    .arg(joined(accountColumns()), joined(accountColumns(), QStringLiteral("a."))),
                {at.toUTC(), id, userId})
            .affectedRows;
    if (moved == 0)
        return false;
    // The originals may go only now, as the copy above reads from both tables.
    session.query(QStringLiteral("DELETE FROM accounts WHERE id = ? AND user_id = ?"),
                  {id, userId});
    session.query(QStringLiteral("DELETE FROM login_guides WHERE account_id = ? AND user_id = ?"),
                  {id, userId});
    return true;
}

void dropFromTrash(db::Session& session, int userId, const QString& id) {
    session.query(kDropTrashRow, {id, userId});
}

} // namespace keptRows

QCoro::Task<bool> MySQLService::trashAccount(QString id) {
    connection();
    const int userId = requireUser(*this);
    // The time is taken before the work is queued, so it marks the request and not the moment the
    // work runs.
    const QDateTime at = m_clock->now().toUTC();
    std::function<bool(db::Session&)> work = [id, userId, at](db::Session& session) {
        return keptRows::moveToTrash(session, userId, id, at);
    };
    co_return co_await guardedWrite<bool>(std::move(work));
}

QCoro::Task<QList<MySQLService::TrashedAccount>> MySQLService::readTrash() {
    db::Connection& c = connection();
    const int userId = requireUser(*this);
    // The rows are opened inside the work, so it carries its own key copy and does not depend on
    // the vault staying unlocked.
    auto key = std::make_shared<const SecretKey>(vaultKey().copy());
    std::function<QList<TrashedAccount>(db::Session&)> work = [userId, key, crypto = m_encryption](
                                                                  db::Session& session) {
        QList<TrashedAccount> trashed;
        // The reader needs the column layout, which is known only once a row arrives, so the first
        // row sets up the reader and the three positions and later rows reuse them. An empty trash
        // never creates it.
        std::optional<accountRow::Reader> reader;
        int deletedAt = -1, guide = -1, previous = -1;
        session.forEachRow(
            QStringLiteral("SELECT %1, deleted_at, guide, guide_previous FROM trash WHERE "
                           "user_id = ? ORDER BY deleted_at DESC, name")
                .arg(keptRows::accountColumns().join(QStringLiteral(", "))),
            {userId}, [&](const db::Row& row) {
                if (!reader) {
                    reader.emplace(row.columns(), crypto, *key);
                    deletedAt = row.columnIndex(QStringLiteral("deleted_at"));
                    guide = row.columnIndex(QStringLiteral("guide"));
                    previous = row.columnIndex(QStringLiteral("guide_previous"));
                }
                std::optional<Account> account;
                std::optional<QString> guideText;
                std::optional<QString> previousText;
                // The entry and its two guides are opened as one: if any of them fails, the whole
                // row is treated as unreadable.
                try {
                    account = reader->read(row);
                    guideText = crypto.decryptValue(stored::text(row.value(guide)), *key);
                    previousText = crypto.decryptValue(stored::text(row.value(previous)), *key);
                } catch (...) {
                    qCWarning(lc).noquote() << QStringLiteral("A trashed entry does not open: %1")
                                                   .arg(errorText(std::current_exception()));
                    // The row is read again in its unreadable form, so one damaged entry stays in
                    // the list and does not end the read. Guide texts opened before the failure
                    // are cleared.
                    account = reader->readUnreadable(row);
                    guideText.reset();
                    previousText.reset();
                }
                // The reader may give no account for a row; such a row is left out of the list.
                if (!account)
                    return;
                trashed.append(TrashedAccount{.account = std::move(*account),
                                              .deletedAt = stored::dateTime(row.value(deletedAt)),
                                              .guide = guideText,
                                              .previousGuide = previousText});
            });
        return trashed;
    };
    co_return co_await c.run<QList<TrashedAccount>>(std::move(work));
}

// Reverses moveToTrash: the entry first, then its guide, then the trash row is removed. The
// history needs no step, since it is kept under the same id all along.
QCoro::Task<bool> MySQLService::restoreFromTrash(QString id) {
    connection();
    const int userId = requireUser(*this);
    std::function<bool(db::Session&)> work = [id, userId](db::Session& session) {
        const QString columns = keptRows::accountColumns().join(QStringLiteral(", "));
        quint64 restored = 0;
        try {
            restored = session
                           .query(QStringLiteral("INSERT INTO accounts (%1) SELECT %1 FROM trash "
                                                 "WHERE id = ? AND user_id = ?")
                                      .arg(columns),
                                  {id, userId})
                           .affectedRows;
        } catch (const db::DbError& e) {
            // A duplicate key means the id is taken in accounts. The throw comes before the trash
            // row is touched, so the deleted entry stays where it is, and the caller gets a
            // message fit for the user.
            if (e.number() == kDuplicateEntry)
                throw StateError(QStringLiteral(
                    "The vault already has an entry with this id; delete that one first."));
            throw;
        }
        // Nothing was copied, so the trash holds no such entry for this user and there is no guide
        // to bring back.
        if (restored == 0)
            return false;
        // An entry with neither guide gets no login_guides row. If a row for the id is still
        // there, the guide from the trash replaces it.
        session.query(QStringLiteral("INSERT INTO login_guides (account_id, user_id, guide, "
                                     "previous) SELECT id, user_id, guide, guide_previous FROM "
                                     "trash WHERE id = ? AND user_id = ? AND (guide IS NOT NULL "
                                     "OR guide_previous IS NOT NULL) ON DUPLICATE KEY UPDATE "
                                     "guide = VALUES(guide), previous = VALUES(previous)"),
                      {id, userId});
        // This must come last, because both inserts above read from the trash row.
        session.query(kDropTrashRow, {id, userId});
        return true;
    };
    co_return co_await guardedWrite<bool>(std::move(work));
}

QCoro::Task<bool> MySQLService::purgeFromTrash(QString id) {
    connection();
    const int userId = requireUser(*this);
    std::function<bool(db::Session&)> work = [id, userId](db::Session& session) {
        // True only if a trash row was deleted; an id that is not in the trash gives false and its
        // history stays, since the join finds no row.
        return purgeWhere(session, QStringLiteral("t.id = ? AND t.user_id = ?"), {id, userId}) > 0;
    };
    co_return co_await guardedWrite<bool>(std::move(work));
}

// Returns how many entries were removed, and zero for a trash that is already empty.
QCoro::Task<int> MySQLService::emptyTrash() {
    connection();
    const int userId = requireUser(*this);
    std::function<int(db::Session&)> work = [userId](db::Session& session) {
        return purgeWhere(session, QStringLiteral("t.user_id = ?"), {userId});
    };
    co_return co_await guardedWrite<int>(std::move(work));
}

// Removes what was deleted strictly before the given time; an entry deleted exactly then stays.
// The caller chooses the time, and kTrashDays only supplies the number in the log line.
QCoro::Task<int> MySQLService::pruneTrash(QDateTime before) {
    connection();
    const int userId = requireUser(*this);
    // The limit is turned into UTC because moveToTrash stores deleted_at in UTC; a local time
    // would shift the cut by the zone's offset.
    std::function<int(db::Session&)> work = [userId,
                                             before = before.toUTC()](db::Session& session) {
        return purgeWhere(session, QStringLiteral("t.user_id = ? AND t.deleted_at < ?"),
                          {userId, before});
    };
    const int removed = co_await guardedWrite<int>(std::move(work));
    // A run that removes nothing leaves no log line.
    if (removed > 0)
        qCInfo(lc).noquote()
            << QStringLiteral("Removed %1 entries deleted more than %2 days ago from the trash")
                   .arg(removed)
                   .arg(kTrashDays);
    co_return removed;
}

} // namespace quillbox
