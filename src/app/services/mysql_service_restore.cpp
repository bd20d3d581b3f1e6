// Writing a restored backup: entries, templates, trash and history in one transaction.
#include "services/kept_rows.h"
#include "services/mysql_service.h"

#include "services/account_row.h"

namespace quillbox {

// Restores a backup in two stages. First each account, trashed entry and old secret is turned into
// sealed, bindable rows with the current vault key, so a value that is too large fails before
// anything is written. Then one piece of work writes them in a fixed order: entries that go to the
// trash, restored entries, trash rows, history, templates. The order matters, because replaced
// secrets are read from rows about to be deleted, and trash rows are inserted only where no entry
// or trash row has the id. The optional progress counter is updated from inside the work.
QCoro::Task<> MySQLService::restoreBackup(RestoreWrite write,
                                          std::shared_ptr<std::atomic<int>> progress) {
    connection();
    if (!m_userId)
        throw StateError(kVaultLocked);
    const int userId = *m_userId;
    const SecretKey& key = vaultKey();
    // One instant serves the whole restore: it dates the entries moved to the trash, the secrets
    // replaced, and trashed entries without a valid deletion time.
    const QDateTime at = m_clock->now().toUTC();

    // Everything is sealed and checked here, before the transaction: the work below only
    // binds values, so it can run again from the start as it is.
    QList<QList<QVariant>> entries;
    entries.reserve(write.accounts.size());
    for (const Account& account : write.accounts) {
        QList<QVariant> values = accountRow::values(account, userId, m_encryption, key);
        accountRow::checkSizes(values);
        entries.append(std::move(values));
    }
    QList<QList<QVariant>> trashRows;
    for (const TrashedAccount& t : write.trash) {
        QList<QVariant> values = accountRow::values(t.account, userId, m_encryption, key);
        accountRow::checkSizes(values);
        const auto sealed = [&](const std::optional<QString>& text) {
            const std::optional<QString> value = m_encryption.encryptValue(text, key);
            return value ? QVariant(*value) : QVariant();
        };
        // The order follows the INSERT below: three trash columns after the account's own, then id
        // and user twice for the two NOT EXISTS checks.
        values << (t.deletedAt.isValid() ? t.deletedAt.toUTC() : at) << sealed(t.guide)
               << sealed(t.previousGuide) << t.account.id() << userId << t.account.id() << userId;
        trashRows.append(std::move(values));
    }
    struct History {
        QString accountId, field, sealed;
        QDateTime at;
    };
    QList<History> history;
    for (const ReplacedSecret& h : write.history)
        history.append(
            {h.accountId, h.field, *m_encryption.encryptValue(h.value, key), h.replacedAt.toUTC()});
    QList<QList<QVariant>> templateRows;
    for (auto it = write.templates.cbegin(); it != write.templates.cend(); ++it)
        templateRows.append({it.key(), userId, it.value()});

    // std::function needs a callable that can be copied, so the key copy is held through a shared
    // pointer.
    auto keyCopy = std::make_shared<const SecretKey>(key.copy());
    std::function<Unit(db::Session&)> work = [entries = std::move(entries),
                                              trashRows = std::move(trashRows),
                                              history = std::move(history),
                                              templateRows = std::move(templateRows),
                                              replaced = write.replaced, toTrash = write.toTrash,
                                              drop = write.dropTemplates, crypto = m_encryption,
                                              keyCopy, userId, at, progress](db::Session& session) {
        // The count lives inside the work and starts at zero, so a repeated run reports from the
        // beginning. Moved entries, restored entries and history rows each count one step; trash
        // rows and templates count none.
        int written = 0;
        const auto step = [&] {
            if (progress)
                progress->store(++written);
        };
        if (progress)
            progress->store(0);
        const QStringList& columns = accountRow::columns();
        const int idColumn = int(columns.indexOf(QStringLiteral("id")));
        // These moves come before the entries are written, so an id that is also restored loses
        // its fresh trash row again below.
        for (const QString& id : toTrash) {
            keptRows::moveToTrash(session, userId, id, at);
            step();
        }
        for (const QList<QVariant>& values : entries) {
            const QString id = values.value(idColumn).toString();
            // The old secrets must be saved before the DELETE, since keepReplacedSecrets reads
            // them from the stored row.
            if (replaced.contains(id)) {
                keptRows::keepReplacedSecrets(session, crypto, *keyCopy, userId, id, values, at);
                // The stored row gives way whole, so the backup's creation time comes back.
                session.query(QStringLiteral("DELETE FROM accounts WHERE id = ? AND user_id = ?"),
                              {id, userId});
            }
            keptRows::dropFromTrash(session, userId, id);
            step();
        }
        if (!entries.isEmpty())
            session.batch(accountRow::saveStatement(), entries);
        // This follows the entry batch so that the check against accounts also sees the entries
        // just restored.
        if (!trashRows.isEmpty()) {
            QStringList placeholders;
            // Three extra placeholders stand for deleted_at, guide and guide_previous; the four in
            // the WHERE part are written out.
            for (qsizetype i = 0; i < columns.size() + 3; ++i)
                placeholders << QStringLiteral("?");
            session.batch(
                QStringLiteral("INSERT INTO trash (%1, deleted_at, guide, guide_previous) "
                               "SELECT %2 FROM DUAL WHERE NOT EXISTS (SELECT 1 FROM accounts "
                               "WHERE id = ? AND user_id = ?) AND NOT EXISTS (SELECT 1 FROM "
                               "trash WHERE id = ? AND user_id = ?)")
                    .arg(columns.join(QStringLiteral(", ")),
                         placeholders.join(QStringLiteral(", "))),
                trashRows);
        }
        // Backup secrets join those just replaced, and addReplacedSecret keeps the newest of both
        // by time.
        for (const History& h : history) {
            keptRows::addReplacedSecret(session, userId, h.accountId, h.field, h.sealed, h.at);
            step();
        }
        // Dropping comes first, so a template id that is both dropped and restored ends up stored.
        for (const QString& id : drop)
            session.query(QStringLiteral("DELETE FROM templates WHERE id = ? AND user_id = ?"),
                          {id, userId});
        if (!templateRows.isEmpty())
            session.batch(QStringLiteral("INSERT INTO templates (id, user_id, data) VALUES (?, "
                                         "?, ?) ON DUPLICATE KEY UPDATE data = VALUES(data)"),
                          templateRows);
        return Unit{};
    };
    co_await guardedWrite<Unit>(std::move(work));
}

} // namespace quillbox
