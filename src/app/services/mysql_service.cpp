#include "services/mysql_service.h"

#include "services/db/tls_probe.h"
#include "services/kept_rows.h"

#include "utils/logging.h"

#include <QFutureWatcher>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <algorithm>
#include <thread>

namespace quillbox {

namespace {
Q_LOGGING_CATEGORY(lc, "MySQLService")

using ConnectionPtr = std::shared_ptr<db::Connection>;
using OpenOutcome = Outcome<ConnectionPtr>;

// Connects to the first reachable host. Hosts are started in list order, one every
// `hostStaggerMs`, each with `hostAttemptMs` to succeed; the first success wins, and every
// other connection (a loser, or one arriving after its attempt gave up) is closed when it
// arrives. Only this object's own callbacks touch its state; it deletes itself when every
// attempt it started has ended.
class StaggeredConnect : public QObject {
public:
    StaggeredConnect(ServerConfig config, Timings timings)
        : m_config(std::move(config)), m_timings(timings) {
        m_promise.start();
        m_startTimer.setSingleShot(true);
        m_startTimer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_startTimer, &QTimer::timeout, this, [this] { startNext(); });
    }

    // The caller gets only the future. The object is not handed out, because it deletes itself
    // once its attempts have ended.
    QFuture<OpenOutcome> begin() {
        auto future = m_promise.future();
        startNext();
        return future;
    }

private:
    // One host's try, shared by its watcher and its time limit. Whichever comes first sets `ended`
    // and reports the result; the other then reports nothing.
    struct Attempt {
        QString host;
        ConnectionPtr connection;
        bool ended = false; // succeeded, failed or gave up
    };

    void startNext() {
        m_startTimer.stop();
        if (m_delivered || m_next >= m_config.hosts().size())
            return;
        const int index = int(m_next++);
        const QString host = m_config.hosts()[index];
        qCInfo(lc).noquote() << QStringLiteral("Connecting to %1:%2/%3...")
                                    .arg(host)
                                    .arg(m_config.port())
                                    .arg(m_config.database());
        db::ConnectOptions options;
        options.host = host;
        options.port = m_config.port();
        options.user = m_config.user();
        options.password = m_config.password();
        options.database = m_config.database();
        options.tls = m_config.tls();
        options.tlsCaFile = m_config.tlsCaFile();
        options.tlsPinSha256 = m_config.tlsFingerprint().toLatin1();
        // The client's own handshake limit lies just beyond the attempt's, so the attempt's
        // timer decides; without it a silent listener would hang the connect for ever.
        options.connectTimeoutSeconds = (m_timings.hostAttemptMs + 999) / 1000 + 1;
        options.readWriteTimeoutSeconds = m_timings.clientOperationSeconds;

        auto attempt = std::make_shared<Attempt>();
        attempt->host = host;
        attempt->connection = db::Connection::start(options);
        ++m_running;

        auto* watcher = new QFutureWatcher<Outcome<Unit>>(this);
        auto* limit = new QTimer(this);
        limit->setSingleShot(true);
        limit->setTimerType(Qt::PreciseTimer);
        QObject::connect(watcher, &QFutureWatcher<Outcome<Unit>>::finished, this,
                         [this, attempt, watcher, limit] {
                             limit->stop();
                             const Outcome<Unit> outcome = watcher->result();
                             watcher->deleteLater();
                             limit->deleteLater();
                             if (attempt->ended) {
                                 // It gave up earlier; a late connection is closed at once.
                                 attempt->connection->close();
                                 attemptEnded();
                                 return;
                             }
                             attempt->ended = true;
                             if (outcome.ok())
                                 succeeded(attempt);
                             else
                                 failed(attempt, outcome.error());
                             attemptEnded();
                         });
        QObject::connect(limit, &QTimer::timeout, this, [this, attempt] {
            if (attempt->ended)
                return;
            attempt->ended = true;
            attempt->connection->close();
            failed(attempt,
                   std::make_exception_ptr(TimeoutError(
                       QStringLiteral("No answer within %1 ms").arg(m_timings.hostAttemptMs))));
        });
        watcher->setFuture(attempt->connection->ready());
        limit->start(m_timings.hostAttemptMs);
        if (m_next < m_config.hosts().size())
            m_startTimer.start(m_timings.hostStaggerMs);
    }

