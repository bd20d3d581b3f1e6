#pragma once

#include "models/agent_activity.h"
#include "utils/work_holds.h"

#include "models/account.h"
#include "models/item_meta.h"
#include "models/open_policy.h"
#include "services/db/db.h"
#include "services/encryption_service.h"
#include "services/server_config.h"
#include "services/server_connection_exception.h"
#include "utils/clock.h"

#include <QCoroTask>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace quillbox {

// The one door to the database: the connection, the vault user id and the vault key.
// Its operations are split over several source files by concern:
//   mysql_service.cpp           connecting, the connection test, the schema
//   mysql_service_vault.cpp     the vault user, keys and the master password
//   mysql_service_accounts.cpp  entries
//   mysql_service_templates.cpp templates and sign-in guides
//   mysql_service_policy.cpp    the agent policy row
//   mysql_service_trash.cpp     deleted entries (the trash)
//   mysql_service_history.cpp   replaced passwords and setup keys; the re-key of both
//   mysql_service_restore.cpp   writing a restored backup
//
// A connection that breaks off while the vault is open is opened again by itself with the
// settings it was made with (every host of them, as at connect); meanwhile
// `isReconnecting()` is true. Operations that wait hold no reference to the service: one that
// resumes after the service was destroyed fails with "Not connected to the database".
class MySQLService : public QObject {
    Q_OBJECT
public:
    explicit MySQLService(ServerSettings& settings, Timings timings = {});
    ~MySQLService() override;
    MySQLService(const MySQLService&) = delete;
    MySQLService& operator=(const MySQLService&) = delete;

    // ---- connection and schema ----

    // Closes any previous connection (forgetting user id and key), then opens one for the
    // current settings, waiting at most `timeoutMs` when given. The first TLS connection to a
    // server that no CA file authenticates pins its certificate in the settings.
    QCoro::Task<> connect(std::optional<int> timeoutMs = std::nullopt);
    // Why the last connect failed (as ServerConnectionException), none after a success.
    const std::optional<ServerConnectionException>& lastConnectFailure() const {
        return m_lastConnectFailure;
    }
    // Forgets connection, user id and vault key, then closes the old connection.
    QCoro::Task<> close();
    bool isConnected() const { return m_connection != nullptr; }
    // True while a connection that broke off is being opened again.
    bool isReconnecting() const { return m_reconnecting; }
    // The writes running on this session that a lock should wait for.
    WorkHolds& workHolds() { return m_workHolds; }

    // A connection to the first reachable host, with the TLS rule and the database chosen.
    static QCoro::Task<std::shared_ptr<db::Connection>> openConnection(ServerConfig config,
                                                                       Timings timings = {});
    // Opens, checks and closes a connection for settings that are not saved yet; yields them
    // as they passed, with the server's certificate pinned when TLS was on and nothing
    // authenticated the server before.
    static QCoro::Task<ServerConfig> testConnection(ServerConfig config, Timings timings = {});
    // The SHA-256 fingerprint (hex) of the certificate the first answering host shows, read
    // without logging in and without any pin (for accepting a replaced certificate on purpose);
    // checked against the CA file when the settings name one.
    static QCoro::Task<QString> serverCertificate(ServerConfig config, Timings timings = {});

    QCoro::Task<qint64> getAdminUserCount();
    QCoro::Task<> ensureSchema();

    ServerSettings& settings() { return m_settings; }
    const Timings& timings() const { return m_timings; }
    std::optional<int> userId() const { return m_userId; }

    // The open connection; raises "Not connected to the database" without one.
    db::Connection& connection() const;
    // The same, shared: an operation that waits keeps the connection alive with it, so a close
    // meanwhile never leaves it holding a dead one.
    std::shared_ptr<db::Connection> sharedConnection() const;

    // ---- the key's currency ----

