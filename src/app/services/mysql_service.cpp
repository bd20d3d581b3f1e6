#include "services/mysql_service.h"

#include "utils/logging.h"

#include <QFutureWatcher>
#include <QPointer>
#include <QTimer>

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

    QFuture<OpenOutcome> begin() {
        auto future = m_promise.future();
        startNext();
        return future;
    }

private:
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
        if (m_delivered)
            return;
        if (m_failures.size() == m_config.hosts().size()) {
            m_delivered = true;
            m_startTimer.stop();
            m_promise.addResult(OpenOutcome::failed(
                std::make_exception_ptr(ServerConnectionException::worst(m_failures))));
            m_promise.finish();
        } else if (m_failures.size() == m_next) {
            startNext(); // everything started so far has failed: no need to wait
        }
    }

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
    QList<ServerConnectionException> m_failures;
};

QFuture<OpenOutcome> firstReachableHost(const ServerConfig& config, const Timings& timings) {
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
    openInto(promise, std::move(config), timings);
    return future;
}

QCoro::Task<ConnectionPtr> openWithin(ServerConfig config, Timings timings, int limitMs) {
    auto future = openAsFuture(std::move(config), timings);
    const std::optional<OpenOutcome> outcome = co_await awaitWithin(future, limitMs);
    if (!outcome) {
        closeWhenArrives(future);
        throw ServerConnectionException(ServerProblem::unreachable, QString());
    }
    co_return outcome->get();
}

QString definitionList(std::initializer_list<std::pair<const char*, const char*>> columns) {
    QStringList parts;
    for (const auto& [name, definition] : columns)
        parts.append(definition[0] ? QStringLiteral("%1 %2").arg(QLatin1String(name),
                                                                 QLatin1String(definition))
                                   : QLatin1String(name));
    return parts.join(QStringLiteral(", "));
}

} // namespace

// ---- schema --------------------------------------------------------------------------------

const QList<SchemaTable>& schemaTables() {
    static const QList<SchemaTable> tables = [] {
        const auto table = [](const char* name, const QString& body) {
            return SchemaTable{QLatin1String(name),
                               QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (%2)")
                                   .arg(QLatin1String(name), body)};
        };
        return QList<SchemaTable>{
            table("users", definitionList({{"id", "INT AUTO_INCREMENT PRIMARY KEY"},
                                           {"username", "VARCHAR(255) UNIQUE NOT NULL"},
                                           {"password_hash", "TEXT NOT NULL"},
                                           {"salt", "TEXT NOT NULL"},
                                           {"created_at", "TIMESTAMP NOT NULL"}})),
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
                                              {"createdAt", "TIMESTAMP NOT NULL"},
                                              {"updatedAt", "TIMESTAMP NOT NULL"},
                                              {"category", "VARCHAR(255)"},
                                              {"isFavorite", "BOOLEAN DEFAULT FALSE"},
                                              {"lastCopied", "TIMESTAMP NULL"},
                                              {"user_id", "INT REFERENCES users(id)"}})),
            table("login_guides", definitionList({{"account_id", "VARCHAR(255) PRIMARY KEY"},
                                                  {"user_id", "INT NOT NULL"},
                                                  {"guide", "TEXT"},
                                                  {"previous", "TEXT"},
                                                  {"updated_at", "TIMESTAMP NOT NULL"},
                                                  {"updated_by", "VARCHAR(32)"}})),
            table("templates", definitionList({{"id", "VARCHAR(64) NOT NULL"},
                                               {"user_id", "INT NOT NULL"},
                                               {"data", "TEXT NOT NULL"},
                                               {"updated_at", "TIMESTAMP NOT NULL"},
                                               {"PRIMARY KEY (user_id, id)", ""}})),
            table("vault_policy", definitionList({{"user_id", "INT NOT NULL PRIMARY KEY"},
                                                  {"rev", "BIGINT NOT NULL"},
                                                  {"policy", "TEXT NOT NULL"},
                                                  {"updated_at", "TIMESTAMP NOT NULL"}})),
        };
    }();
    return tables;
}

const QList<SchemaColumn>& schemaMigrations() {
    static const QList<SchemaColumn> columns{
        {QStringLiteral("accounts"), QStringLiteral("lastCopied"),
         QStringLiteral("TIMESTAMP NULL AFTER isFavorite")},
        {QStringLiteral("users"), QStringLiteral("vault_crypto_salt"), QStringLiteral("TEXT NULL")},
        {QStringLiteral("accounts"), QStringLiteral("icon"), QStringLiteral("MEDIUMTEXT NULL")},
        {QStringLiteral("accounts"), QStringLiteral("securityQuestions"),
         QStringLiteral("TEXT NULL")},
        {QStringLiteral("accounts"), QStringLiteral("recoveryCodes"), QStringLiteral("TEXT NULL")},
        {QStringLiteral("accounts"), QStringLiteral("doorCode"), QStringLiteral("TEXT NULL")},
        {QStringLiteral("accounts"), QStringLiteral("itemMeta"), QStringLiteral("TEXT NULL")},
    };
    return columns;
}