    void succeeded(const std::shared_ptr<Attempt>& attempt) {
        if (m_delivered) {
            attempt->connection->close();
            return;
        }
        if (attempt->connection->facts().readOnly) {
            // A read-only server serves only when no writable host answers: the first one is
            // kept aside while the other hosts are tried.
            qCInfo(lc).noquote() << QStringLiteral("%1 is read-only; trying the other hosts first")
                                        .arg(attempt->host);
            if (m_readOnly)
                attempt->connection->close();
            else
                m_readOnly = attempt;
            ++m_settled;
            if (!finishIfAllSettled() && m_settled == m_next)
                startNext();
            return;
        }
        if (m_readOnly && m_readOnly != attempt)
            m_readOnly->connection->close();
        m_delivered = true;
        m_startTimer.stop();
        qCInfo(lc).noquote() << QStringLiteral("Connected via %1").arg(attempt->host);
        m_promise.addResult(OpenOutcome::of(attempt->connection));
        m_promise.finish();
    }

    void failed(const std::shared_ptr<Attempt>& attempt, const std::exception_ptr& error) {
        const ServerConnectionException failure = ServerConnectionException::from(error);
        qCWarning(lc).noquote() << QStringLiteral("Cannot connect to %1: %2 (%3)")
                                       .arg(attempt->host, serverProblemName(failure.problem()),
                                            failure.detail());
        attempt->connection->close();
        m_failures.append(failure);
        ++m_settled;
        if (m_delivered)
            return;
        if (!finishIfAllSettled() && m_settled == m_next)
            startNext(); // everything started so far has failed: no need to wait
    }

    // When every host has answered or failed: the read-only one kept aside, else the worst
    // failure.
    bool finishIfAllSettled() {
        if (m_settled < m_config.hosts().size())
            return false;
        m_delivered = true;
        m_startTimer.stop();
        if (m_readOnly) {
            qCWarning(lc).noquote()
                << QStringLiteral("Only %1 answered, and it is read-only").arg(m_readOnly->host);
            m_promise.addResult(OpenOutcome::of(m_readOnly->connection));
        } else {
            m_promise.addResult(OpenOutcome::failed(
                std::make_exception_ptr(ServerConnectionException::worst(m_failures))));
        }
        m_promise.finish();
        return true;
    }

    // Deletes the object once nothing runs and nothing more will start. The deletion has to be
    // deferred, because this is called from the signal of a watcher that is a child of this
    // object.
    void attemptEnded() {
        --m_running;
        if (m_running == 0 && (m_delivered || m_next >= m_config.hosts().size()))
            deleteLater();
    }

