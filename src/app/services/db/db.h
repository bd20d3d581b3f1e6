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
#include <optional>
#include <vector>

// A thin layer over MariaDB Connector/C. Each connection is owned by one worker thread that
// runs its statements one after another; callers on the event loop await the results. The
// worker, its statements and batches and the connection live in db.cpp, transactions in
// transaction.cpp, failures and their owner texts in errors.cpp, rows in results.cpp.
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

// The client errors that mean the connection is gone: "server has gone away" (2006), "lost
// connection during query" (2013) and "lost connection at reading" (2055).
bool isConnectionLost(unsigned number);

// Server errors that mean this host cannot serve now although it answers: a cluster node that
// is not ready or not in the primary component (1047 unknown command, 1180 error during
// commit), a read-only server asked to write (1290). The link counts as lost for writing.
bool isHostUnfit(unsigned number);

// Errors after which the server has undone the whole transaction (1213 deadlock or cluster
// certification conflict) or given up on a lock (1205): the transaction may succeed when run
// again from the start.
bool isConflict(unsigned number);

// The short text an owner reads for a failure of the database or the link: what happened and
// what to do. The server's own text goes to the log only.
QString ownerText(unsigned number);

// A step of a transaction found that the rows it changed are not the ones it meant to change
// (another writer got there first), or the server no longer holds the transaction open. Counts
// as a conflict: the transaction is run again from the start.
class ConflictError : public DbError {
public:
    explicit ConflictError(const QString& detail);
    QString typeName() const override { return QStringLiteral("ConflictError"); }
};

// The data the transaction needs is held by a longer change elsewhere (the whole vault being
// re-keyed by a password change): the transaction waits and runs again, for up to half a
// minute, before its failure passes on.
class BusyError : public ConflictError {
public:
    explicit BusyError(QString ownerText);
    QString typeName() const override { return QStringLiteral("BusyError"); }
    QString toString() const override { return message(); }
};

// The server showed a certificate other than the one pinned for it. Raised before anything of
// the login was sent.
class CertificateChangedError : public DbError {
public:
    CertificateChangedError(QByteArray pinnedSha256, QByteArray seenSha256);
    const QByteArray& pinnedSha256() const { return m_pinned; }
    const QByteArray& seenSha256() const { return m_seen; }
    QString typeName() const override { return QStringLiteral("CertificateChangedError"); }

private:
    QByteArray m_pinned;
    QByteArray m_seen;
};

// The server's certificate does not check out against the CA file (chain, dates or name).
// Raised before anything of the login was sent.
class UntrustedCertificateError : public DbError {
public:
    explicit UntrustedCertificateError(const QString& reason);
    QString typeName() const override { return QStringLiteral("UntrustedCertificateError"); }
};

// The server asked for a plug-in that sends the password itself (mysql_clear_password,
// dialog) over a link whose server is not authenticated: refused, nothing of the password sent.
constexpr unsigned kClearPasswordRefused = 5010; // the library's "plug-in not allowed"