    // Told when a write or the change poll finds that the master password was changed
    // elsewhere since this session's key was made. The session locks then.
    void setStaleKeyHandler(std::function<void()> handler) {
        m_staleKeyHandler = std::move(handler);
    }
    // Runs `work` in one transaction that first checks, with the vault user's row locked for
    // sharing, that the login verifier is still the one this session's key came from. When it
    // changed nothing is written: StaleKeyError, and the stale-key handler is told. A password
    // change holds the row exclusively, so no write can slip in between its reading and its
    // re-keying.
    template <typename T> QCoro::Task<T> guardedWrite(std::function<T(db::Session&)> work);

    // ---- vault user, keys and master password ----

    // The vault user's login verifier as stored (base64 texts).
    struct LoginVerifier {
        QString hash;
        QString salt;
    };
    // The raw agent-policy row, read without opening it.
    struct PolicyRow {
        qint64 rev = 0;
        QString token;
    };

    // Inserts the one vault user "admin"; false when it already exists.
    QCoro::Task<bool> createUser(QString password);
    // None when there is no vault user.
    QCoro::Task<std::optional<LoginVerifier>> getLoginVerifier();
    // Needs the user id.
    QCoro::Task<bool> verifyPassword(QString password);
    // Opens the vault: the vault key (also kept by the service), none when there is no user or
    // the password is wrong. Brings the schema up to date, gives a vault made by an older
    // version its vault salt and encrypts the values it left in plaintext.
    QCoro::Task<std::optional<SecretKey>> unlock(QString password);
    // Re-keys every secret of the vault in one transaction; the new vault key, or none when
    // `current` is wrong (nothing is written then). Needs the user id.
    QCoro::Task<std::optional<SecretKey>> changePassword(QString current, QString next);
    // Deletes every row of the vault's tables; forgets user id and key, keeps the connection.
    QCoro::Task<> deleteAllData();
    // Needs the user id; none without a row (or without the table).
    QCoro::Task<std::optional<PolicyRow>> policyRow();

    bool isUnlocked() const { return m_userId.has_value() && m_vaultKey.has_value(); }
    // Connected to a read-only server (the only host that answered): reads work, saves fail.
    bool isReadOnly() const { return m_connection && m_connection->facts().readOnly; }
    // The vault key; raises "Vault is locked" without one.
    const SecretKey& vaultKey() const;
    // The service's own cipher helper, used by every vault operation.
    const EncryptionService& encryption() const { return m_encryption; }

    // ---- entries (mysql_service_accounts.cpp) ----