    ServerConfig m_config;
    Timings m_timings;
    QPromise<OpenOutcome> m_promise;
    QTimer m_startTimer;
    qsizetype m_next = 0;
    int m_running = 0;
    bool m_delivered = false;
    qsizetype m_settled = 0; // attempts that failed, or answered read-only
    std::shared_ptr<Attempt> m_readOnly;
    QList<ServerConnectionException> m_failures;
};

QFuture<OpenOutcome> firstReachableHost(const ServerConfig& config, const Timings& timings) {
    // With no hosts, no attempt would start and the future would never finish.
    Q_ASSERT(!config.hosts().isEmpty());
    return (new StaggeredConnect(config, timings))->begin();
}

// Closes the connection once it arrives, should it still arrive.
void closeWhenArrives(QFuture<OpenOutcome> future) {
    future.then([](const OpenOutcome& outcome) {
        if (outcome.ok())
            outcome.get()->close();
    });
}

// Opens and hands the outcome to `promise`. A named coroutine: g++ 12 loses by-value
// parameters of an immediately invoked coroutine lambda.
QCoro::Task<> openInto(std::shared_ptr<QPromise<OpenOutcome>> promise, ServerConfig config,
                       Timings timings) {
    OpenOutcome outcome;
    // No exception may leave this coroutine: its task is not awaited, so the error would be lost
    // and the promise would stay unfinished.
    try {
        outcome = OpenOutcome::of(co_await MySQLService::openConnection(config, timings));
    } catch (...) {
        outcome = OpenOutcome::failed(std::current_exception());
    }
    promise->addResult(outcome);
    promise->finish();
}

// The whole of opening as a future, so that callers can put a time limit on it.
QFuture<OpenOutcome> openAsFuture(ServerConfig config, Timings timings) {
    auto promise = std::make_shared<QPromise<OpenOutcome>>();
    promise->start();
    auto future = promise->future();
    // The returned task is not kept. A QCoro coroutine runs on without it, and this one holds its
    // own copies of the promise, the settings and the timings.
    openInto(promise, std::move(config), timings);
    return future;
}

// Puts one limit on the whole of opening: the race between hosts, the encryption check and the
// choice of the database. Running out of time does not cancel the opening. It goes on in the
// background, its connection is closed on arrival, and the caller gets `unreachable`.
QCoro::Task<ConnectionPtr> openWithin(ServerConfig config, Timings timings, int limitMs) {
    auto future = openAsFuture(std::move(config), timings);
    const std::optional<OpenOutcome> outcome = co_await awaitWithin(future, limitMs);
    if (!outcome) {
        closeWhenArrives(future);
        throw ServerConnectionException(ServerProblem::unreachable, QString());
    }
    co_return outcome->get();
}

// The settings with the certificate the connection met pinned, when TLS is on and nothing
// authenticated the server before (its first use).
ServerConfig pinnedOnFirstUse(const ServerConfig& config, const db::Connection& connection) {
    const QByteArray seen = connection.facts().certificateSha256;
    if (!config.tls() || config.tlsAuthenticated() || seen.isEmpty())
        return config;
    return config.withTlsFingerprint(QString::fromLatin1(seen));
}

// Joins name and definition pairs into the body of a CREATE TABLE. A pair with an empty definition
// adds its name alone, which lets a key or index clause stand among the columns: `user_id` with
// `INT NOT NULL`, then a bare `PRIMARY KEY (user_id)`, gives "user_id INT NOT NULL, PRIMARY KEY
// (user_id)".
QString definitionList(std::initializer_list<std::pair<const char*, const char*>> columns) {
    QStringList parts;
    for (const auto& [name, definition] : columns)
        parts.append(definition[0] ? QStringLiteral("%1 %2").arg(QLatin1String(name),
                                                                 QLatin1String(definition))
                                   : QLatin1String(name));
    return parts.join(QStringLiteral(", "));
}

// What the schema check needs to know of one existing column.
struct ColumnFacts {
    bool stampRepair = false; // a TIMESTAMP that updates itself or defaults to a zero date
    bool narrowText = false;  // a text column in a character set other than utf8mb4
};
// Lower-cased table name → lower-cased column name → facts.
using SchemaColumns = QHash<QString, QHash<QString, ColumnFacts>>;

QCoro::Task<db::Result> readColumnRows(ConnectionPtr c) {
    co_return co_await c->execute(
        QStringLiteral("SELECT TABLE_NAME, COLUMN_NAME, EXTRA, COLUMN_DEFAULT, "
                       "CHARACTER_SET_NAME FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = "
                       "DATABASE()"));
}

SchemaColumns schemaColumnsOf(const db::Result& result) {
    SchemaColumns columns;
    for (qsizetype i = 0; i < result.rows.size(); ++i) {
        const QString extra = result.value(i, 2).toString();
        QString fallback = result.value(i, 3).toString();
        fallback.remove(u'\'');
        ColumnFacts facts;
        facts.stampRepair = extra.contains(QStringLiteral("on update"), Qt::CaseInsensitive) ||
                            fallback.startsWith(QStringLiteral("0000-00-00"));
        const QVariant charset = result.value(i, 4);
        facts.narrowText =
            charset.isValid() && !charset.isNull() &&
            charset.toString().compare(QLatin1String("utf8mb4"), Qt::CaseInsensitive) != 0;
        columns[result.value(i, 0).toString().toLower()].insert(
            result.value(i, 1).toString().toLower(), facts);
    }
    return columns;
}

QCoro::Task<SchemaColumns> readSchemaColumns(ConnectionPtr c) {
    const db::Result result = co_await readColumnRows(c);
    co_return schemaColumnsOf(result);
}

} // namespace

// ---- schema --------------------------------------------------------------------------------

namespace {
// Every TIMESTAMP column states its default. Left implicit, the server's
// explicit_defaults_for_timestamp decides: with it off (MySQL 5.7, MariaDB up to 10.9) the
// first such column of a table gets ON UPDATE CURRENT_TIMESTAMP, so a creation time would be
// overwritten by every update, and the next ones get a zero date that strict modes refuse.
constexpr const char* kStampNow = "TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP";
constexpr const char* kStampOrNull = "TIMESTAMP NULL DEFAULT NULL";
// Tables hold any text, whatever the database's default character set: a latin1 or utf8mb3
// database would otherwise refuse (or turn into "?") accents beyond its set, CJK and emoji.
const QString kTableCharset = QStringLiteral("DEFAULT CHARSET=utf8mb4 COLLATE=utf8mb4_unicode_ci");
} // namespace