// ---- the service ---------------------------------------------------------------------------

MySQLService::MySQLService(ServerSettings& settings, Timings timings)
    : m_settings(settings), m_timings(timings) {}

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
    if (!m_connection)
        throw StateError(kNotConnected);
    return m_connection;
}

void MySQLService::checkVerifier(db::Session& session, int userId, const QString& verifier,
                                 bool exclusive) {
    const db::Result result = session.query(
        exclusive
            ? QStringLiteral("SELECT password_hash FROM users WHERE id = ? FOR UPDATE")
            : QStringLiteral("SELECT password_hash FROM users WHERE id = ? LOCK IN SHARE MODE"),
        {userId});
    const QVariant stored = result.isEmpty() ? QVariant() : result.value(0, 0);
    const QString hash = stored.typeId() == QMetaType::QByteArray
                             ? QString::fromUtf8(stored.toByteArray())
                             : stored.toString();
    if (result.isEmpty() || hash != verifier)
        throw StaleKeyError();
}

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
    try {
        if (config.tls()) {
            const db::Result status = co_await connection->execute(
                QStringLiteral("SHOW SESSION STATUS LIKE 'Ssl_cipher'"));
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

QCoro::Task<> MySQLService::testConnection(ServerConfig config, Timings timings) {
    ConnectionPtr connection = co_await openWithin(config, timings, timings.sessionConnectMs);
    try {
        co_await connection->execute(QStringLiteral("SELECT 1"));
    } catch (...) {
        connection->close();
        throw ServerConnectionException::from(std::current_exception());
    }
    connection->close();
}

QCoro::Task<> MySQLService::connect(std::optional<int> timeoutMs) {
    co_await close();
    const std::optional<ServerConfig> config = m_settings.current();
    if (!config)
        throw ServerConnectionException(ServerProblem::notConfigured, QString());
    // (two co_awaits in one conditional expression are miscompiled by g++ 12)
    ConnectionPtr connection;
    if (timeoutMs)
        connection = co_await openWithin(*config, m_timings, *timeoutMs);
    else
        connection = co_await openConnection(*config, m_timings);
    if (m_connection) // another connect finished first; keep the newer one
        m_connection->close();
    m_connection = std::move(connection);
}

QCoro::Task<> MySQLService::close() {
    forgetVault();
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
        if (e.number() == 1146)
            co_return 0;
        throw;
    }
}

QCoro::Task<> MySQLService::ensureSchema() {
    // Held for the whole run: a close while a statement waits must not leave a dangling one.
    const std::shared_ptr<db::Connection> connection = sharedConnection();
    db::Connection& c = *connection;
    const auto readColumns = [&c]() -> QCoro::Task<QHash<QString, QSet<QString>>> {
        const db::Result result = co_await c.execute(
            QStringLiteral("SELECT TABLE_NAME, COLUMN_NAME FROM information_schema.COLUMNS WHERE "
                           "TABLE_SCHEMA = DATABASE()"));
        QHash<QString, QSet<QString>> columns;
        for (qsizetype i = 0; i < result.rows.size(); ++i)
            columns[result.value(i, 0).toString().toLower()].insert(
                result.value(i, 1).toString().toLower());
        co_return columns;
    };
    QHash<QString, QSet<QString>> columns = co_await readColumns();
    bool created = false;
    for (const SchemaTable& table : schemaTables()) {
        if (columns.contains(table.name))
            continue;
        created = true;
        try {
            co_await c.execute(table.createStatement);
        } catch (const Error& e) {
            if (table.name != QStringLiteral("vault_policy"))
                throw;
            qCWarning(lc).noquote()
                << QStringLiteral("Cannot create table %1: %2").arg(table.name, e.toString());
        }
    }
    if (created)
        columns = co_await readColumns();
    for (const SchemaColumn& column : schemaMigrations()) {
        if (columns.value(column.table).contains(column.column.toLower()))
            continue;
        try {
            co_await c.execute(QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 %3")
                                   .arg(column.table, column.column, column.definition));
        } catch (const Error& e) {
            qCWarning(lc).noquote() << QStringLiteral("Cannot add column %1.%2: %3")
                                           .arg(column.table, column.column, e.toString());
        }
    }
}

void MySQLService::forgetVault() {
    m_userId.reset();
    m_verifier.reset();
    m_vaultKey.reset(); // the key wipes itself
}

} // namespace quillbox