    // Inserts or replaces the whole entry (id, user and creation time of a stored entry stay).
    // FieldTooLongError, before anything is sent, for a value its column cannot hold; an
    // unreadable entry is refused.
    QCoro::Task<> saveAccount(Account account, bool isNew = false);
    // An editor's result merged (Account::mergeEdits) over the stored entry read with its row
    // locked, and written, in one transaction; the merged entry, or none when it is gone.
    QCoro::Task<std::optional<Account>> saveMerged(Account edited, Account opened,
                                                   const Clock& clock);
    // Clears the entry's list fields (questions, backup codes, door code) whose stored value
    // does not open with this key: a save leaves such a field as it is, so this is the owner's
    // deliberate way to let it go. The names of the columns cleared.
    QCoro::Task<QStringList> clearUnreadableFields(QString id);
    // Every entry of the vault; a row whose secrets do not open comes as an unreadable entry
    // (plain fields only), a row that cannot be read at all is skipped, and a failing query
    // gives an empty list.
    QCoro::Task<QList<Account>> getAllAccounts();
    // The fingerprint of the accounts table: (count, mark).
    struct ChangeMark {
        qint64 count = 0;
        QString mark;
        bool operator==(const ChangeMark&) const = default;
    };
    // What the frequent poll compares, read from the vault's own row and one index dive: the
    // vault's revision (every guarded write and every password change move it) and the entries'
    // latest update time. Writers that bypass Quillbox move it when they add or stamp a row with
    // a later time; only the full change mark sees every other change (a removal among them).
    struct QuickMark {
        qint64 revision = 0;
        QDateTime latest; // invalid for an empty vault
        bool operator==(const QuickMark&) const = default;
    };
    struct AllAccounts {
        QList<std::shared_ptr<Account>> accounts; // each in an object of its own, not shared
        // The mark of exactly the rows read, as getChangeMark would have given it then.
        ChangeMark mark;
        // The quick mark of the rows read, with the revision read just before them (so a write
        // that lands during the read moves it at the next poll).
        QuickMark quick;
    };
    // The same read for a caller that must not mistake a failure for an empty vault (the vault's
    // load, the backup export): a failing query is raised.
    QCoro::Task<AllAccounts> readAllAccounts();
    QCoro::Task<std::optional<Account>> getAccount(QString id);
    // Moves the entry and its sign-in guide to the trash (trashAccount).
    QCoro::Task<> deleteAccount(QString id);
    QCoro::Task<> setFavorite(QString id, bool value);
    QCoro::Task<> setIcon(QString id, std::optional<QString> icon, QDateTime time);
    QCoro::Task<> setCategory(QString id, std::optional<QString> category, QDateTime time);
    QCoro::Task<> setLastCopied(QString id, QDateTime time);
    QCoro::Task<> setItemMeta(QString id, std::optional<ItemMeta> meta, QDateTime time);
    // Entry id → folder (none when the entry has none).
    QCoro::Task<QHash<QString, std::optional<QString>>> getCategories();
    struct StoredMeta {
        bool isDoorCode = false;
        std::optional<ItemMeta> meta;
    };
    QCoro::Task<QHash<QString, StoredMeta>> getItemMetas();
    QCoro::Task<ChangeMark> getChangeMark();
    // The quick mark; like getChangeMark it notices a master password changed elsewhere.
    QCoro::Task<QuickMark> getQuickMark();

    // ---- trash (mysql_service_trash.cpp) ----

    // A deleted entry as the trash keeps it: the row as it was, its sign-in guide (the current
    // text and the one before) and when it was deleted.
    struct TrashedAccount {
        Account account;
        QDateTime deletedAt;
        std::optional<QString> guide;
        std::optional<QString> previousGuide;
    };
    // How long a deleted entry waits in the trash before it is removed for good.
    static constexpr int kTrashDays = 30;
    // Moves the entry's row, as stored, and its sign-in guide to the trash, stamped with the
    // service's clock; false when the vault has no such entry.
    QCoro::Task<bool> trashAccount(QString id);
    // The trash, newest deletion first; a row whose secrets do not open comes as an unreadable
    // entry.
    QCoro::Task<QList<TrashedAccount>> readTrash();
    // Puts the entry back as it was (id, guide and all) and takes it out of the trash; false
    // when it is not in the trash. StateError when the vault holds an entry with that id.
    QCoro::Task<bool> restoreFromTrash(QString id);
    // Removes the entry from the trash for good, with its password history; false when it is
    // not in the trash.
    QCoro::Task<bool> purgeFromTrash(QString id);
    // Removes every entry in the trash for good; how many went.
    QCoro::Task<int> emptyTrash();
    // Removes the entries deleted before `before` for good; how many went.
    QCoro::Task<int> pruneTrash(QDateTime before);

    // ---- password history (mysql_service_history.cpp) ----

    // A password or 2FA setup key an entry had before it was changed.
    struct ReplacedSecret {
        QString accountId;
        QString field; // "password" or "totpSecret"
        QString value; // empty when it does not open with the vault key
        QDateTime replacedAt;
        bool unreadable = false;
        bool operator==(const ReplacedSecret&) const = default;
    };
    // How many replaced values are kept per entry and field.
    static constexpr int kHistoryDepth = 10;
    // The replaced values of one entry (every entry when none), newest first within each entry
    // and field.
    QCoro::Task<QList<ReplacedSecret>> readHistory(std::optional<QString> accountId = {});