const QList<SchemaColumn>& schemaTimestamps() {
    static const QList<SchemaColumn> columns{
        {QStringLiteral("users"), QStringLiteral("created_at"), QLatin1String(kStampNow)},
        {QStringLiteral("accounts"), QStringLiteral("createdAt"), QLatin1String(kStampNow)},
        {QStringLiteral("accounts"), QStringLiteral("updatedAt"), QLatin1String(kStampNow)},
        {QStringLiteral("accounts"), QStringLiteral("lastCopied"), QLatin1String(kStampOrNull)},
        {QStringLiteral("login_guides"), QStringLiteral("updated_at"), QLatin1String(kStampNow)},
        {QStringLiteral("templates"), QStringLiteral("updated_at"), QLatin1String(kStampNow)},
        {QStringLiteral("vault_policy"), QStringLiteral("updated_at"), QLatin1String(kStampNow)},
        {QStringLiteral("agent_activity"), QStringLiteral("at"), QLatin1String(kStampNow)},
        {QStringLiteral("users"), QStringLiteral("rekeying_until"), QLatin1String(kStampOrNull)},
        {QStringLiteral("trash"), QStringLiteral("createdAt"), QLatin1String(kStampNow)},
        {QStringLiteral("trash"), QStringLiteral("updatedAt"), QLatin1String(kStampNow)},
        {QStringLiteral("trash"), QStringLiteral("lastCopied"), QLatin1String(kStampOrNull)},
        {QStringLiteral("trash"), QStringLiteral("deleted_at"), QLatin1String(kStampNow)},
        {QStringLiteral("entry_history"), QStringLiteral("replaced_at"),
         QStringLiteral("TIMESTAMP(3) NOT NULL DEFAULT CURRENT_TIMESTAMP(3)")},
    };
    return columns;
}

const QList<SchemaTable>& schemaTables() {
    static const QList<SchemaTable> tables = [] {
        const auto table = [](const char* name, const QString& body) {
            return SchemaTable{QLatin1String(name),
                               QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (%2) %3")
                                   .arg(QLatin1String(name), body, kTableCharset)};
        };
        return QList<SchemaTable>{
            table("users", definitionList({{"id", "INT AUTO_INCREMENT PRIMARY KEY"},
                                           {"username", "VARCHAR(255) UNIQUE NOT NULL"},
                                           {"password_hash", "TEXT NOT NULL"},
                                           {"salt", "TEXT NOT NULL"},
                                           {"created_at", kStampNow}})),
            table("accounts", definitionList({{"id", "VARCHAR(255) PRIMARY KEY"},
                                              {"name", "VARCHAR(255) NOT NULL"},
                                              {"username", "VARCHAR(255)"},
                                              {"email", "VARCHAR(255)"},
                                              {"password", "TEXT"},
                                              {"totpSecret", "TEXT"},
                                              {"issuer", "VARCHAR(255)"},
                                              {"website", "VARCHAR(255)"},
                                              {"notes", "TEXT"},
                                              {"totpDigits", "INT DEFAULT 6"},
                                              {"totpPeriod", "INT DEFAULT 30"},
                                              {"createdAt", kStampNow},
                                              {"updatedAt", kStampNow},
                                              {"category", "VARCHAR(255)"},
                                              {"isFavorite", "BOOLEAN DEFAULT FALSE"},
                                              {"lastCopied", kStampOrNull},
                                              {"user_id", "INT REFERENCES users(id)"}})),
            table("login_guides", definitionList({{"account_id", "VARCHAR(255) PRIMARY KEY"},
                                                  {"user_id", "INT NOT NULL"},
                                                  {"guide", "TEXT"},
                                                  {"previous", "TEXT"},
                                                  {"updated_at", kStampNow},
                                                  {"updated_by", "VARCHAR(32)"}})),
            table("templates", definitionList({{"id", "VARCHAR(64) NOT NULL"},
                                               {"user_id", "INT NOT NULL"},
                                               {"data", "TEXT NOT NULL"},
                                               {"updated_at", kStampNow},
                                               {"PRIMARY KEY (user_id, id)", ""}})),
            table("vault_policy", definitionList({{"user_id", "INT NOT NULL PRIMARY KEY"},
                                                  {"rev", "BIGINT NOT NULL"},
                                                  {"policy", "TEXT NOT NULL"},
                                                  {"updated_at", kStampNow}})),
            table("agent_activity",
                  definitionList({{"id", "BIGINT AUTO_INCREMENT PRIMARY KEY"},
                                  {"user_id", "INT NOT NULL"},
                                  {"at", kStampNow},
                                  {"record", "TEXT NOT NULL"},
                                  {"INDEX agent_activity_user_at (user_id, at)", ""}})),
            keptRows::trashTable(),
            keptRows::historyTable(),
        };
    }();
    return tables;
}