// The connection broke off during a job; says how far the job got, so that it is run again
// only when that cannot apply anything twice.
class ConnectionLostError : public DbError {
public:
    enum class Reached {
        nothing,    // no statement that changes data was sent: safe to run again
        rolledBack, // cut inside a transaction before its commit: the server undoes it
        unknown,    // a change (or a commit) was sent and not confirmed
    };
    ConnectionLostError(unsigned number, Reached reached, const QString& detail);
    Reached reached() const { return m_reached; }
    bool retrySafe() const { return m_reached == Reached::nothing; }
    QString typeName() const override { return QStringLiteral("ConnectionLostError"); }
    // The message alone: it is written to be shown as it stands.
    QString toString() const override { return message(); }

private:
    Reached m_reached;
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

// One row of a result, read where the client library put it; valid only during the call that
// hands it over. Loading a vault reads tens of thousands of rows: reading them this way spares
// a QVariant and a QString per cell.
class Row {
public:
    virtual ~Row() = default;
    virtual const QStringList& columns() const = 0;
    virtual bool isNull(int column) const = 0;
    // A text or binary cell's bytes (UTF-8 for text); empty for null, numbers and times.
    virtual QByteArrayView bytes(int column) const = 0;
    // The cell as a Result holds it.
    virtual QVariant value(int column) const = 0;
    // The column's position (names compare case-insensitively), or -1.
    int columnIndex(const QString& name) const;
};

// A copy of a row that outlives the fetch: the cells' bytes packed in one block, so that rows
// can be read on other threads after the statement has moved on. Its `value` gives every
// non-empty byte cell as text.
class KeptRow final : public Row {
public:
    explicit KeptRow(const Row& row);
    const QStringList& columns() const override { return m_columns; }
    bool isNull(int column) const override;
    QByteArrayView bytes(int column) const override;
    QVariant value(int column) const override;

private:
    struct Cell {
        qsizetype offset = -1; // -1: null; else the start of the cell's bytes in m_data
        qsizetype size = 0;
        QVariant other; // numbers and times
    };
    QStringList m_columns; // shared with the result's other rows
    QByteArray m_data;
    std::vector<Cell> m_cells;
};

struct ConnectOptions {
    QString host;
    int port = 3306;
    QString unixSocket; // used instead of host and port when set
    QString user;
    QString password;
    QString database; // empty: connect without choosing one
    bool tls = false;
    // How a TLS server is authenticated. With a CA file, its certificate chain and its name
    // (the host as given) must check out against that file. Otherwise a certificate pinned
    // earlier (the SHA-256 digest of its DER form, lower-case hex) must be the one it shows;
    // with no pin either, whatever certificate it shows is taken (the first use of a server),
    // and the server is not counted as authenticated.
    QString tlsCaFile;
    QByteArray tlsPinSha256;
    int connectTimeoutSeconds = 30;
    // Each wait for the server's answer (and each send) gives up after this long, so a dead
    // link fails a statement within seconds instead of holding the queue.
    int readWriteTimeoutSeconds = 30;
    // A link idle this long is checked with a ping before the next job, so that a job never
    // starts on a link that died meanwhile (after a sleep, say).
    int idleCheckSeconds = 10;
    // TCP keep-alive: probes after this many idle seconds, a few seconds apart, so the system
    // notices a vanished peer on an idle link by itself.
    int keepAliveIdleSeconds = 10;
    unsigned long maxPacketBytes = 16ul * 1024 * 1024;
    // Whether a read-only server (or a read-only cluster node) is accepted. When not, it fails
    // the connect with 1290 like a host that cannot serve.
    bool acceptReadOnly = true;
};

// What the connected server told about itself.
struct ServerFacts {
    bool readOnly = false;      // read_only is set: writes fail with 1290
    bool clusterNode = false;   // a Galera node (reads wait for the cluster: wsrep_sync_wait)
    quint64 maxPacketBytes = 0; // the smaller of the server's and the client's packet limit
    // TLS links: the SHA-256 digest (lower-case hex) of the certificate the server showed, and
    // whether the server was authenticated by the CA file or a pin given beforehand.
    QByteArray certificateSha256;
    bool serverAuthenticated = false;
};

// Blocking access to the connection, for work that runs on the connection's own thread
// (inside `Connection::run` and `Connection::transaction`).
//
// Inside a transaction, every step is checked: a failure that ends or dooms the transaction
// (a conflict, a lost link, a client error) makes every later step and the commit fail with
// it, so nothing is ever committed after a failed step; a step that succeeds while the server
// no longer holds the transaction open fails as a conflict. A statement the server refused on
// its own (a missing table, a duplicate key) leaves the transaction as it was, and the caller
// that catches it may go on.
class Session {
public:
    virtual ~Session() = default;
    virtual Result query(const QString& sql, const QList<QVariant>& params = {}) = 0;
    // One statement run for each parameter list; stops at the first failure. Bulk executions
    // are split so that each stays below the session's packet limit. Returns the affected rows;
    // an UPDATE counts the rows it matched, changed or not.
    virtual quint64 batch(const QString& sql, const QList<QList<QVariant>>& rows) = 0;
    // Like `batch`, for statements that must each affect exactly one row (the UPDATE of a row
    // read before): any other total raises ConflictError.
    void batchEach(const QString& sql, const QList<QList<QVariant>>& rows);
    // Runs a statement that returns rows and hands each to `visit` as it comes from the server
    // (streamed, no copy of the whole result: `visit` runs nothing on this session); returns
    // how many there were.
    virtual quint64 forEachRow(const QString& sql, const QList<QVariant>& params,
                               const std::function<void(const Row&)>& visit) = 0;
    // Whether the server holds a transaction open on this session (its status flag, read
    // without a round trip).
    virtual bool insideTransaction() const = 0;
};

class Worker;

class Connection : public std::enable_shared_from_this<Connection> {
public:
    ~Connection(); // closes
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Starts connecting on a new worker thread; `ready()` tells how it went.
    static std::shared_ptr<Connection> start(ConnectOptions options);
    QFuture<Outcome<Unit>> ready() const;
    // Known once `ready()` finished well.
    ServerFacts facts() const;

    QCoro::Task<Result> execute(QString sql, QList<QVariant> params = {});
    QCoro::Task<quint64> executeBatch(QString sql, QList<QList<QVariant>> rows);