    // ---- restoring the backup (mysql_service_restore.cpp) ----

    // What a restore writes, worked out beforehand from the backup and the vault.
    struct RestoreWrite {
        QList<Account> accounts;          // written as they are, with their ids
        QStringList replaced;             // of those, the ids that overwrite a stored entry
        QStringList toTrash;              // stored entries moved to the trash
        QMap<QString, QString> templates; // template rows written
        QStringList dropTemplates;        // template rows removed
        QList<TrashedAccount> trash;      // added unless the vault or its trash has the id
        QList<ReplacedSecret> history;    // added unless already kept
    };
    // Writes it all in one transaction: nothing is changed when any step fails. `progress`,
    // when given, counts the items written so far (read it from any thread). An entry
    // overwritten keeps its replaced password in the history; an entry written comes out of
    // the trash.
    QCoro::Task<> restoreBackup(RestoreWrite write,
                                std::shared_ptr<std::atomic<int>> progress = {});

    // ---- templates and sign-in guides (mysql_service_templates.cpp) ----

    // Template id → data text; no templates table yet gives an empty map.
    QCoro::Task<QMap<QString, QString>> getTemplates();
    QCoro::Task<> saveTemplate(QString id, QString data);
    QCoro::Task<> deleteTemplate(QString id);
    // The decrypted guide, or none (also when it cannot be read).
    QCoro::Task<std::optional<QString>> getLoginGuide(QString accountId);
    // Stores a new guide and keeps the old one as previous.
    QCoro::Task<> saveLoginGuide(QString accountId, QString text);

    // ---- agent activity (mysql_service_activity.cpp) ----

    // Adds records, each encrypted whole with the vault key (the time stays readable, for the
    // order, the retention and `since`) and chained to the record before it: each seals its
    // own time and the previous record's digest, and the chain's head is kept sealed in the
    // vault user's row. The head is read and the records written in one guarded transaction.
    QCoro::Task<> addAgentActivity(QList<AgentActivity> records);
    // Starts a new chain with a record that says so (`chainRestart`), for the owner who read
    // that the chain is broken: the log reads as whole again from there on.
    QCoro::Task<> restartAgentActivityChain();
    // The records, newest first, from `since` on when given, and where their chain breaks
    // (checked over every record read, `since` or not); a row that does not open with this key
    // comes back marked unreadable.
    QCoro::Task<AgentLog> readAgentLog(std::optional<QDateTime> since = {});
    // The records of `readAgentLog`.
    QCoro::Task<QList<AgentActivity>> readAgentActivity(std::optional<QDateTime> since = {});
    // Deletes the records older than `before` (the head's oldest record moves on with them);
    // answers how many went.
    QCoro::Task<int> pruneAgentActivity(QDateTime before);

    // ---- agent policy (mysql_service_policy.cpp) ----