const QList<SchemaColumn>& schemaMigrations() {
    static const QList<SchemaColumn> columns{
        {QStringLiteral("accounts"), QStringLiteral("lastCopied"),
         QStringLiteral("TIMESTAMP NULL DEFAULT NULL AFTER isFavorite")},
        {QStringLiteral("users"), QStringLiteral("vault_crypto_salt"), QStringLiteral("TEXT NULL")},
        {QStringLiteral("accounts"), QStringLiteral("icon"), QStringLiteral("MEDIUMTEXT NULL")},
        {QStringLiteral("accounts"), QStringLiteral("securityQuestions"),
         QStringLiteral("TEXT NULL")},
        {QStringLiteral("accounts"), QStringLiteral("recoveryCodes"), QStringLiteral("TEXT NULL")},
        {QStringLiteral("accounts"), QStringLiteral("doorCode"), QStringLiteral("TEXT NULL")},
        {QStringLiteral("accounts"), QStringLiteral("itemMeta"), QStringLiteral("TEXT NULL")},
        // The vault's write guard and revision: every guarded write and every password change
        // write it, so that two such transactions through two cluster nodes conflict.
        {QStringLiteral("users"), QStringLiteral("revision"),
         QStringLiteral("BIGINT NOT NULL DEFAULT 0")},
        // Set while a password change re-keys the vault: guarded writes wait until it ends
        // (or until the time passed, should that change never end).
        {QStringLiteral("users"), QStringLiteral("rekeying_until"), QLatin1String(kStampOrNull)},
        // The head of the agent activity log's chain, sealed with the vault key.
        {QStringLiteral("users"), QStringLiteral("agent_log_head"), QStringLiteral("TEXT NULL")},
    };
    return columns;
}

const QList<SchemaIndex>& schemaIndexes() {
    static const QList<SchemaIndex> indexes{
        // The quick change poll finds the entries' latest update time here in one dive,
        // without reading a row.
        {QStringLiteral("accounts"), QStringLiteral("accounts_user_updated"),
         QStringLiteral("user_id, updatedAt")},
    };
    return indexes;
}

// ---- the service ---------------------------------------------------------------------------

MySQLService::MySQLService(ServerSettings& settings, Timings timings)
    : m_settings(settings), m_timings(timings) {}

// Gives a service destroyed during a wait the same error as a service without a connection.
void ServiceAlive::check() const {
    if (!m_service)
        throw StateError(kNotConnected);
}

// Signals only a real change, so `close` can pass false each time without needless notices.
void MySQLService::setReconnecting(bool reconnecting) {
    if (m_reconnecting == reconnecting)
        return;
    m_reconnecting = reconnecting;
    emit reconnectingChanged(reconnecting);
}

// Runs as the reconnect callback of a connection, perhaps after the service is gone. It therefore
// works on its own copies of the settings and uses the service only to show the state, testing the
// guarded pointer again after the wait. When reopening fails, the reconnecting state stays on
// until a later reopening succeeds or `close` ends it.
QCoro::Task<std::shared_ptr<db::Connection>>
MySQLService::reopen(ServerConfig config, Timings timings, QPointer<MySQLService> service) {
    if (service)
        service->setReconnecting(true);
    qCInfo(lc) << "The connection to the server broke off; reconnecting";
    try {
        ConnectionPtr connection = co_await openWithin(config, timings, timings.sessionConnectMs);
        if (service)
            service->setReconnecting(false);
        co_return connection;
    } catch (...) {
        const ServerConnectionException failure =
            ServerConnectionException::from(std::current_exception());
        qCWarning(lc).noquote() << QStringLiteral("Cannot reconnect: %1 (%2)")
                                       .arg(serverProblemName(failure.problem()), failure.detail());
        // Whatever the cause, a failed reopening leaves here as a lost connection, with the cause
        // only in its text. 2006 is the MySQL client's code for a server that has gone away.
        throw db::ConnectionLostError(2006, db::ConnectionLostError::Reached::nothing,
                                      QStringLiteral("No connection to the server (%1)")
                                          .arg(serverProblemText(failure.problem())));
    }
}

// Closes the link instead of just letting go of it: a running `ensureSchema` may still share the
// pointer and would keep it open.
MySQLService::~MySQLService() {
    forgetVault();
    if (m_connection)
        m_connection->close();
}

db::Connection& MySQLService::connection() const {
    if (!m_connection)
        throw StateError(kNotConnected);
    return *m_connection;
}