    // Runs `work` on the connection's thread with blocking access.
    template <typename T> QCoro::Task<T> run(std::function<T(Session&)> work) {
        return perform<T>(std::move(work), false);
    }
    // Like `run`, inside one transaction: committed when `work` returns and every step of it
    // succeeded, rolled back at the first failure (which then passes on). A transaction the
    // server undid (see isConflict) or that met rows changed under it (ConflictError) is run
    // again from the start a few times, after a short random pause, before its failure passes
    // on: `work` must be safe to run again (it may only touch the session and its own copies).
    template <typename T> QCoro::Task<T> transaction(std::function<T(Session&)> work) {
        return perform<T>(std::move(work), true);
    }

    // Reconnection. With a way to reconnect given, a job that finds the link gone (see
    // ConnectionLostError) has a new link opened in its place: one for every job that met the
    // loss, the statements prepared again on the new link as they are used. The job is run
    // once more when nothing of it can have been applied; otherwise its failure passes on.
    // `reconnect` yields an open connection whose link this one takes over.
    using Reconnect = std::function<QCoro::Task<std::shared_ptr<Connection>>()>;
    void setReconnect(Reconnect reconnect);
    // True from a lost link until a new one is open (or the connection is closed).
    bool isReconnecting() const { return m_linkLost && !m_closed; }

    // Closes the connection after the statements already queued; later calls fail.
    void close();
    bool isClosed() const;

private:
    Connection();
    template <typename T> QCoro::Task<T> perform(std::function<T(Session&)> work, bool inTx);
    // Queues `work`; its outcome is put in `slot` before the returned future finishes.
    template <typename T>
    QFuture<void> post(std::function<T(Session&)> work, bool inTransaction,
                       std::shared_ptr<std::optional<Outcome<T>>> slot);
    void enqueue(std::function<void(Session*)> job);
    // The link's generation once it is usable: reconnects first when it was found lost. A
    // failed reconnect raises its failure.
    QCoro::Task<quint64> usableLink();
    // Whether the job's failure is a lost link, and then whether running it again is safe;
    // marks the link of that generation lost and starts reconnecting.
    std::optional<bool> noteFailure(const std::exception_ptr& error, quint64 generation);
    void startReconnect();

    std::shared_ptr<Worker> m_worker;
    QFuture<Outcome<Unit>> m_ready;
    Reconnect m_reconnect;
    quint64 m_generation = 0;
    bool m_linkLost = false;
    bool m_closed = false;
    std::optional<QFuture<Outcome<Unit>>> m_reconnecting;
};

template <typename T>
QCoro::Task<T> Connection::perform(std::function<T(Session&)> work, bool inTx) {
    // The connection stays alive until the job ends, even when its owner lets go of it.
    const std::shared_ptr<Connection> self = shared_from_this();
    for (int attempt = 0;; ++attempt) {
        const quint64 generation = co_await self->usableLink();
        // The outcome comes in a slot of its own and is moved out of it: a large result
        // (every entry of the vault) is never copied on its way to the caller.
        auto slot = std::make_shared<std::optional<Outcome<T>>>();
        const QFuture<void> finished = self->post<T>(work, inTx, slot);
        co_await finished;
        Outcome<T> outcome = std::move(**slot);
        if (outcome.ok())
            co_return std::move(outcome).get();
        const std::optional<bool> retrySafe = self->noteFailure(outcome.error(), generation);
        if (!retrySafe || !*retrySafe || attempt > 0)
            co_return outcome.get(); // raises
    }
}

// Waits until every closed connection's thread has drained its queue and ended, for at most
// `ms`; true when none is left. Programs call it after their event loop, before returning from
// main: a worker still inside the client library while the process tears that library down
// corrupts the heap.
bool waitForClosingConnections(int ms);

// Runs `body` inside one transaction on `session` (the connection's own session): every step
// checked, rolled back at the first failure, committed only inside the same open transaction,
// run again after a conflict (see Connection::transaction).
void runTransaction(Session& session, const std::function<void(Session&)>& body);

template <typename T>
QFuture<void> Connection::post(std::function<T(Session&)> work, bool inTransaction,
                               std::shared_ptr<std::optional<Outcome<T>>> slot) {
    auto promise = std::make_shared<QPromise<void>>();
    auto future = promise->future();
    promise->start();
    enqueue([promise, slot, work = std::move(work), inTransaction](Session* session) {
        *slot = capture<T>([&]() -> T {
            if (!session)
                throw DbError(2006, QStringLiteral("Connection closed"));
            if (!inTransaction)
                return work(*session);
            std::optional<T> value;
            runTransaction(*session, [&](Session& tx) { value.emplace(work(tx)); });
            return std::move(*value);
        });
        promise->finish();
    });
    return future;
}

} // namespace quillbox::db