    // The vault's policy: absent (no row) reads as the standard policy, a row that does not
    // open or parse as the strictest one with the row's revision. Needs the user id and key.
    QCoro::Task<StoredPolicy> getPolicy();
    // Seals and writes the policy under the revision the caller read (none: it read no row);
    // the new revision. PolicyConflictException when the row is not at `rev` any more (or, for
    // a first save, when another writer inserted first).
    QCoro::Task<qint64> savePolicy(OpenPolicy policy, std::optional<qint64> rev);
    // The clock of policy revisions and write times; the system clock unless one is given.
    void setClock(const Clock& clock);

signals:
    void reconnectingChanged(bool reconnecting);

private:
    WorkHolds m_workHolds;
    // The tables' columns as the server lists them (a read only), and ensureSchema given that
    // first read already under way: the unlock starts it while the keys are derived.
    QCoro::Task<db::Result> readSchema();
    QCoro::Task<> ensureSchemaFrom(QCoro::Task<db::Result> firstRead);
    // One statement under the verifier check (guardedWrite).
    QCoro::Task<> writeOne(QString sql, QList<QVariant> params);
    // Forgets the vault user and key (on close, reset and a new connect).
    void forgetVault();
    void setReconnecting(bool reconnecting);
    // Opens a new connection in place of one that broke off.
    static QCoro::Task<std::shared_ptr<db::Connection>> reopen(ServerConfig config, Timings timings,
                                                               QPointer<MySQLService> service);
    // Raises StaleKeyError when the stored verifier of `userId` is not `verifier`.
    static void checkVerifier(db::Session& session, int userId, const QString& verifier,
                              bool exclusive = false);
    // Marks the vault as being re-keyed (guarded writes wait while it is), when `verifier` is
    // current and no other change holds the mark.
    static void markRekeying(db::Session& session, int userId, const QString& verifier);
    // After a StaleKeyError of work that began with `verifier`: a change of this process (the
    // session's verifier moved on) refuses the write without locking; otherwise the handler
    // is told. Always raises.
    [[noreturn]] void staleKeyFound(const QString& verifier, std::exception_ptr error);
    // Runs a read on `c` that raises StaleKeyError when the stored verifier is no longer
    // `verifier` (only when there is one); such a failure goes to staleKeyFound.
    QCoro::Task<db::Result> readWatchingTheKey(std::shared_ptr<db::Connection> c,
                                               std::function<db::Result(db::Session&)> work,
                                               std::optional<QString> verifier);

    const Clock* m_clock = &Clock::system();
    ServerSettings& m_settings;
    Timings m_timings;
    std::shared_ptr<db::Connection> m_connection;
    std::optional<int> m_userId;
    std::optional<SecretKey> m_vaultKey;
    // The login verifier the vault key came from (set with the key).
    std::optional<QString> m_verifier;
    std::function<void()> m_staleKeyHandler;
    EncryptionService m_encryption;
    bool m_reconnecting = false;
    std::optional<ServerConnectionException> m_lastConnectFailure;
};

// Raises "Not connected to the database" when the service it watches was destroyed while an
// operation waited: checked after each wait of an operation that goes on using the service.
class ServiceAlive {
public:
    explicit ServiceAlive(const MySQLService* service) : m_service(service) {}
    bool isAlive() const { return !m_service.isNull(); }
    void check() const;

private:
    QPointer<const MySQLService> m_service;
};

template <typename T>
QCoro::Task<T> MySQLService::guardedWrite(std::function<T(db::Session&)> work) {
    std::shared_ptr<db::Connection> c = sharedConnection();
    if (!m_userId || !m_verifier)
        throw StateError(kVaultLocked);
    const int userId = *m_userId;
    const QString verifier = *m_verifier;
    std::function<T(db::Session&)> guarded = [work = std::move(work), userId,
                                              verifier](db::Session& session) {
        checkVerifier(session, userId, verifier);
        return work(session);
    };
    std::exception_ptr stale;
    try {
        co_return co_await c->transaction<T>(std::move(guarded));
    } catch (const StaleKeyError&) {
        stale = std::current_exception();
    }
    staleKeyFound(verifier, stale);
}

// The statements that make the schema, in creation order; exposed for tests.
struct SchemaTable {
    QString name;
    QString createStatement;
};
const QList<SchemaTable>& schemaTables();
struct SchemaColumn {
    QString table;
    QString column;
    QString definition;
};
const QList<SchemaColumn>& schemaMigrations();
// The indexes the schema check adds where they are missing (older vaults have none of them).
struct SchemaIndex {
    QString table;
    QString name;
    QString columns;
};
const QList<SchemaIndex>& schemaIndexes();
// The TIMESTAMP columns with their full definitions; the schema check gives an existing column
// this definition when it updates itself or defaults to a zero date.
const QList<SchemaColumn>& schemaTimestamps();

} // namespace quillbox