std::shared_ptr<db::Connection> MySQLService::sharedConnection() const {
    // Called only for its check: it throws when there is no connection, so the pointer returned is
    // not null.
    connection();
    return m_connection;
}

void MySQLService::checkVerifier(db::Session& session, int userId, const QString& verifier,
                                 bool exclusive) {
    if (!exclusive) {
        // The guard is a write, not a lock: row locks are not shared between cluster nodes, but
        // a write of the vault's row is certified against the password change's own write of
        // it, so one of the two transactions fails and is run again, and then finds the new
        // verifier. On one server it also holds the row until the commit.
        const db::Result bumped = session.query(
            QStringLiteral("UPDATE users SET revision = revision + 1 WHERE id = ? AND "
                           "CAST(password_hash AS BINARY) = CAST(? AS BINARY) AND "
                           "(rekeying_until IS NULL OR rekeying_until < UTC_TIMESTAMP())"),
            {userId, verifier});
        if (bumped.affectedRows == 1)
            return;
        // Either the key is out of date, or a password change is re-keying the vault right
        // now: then this write waits for its end (and finds the new verifier after it).
        const db::Result row = session.query(
            QStringLiteral("SELECT CAST(password_hash AS BINARY) = CAST(? AS BINARY) FROM users "
                           "WHERE id = ?"),
            {verifier, userId});
        if (!row.isEmpty() && row.value(0, 0).toLongLong() == 1)
            throw db::BusyError(kRekeyingElsewhere);
        throw StaleKeyError();
    }
    const db::Result result = session.query(
        QStringLiteral("SELECT password_hash FROM users WHERE id = ? FOR UPDATE"), {userId});
    const QVariant stored = result.isEmpty() ? QVariant() : result.value(0, 0);
    const QString hash = stored.typeId() == QMetaType::QByteArray
                             ? QString::fromUtf8(stored.toByteArray())
                             : stored.toString();
    if (result.isEmpty() || hash != verifier)
        throw StaleKeyError();
}

void MySQLService::markRekeying(db::Session& session, int userId, const QString& verifier) {
    const db::Result marked = session.query(
        QStringLiteral("UPDATE users SET revision = revision + 1, rekeying_until = "
                       "UTC_TIMESTAMP() + INTERVAL 5 MINUTE WHERE id = ? AND "
                       "CAST(password_hash AS BINARY) = CAST(? AS BINARY) AND (rekeying_until IS "
                       "NULL OR rekeying_until < UTC_TIMESTAMP())"),
        {userId, verifier});
    if (marked.affectedRows == 1)
        return;
    checkVerifier(session, userId, verifier, true); // a changed verifier raises here
    throw db::BusyError(kRekeyingElsewhere);
}

// Does not return normally. If the session now holds another verifier than the refused one, the
// caller is asked to try again and the handler is not told. If it is the same, or the vault has
// been forgotten meanwhile, the handler is told and the original error goes on.
void MySQLService::staleKeyFound(const QString& verifier, std::exception_ptr error) {
    if (m_verifier && *m_verifier != verifier) {
        // This session changed the password while the write waited: its old key is refused,
        // but the session itself holds the new one.
        throw StateError(QStringLiteral(
            "The master password changed while this was being saved; nothing was saved. Try "
            "again."));
    }
    qCWarning(lc) << "The master password was changed elsewhere; this key is out of date";
    if (m_staleKeyHandler)
        m_staleKeyHandler();
    std::rethrow_exception(error);
}

QCoro::Task<std::shared_ptr<db::Connection>> MySQLService::openConnection(ServerConfig config,
                                                                          Timings timings) {
    auto hostFuture = firstReachableHost(config, timings);
    const OpenOutcome reached = co_await hostFuture;
    ConnectionPtr connection = reached.get();
    // An open connection is held from here on, so a failure in either step closes it before the
    // error is passed on.
    try {
        if (config.tls()) {
            const db::Result status = co_await connection->execute(
                QStringLiteral("SHOW SESSION STATUS LIKE 'Ssl_cipher'"));
            // Each status row is a name and a value, so column 1 is the cipher. An empty one means
            // the session is not encrypted, and with TLS set such a connection is refused.
            if (status.isEmpty() || status.value(0, 1).toString().isEmpty())
                throw ServerConnectionException(ServerProblem::noTls, QString());
        }
        co_await connection->execute(QStringLiteral("USE `%1`").arg(config.database()));
    } catch (...) {
        connection->close();
        throw ServerConnectionException::from(std::current_exception());
    }
    co_return connection;
}

