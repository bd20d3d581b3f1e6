#pragma once

#include "models/errors.h"
#include "utils/async.h"

#include <QCoroTask>
#include <QDateTime>
#include <QFuture>
#include <QStringList>
#include <QVariant>
#include <functional>
#include <memory>

// A thin layer over MariaDB Connector/C. Each connection is owned by one worker thread that
// runs its statements one after another; callers on the event loop await the results.
// Values travel as QVariant: an invalid (null) QVariant is SQL NULL, integers are qint64,
// text is QString, binary values QByteArray, DATETIME/TIMESTAMP values QDateTime in UTC
// (the session's time zone is UTC), doubles double. Values are always bound to "?"
// placeholders; nothing is ever pasted into a statement.
namespace quillbox::db {

// A failure reported by the client library or the server.
class DbError : public Error {
public:
    DbError(unsigned number, QString message, QString sqlState = {});
    unsigned number() const { return m_number; }
    // Client errors (2000-2999, 5000-5999) come from the socket or the library itself.
    bool fromServer() const { return m_fromServer; }
    bool isClientError() const { return !m_fromServer; }
    const QString& sqlState() const { return m_sqlState; }
    QString typeName() const override { return QStringLiteral("DbError"); }
    QString toString() const override;

private:
    unsigned m_number;
    bool m_fromServer;
    QString m_sqlState;
};

// Rows of one statement, readable by position and by column name.
class Result {
public:
    QStringList columns;
    QList<QList<QVariant>> rows;
    quint64 affectedRows = 0;
    quint64 insertId = 0;

    // The column's position (names compare case-insensitively), or -1.
    int columnIndex(const QString& name) const;
    QVariant value(qsizetype row, int column) const;
    QVariant value(qsizetype row, const QString& column) const;
    bool isEmpty() const { return rows.isEmpty(); }
};

struct ConnectOptions {
    QString host;
    int port = 3306;
    QString unixSocket; // used instead of host and port when set
    QString user;
    QString password;
    QString database; // empty: connect without choosing one
    bool tls = false;
    int connectTimeoutSeconds = 30;
    int readWriteTimeoutSeconds = 30;
    unsigned long maxPacketBytes = 16ul * 1024 * 1024;
};

// Blocking access to the connection, for work that runs on the connection's own thread
// (inside `Connection::run` and `Connection::transaction`).
class Session {
public:
    virtual ~Session() = default;
    virtual Result query(const QString& sql, const QList<QVariant>& params = {}) = 0;
    // One statement run for each parameter list; stops at the first failure.
    virtual quint64 batch(const QString& sql, const QList<QList<QVariant>>& rows) = 0;
};

class Worker;

class Connection {
public:
    ~Connection(); // closes
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Starts connecting on a new worker thread; `ready()` tells how it went.
    static std::shared_ptr<Connection> start(ConnectOptions options);
    QFuture<Outcome<Unit>> ready() const;

    QCoro::Task<Result> execute(QString sql, QList<QVariant> params = {});
    QCoro::Task<quint64> executeBatch(QString sql, QList<QList<QVariant>> rows);

    // Runs `work` on the connection's thread with blocking access.
    template <typename T> QCoro::Task<T> run(std::function<T(Session&)> work) {
        auto future = post<T>(std::move(work), false);
        const Outcome<T> outcome = co_await future;
        co_return outcome.get();
    }
    // Like `run`, inside one transaction: committed when `work` returns, rolled back when it
    // raises (the failure then passes on).
    template <typename T> QCoro::Task<T> transaction(std::function<T(Session&)> work) {
        auto future = post<T>(std::move(work), true);
        const Outcome<T> outcome = co_await future;
        co_return outcome.get();
    }

    // Closes the connection after the statements already queued; later calls fail.
    void close();
    bool isClosed() const;

private:
    Connection();
    template <typename T>
    QFuture<Outcome<T>> post(std::function<T(Session&)> work, bool inTransaction);
    void enqueue(std::function<void(Session*)> job);

    std::shared_ptr<Worker> m_worker;
    QFuture<Outcome<Unit>> m_ready;
};

// Waits until every closed connection's thread has drained its queue and ended, for at most
// `ms`; true when none is left. Programs call it after their event loop, before returning from
// main: a worker still inside the client library while the process tears that library down
// corrupts the heap.
bool waitForClosingConnections(int ms);

template <typename T>
QFuture<Outcome<T>> Connection::post(std::function<T(Session&)> work, bool inTransaction) {
    auto promise = std::make_shared<QPromise<Outcome<T>>>();
    auto future = promise->future();
    promise->start();
    enqueue([promise, work = std::move(work), inTransaction](Session* session) {
        Outcome<T> outcome = capture<T>([&]() -> T {
            if (!session)
                throw DbError(2006, QStringLiteral("Connection closed"));
            if (!inTransaction)
                return work(*session);
            session->query(QStringLiteral("START TRANSACTION"));
            try {
                if constexpr (std::is_same_v<T, Unit>) {
                    work(*session);
                    session->query(QStringLiteral("COMMIT"));
                    return Unit{};
                } else {
                    T value = work(*session);
                    session->query(QStringLiteral("COMMIT"));
                    return value;
                }
            } catch (...) {
                try {
                    session->query(QStringLiteral("ROLLBACK"));
                } catch (...) {
                }
                throw;
            }
        });
        promise->addResult(std::move(outcome));
        promise->finish();
    });
    return future;
}

} // namespace quillbox::db