QCoro::Task<ServerConfig> MySQLService::testConnection(ServerConfig config, Timings timings) {
    ConnectionPtr connection = co_await openWithin(config, timings, timings.sessionConnectMs);
    try {
        co_await connection->execute(QStringLiteral("SELECT 1"));
    } catch (...) {
        connection->close();
        throw ServerConnectionException::from(std::current_exception());
    }
    const ServerConfig passed = pinnedOnFirstUse(config, *connection);
    connection->close();
    co_return passed;
}

QCoro::Task<QString> MySQLService::serverCertificate(ServerConfig config, Timings timings) {
    const int seconds = (timings.hostAttemptMs + 999) / 1000 + 1;
    // The probe blocks on its socket: it runs on a thread of its own, never on the caller's.
    auto probe = std::make_shared<QPromise<Outcome<QString>>>();
    probe->start();
    auto future = probe->future();
    std::thread([probe, config, seconds] {
        QList<ServerConnectionException> failures;
        for (const QString& host : config.hosts()) {
            try {
                const db::ServerCertificate seen =
                    db::probeServerCertificate(host, config.port(), seconds, config.tlsCaFile());
                probe->addResult(Outcome<QString>::of(QString::fromLatin1(seen.sha256Hex)));
                probe->finish();
                return;
            } catch (...) {
                failures.append(ServerConnectionException::from(std::current_exception()));
            }
        }
        probe->addResult(Outcome<QString>::failed(
            std::make_exception_ptr(ServerConnectionException::worst(failures))));
        probe->finish();
    }).detach();
    const Outcome<QString> outcome = co_await future;
    co_return outcome.get();
}

QCoro::Task<> MySQLService::connect(std::optional<int> timeoutMs) {
    const ServiceAlive alive(this);
    co_await close();
    const std::optional<ServerConfig> config = m_settings.current();
    if (!config)
        throw ServerConnectionException(ServerProblem::notConfigured, QString());
    m_lastConnectFailure.reset();
    // (two co_awaits in one conditional expression are miscompiled by g++ 12)
    ConnectionPtr connection;
    try {
        if (timeoutMs)
            connection = co_await openWithin(*config, m_timings, *timeoutMs);
        else
            connection = co_await openConnection(*config, m_timings);
    } catch (...) {
        if (alive.isAlive())
            m_lastConnectFailure = ServerConnectionException::from(std::current_exception());
        throw;
    }
    if (!alive.isAlive()) {
        connection->close();
        alive.check();
    }
    // The first use of a TLS server pins its certificate: later connections, reconnections
    // included, must meet the same one.
    const ServerConfig used = pinnedOnFirstUse(*config, *connection);
    if (used != *config) {
        qCInfo(lc).noquote() << QStringLiteral("Pinned the server certificate SHA-256 %1")
                                    .arg(ServerConfig::displayFingerprint(used.tlsFingerprint()));
        try {
            co_await m_settings.save(used);
        } catch (...) {
            qCWarning(lc).noquote() << QStringLiteral("Cannot store the pinned certificate: %1")
                                           .arg(errorText(std::current_exception()));
        }
        if (!alive.isAlive()) {
            connection->close();
            alive.check();
        }
    }
    if (m_connection) // another connect finished first; keep the newer one
        m_connection->close();
    // A link that breaks off is opened again with these settings, every host as now.
    connection->setReconnect([config = used, timings = m_timings, self = QPointer(this)] {
        return reopen(config, timings, self);
    });
    m_connection = std::move(connection);
}

QCoro::Task<> MySQLService::close() {
    forgetVault();
    setReconnecting(false);
    // Moved out before closing, so that anything run by the closing already finds the service
    // without a connection.
    ConnectionPtr old = std::move(m_connection);
    m_connection.reset();
    if (old)
        old->close();
    co_return;
}

QCoro::Task<qint64> MySQLService::getAdminUserCount() {
    db::Connection& c = connection();
    try {
        const QString sql = QStringLiteral("SELECT COUNT(*) FROM users WHERE username = ?");
        const QList<QVariant> params{QStringLiteral("admin")};
        const db::Result result = co_await c.execute(sql, params);
        co_return result.value(0, 0).toLongLong();
    } catch (const db::DbError& e) {
        // 1146 is MySQL's error for a table that does not exist. A database without a users table
        // has no admin yet, so the answer is 0; other errors go on to the caller.
        if (e.number() == 1146)
            co_return 0;
        throw;
    }
}

QCoro::Task<db::Result> MySQLService::readSchema() {
    return readColumnRows(sharedConnection());
}

QCoro::Task<> MySQLService::ensureSchema() {
    co_await ensureSchemaFrom(readSchema());
}

QCoro::Task<> MySQLService::ensureSchemaFrom(QCoro::Task<db::Result> firstRead) {
    // The connection itself, not a reference into the service: the service may close it or go
    // away while a statement runs.
    const ConnectionPtr c = sharedConnection();
    const db::Result firstRows = co_await std::move(firstRead);
    SchemaColumns columns = schemaColumnsOf(firstRows);
    bool created = false;
    for (const SchemaTable& table : schemaTables()) {
        if (columns.contains(table.name))
            continue;
        created = true;
        try {
            co_await c->execute(table.createStatement);
        } catch (const Error& e) {
            if (table.name != QStringLiteral("vault_policy"))
                throw;
            qCWarning(lc).noquote()
                << QStringLiteral("Cannot create table %1: %2").arg(table.name, e.toString());
        }
    }
    if (created) {
        auto reread = readSchemaColumns(c);
        columns = co_await std::move(reread);
    }
    // Tables made by earlier versions under explicit_defaults_for_timestamp=OFF: their times
    // get the stated defaults, one ALTER per table for all its columns that need it. This comes
    // before the added columns, since a strict server refuses any ALTER of a table whose
    // definition holds a zero-date default.
    QMap<QString, QStringList> repairs;
    for (const SchemaColumn& column : schemaTimestamps()) {
        if (columns.value(column.table).value(column.column.toLower()).stampRepair)
            repairs[column.table].append(
                QStringLiteral("MODIFY %1 %2").arg(column.column, column.definition));
    }
    for (auto it = repairs.cbegin(); it != repairs.cend(); ++it) {
        qCInfo(lc).noquote() << QStringLiteral("Repairing the time columns of %1").arg(it.key());
        try {
            co_await c->execute(QStringLiteral("ALTER TABLE %1 %2")
                                    .arg(it.key(), it.value().join(QStringLiteral(", "))));
        } catch (const Error& e) {
            qCWarning(lc).noquote() << QStringLiteral("Cannot repair the time columns of %1: %2")
                                           .arg(it.key(), e.toString());
        }
    }
    // Tables of a database whose default set could not hold every text: converted once, with
    // their data, so that nothing typed is ever refused or changed.
    for (const SchemaTable& table : schemaTables()) {
        const QHash<QString, ColumnFacts> facts = columns.value(table.name);
        if (std::none_of(facts.cbegin(), facts.cend(),
                         [](const ColumnFacts& f) { return f.narrowText; }))
            continue;
        qCInfo(lc).noquote() << QStringLiteral("Converting %1 to utf8mb4").arg(table.name);
        co_await c->execute(QStringLiteral("ALTER TABLE %1 CONVERT TO CHARACTER SET utf8mb4 "
                                           "COLLATE utf8mb4_unicode_ci")
                                .arg(table.name));
    }
    for (const SchemaColumn& column : schemaMigrations()) {
        if (columns.value(column.table).contains(column.column.toLower()))
            continue;
        try {
            co_await c->execute(QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 %3")
                                    .arg(column.table, column.column, column.definition));
        } catch (const Error& e) {
            qCWarning(lc).noquote() << QStringLiteral("Cannot add column %1.%2: %3")
                                           .arg(column.table, column.column, e.toString());
        }
    }
    const db::Result present = co_await c->execute(
        QStringLiteral("SELECT DISTINCT LOWER(TABLE_NAME), LOWER(INDEX_NAME) FROM "
                       "information_schema.STATISTICS WHERE TABLE_SCHEMA = DATABASE()"));
    QSet<std::pair<QString, QString>> indexes;
    for (const QList<QVariant>& row : present.rows)
        indexes.insert({row.value(0).toString(), row.value(1).toString()});
    for (const SchemaIndex& index : schemaIndexes()) {
        if (indexes.contains({index.table.toLower(), index.name.toLower()}))
            continue;
        // Built in place: writers go on while a large table gets it.
        try {
            co_await c->execute(QStringLiteral("ALTER TABLE %1 ADD INDEX %2 (%3)")
                                    .arg(index.table, index.name, index.columns));
        } catch (const Error& e) {
            qCWarning(lc).noquote() << QStringLiteral("Cannot add index %1 to %2: %3")
                                           .arg(index.name, index.table, e.toString());
        }
    }
}

// The user, the verifier and the key describe one unlocked vault and are dropped together, so none
// of them outlives the connection they were used with.
void MySQLService::forgetVault() {
    m_userId.reset();
    m_verifier.reset();
    m_vaultKey.reset(); // the key wipes itself
}

} // namespace quillbox
