#include "services/db/db.h"

#include "services/db/tls_probe.h"

#include <QHash>
#include <QLoggingCategory>
#include <QRandomGenerator>
#include <QScopeGuard>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <mysql.h>
#include <openssl/crypto.h>
#include <optional>
#include <thread>

#ifdef Q_OS_UNIX
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#endif

namespace quillbox::db {

namespace {

Q_LOGGING_CATEGORY(lc, "Database")

// The worker threads on their way out: closed connections draining their queue, and the
// threads that fail jobs posted after the close. Never destroyed: detached threads may still
// use it while the process exits.
struct ThreadCount {
    std::mutex mutex;
    std::condition_variable ended;
    int running = 0;
};

ThreadCount& threads() {
    static auto* count = new ThreadCount();
    return *count;
}

void threadStarted() {
    std::lock_guard lock(threads().mutex);
    ++threads().running;
}

void threadEnded() {
    ThreadCount& t = threads();
    std::lock_guard lock(t.mutex);
    if (--t.running == 0)
        t.ended.notify_all();
}

} // namespace

bool waitForClosingConnections(int ms) {
    ThreadCount& t = threads();
    std::unique_lock lock(t.mutex);
    return t.ended.wait_for(lock, std::chrono::milliseconds(ms), [&] { return t.running == 0; });
}

// ---- value conversion ------------------------------------------------------------------

namespace {

bool isBinary(const MYSQL_FIELD& field) {
    return field.charsetnr == 63 &&
           (field.type == MYSQL_TYPE_BLOB || field.type == MYSQL_TYPE_TINY_BLOB ||
            field.type == MYSQL_TYPE_MEDIUM_BLOB || field.type == MYSQL_TYPE_LONG_BLOB ||
            field.type == MYSQL_TYPE_STRING || field.type == MYSQL_TYPE_VAR_STRING ||
            field.type == MYSQL_TYPE_VARCHAR || field.type == MYSQL_TYPE_GEOMETRY);
}

enum class Kind { Integer, Real, DateTime, Text, Bytes };

Kind kindOf(const MYSQL_FIELD& field) {
    switch (field.type) {
    case MYSQL_TYPE_TINY:
    case MYSQL_TYPE_SHORT:
    case MYSQL_TYPE_LONG:
    case MYSQL_TYPE_INT24:
    case MYSQL_TYPE_LONGLONG:
    case MYSQL_TYPE_YEAR:
        return Kind::Integer;
    case MYSQL_TYPE_FLOAT:
    case MYSQL_TYPE_DOUBLE:
        return Kind::Real;
    case MYSQL_TYPE_TIMESTAMP:
    case MYSQL_TYPE_DATETIME:
    case MYSQL_TYPE_DATE:
        return Kind::DateTime;
    default:
        return isBinary(field) ? Kind::Bytes : Kind::Text;
    }
}

QDateTime fromMysqlTime(const MYSQL_TIME& t) {
    if (t.year == 0 && t.month == 0 && t.day == 0)
        return {};
    return QDateTime(QDate(int(t.year), int(t.month), int(t.day)),
                     QTime(int(t.hour), int(t.minute), int(t.second), int(t.second_part / 1000)),
                     Qt::UTC);
}

QVariant fromText(const MYSQL_FIELD& field, const char* data, unsigned long length) {
    if (!data)
        return {};
    switch (kindOf(field)) {
    case Kind::Integer:
        if (field.flags & UNSIGNED_FLAG)
            return QVariant::fromValue(qint64(std::strtoull(data, nullptr, 10)));
        return QVariant::fromValue(qint64(std::strtoll(data, nullptr, 10)));
    case Kind::Real:
        return std::strtod(data, nullptr);
    case Kind::DateTime: {
        const QString text = QString::fromLatin1(data, qsizetype(length));
        QDateTime at = QDateTime::fromString(text.left(19), QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        if (!at.isValid())
            at = QDateTime(QDate::fromString(text.left(10), Qt::ISODate), QTime(0, 0));
        if (!at.isValid())
            return {};
        at.setTimeSpec(Qt::UTC);
        if (text.size() > 20)
            at = at.addMSecs(qint64(text.mid(20, 3).leftJustified(3, u'0').toInt()));
        return at;
    }
    case Kind::Bytes:
        return QByteArray(data, qsizetype(length));
    case Kind::Text:
        return QString::fromUtf8(data, qsizetype(length));
    }
    return {};
}

// ---- parameter binding -----------------------------------------------------------------

// How a non-null parameter value is sent.
Kind paramKind(const QVariant& v) {
    switch (v.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::Long:
        return Kind::Integer;
    case QMetaType::Double:
    case QMetaType::Float:
        return Kind::Real;
    case QMetaType::QDateTime:
        return Kind::DateTime;
    case QMetaType::QByteArray:
        return Kind::Bytes;
    default:
        return Kind::Text;
    }
}

MYSQL_TIME toMysqlTime(const QDateTime& value) {
    const QDateTime at = value.toUTC();
    MYSQL_TIME t;
    std::memset(&t, 0, sizeof t);
    t.year = unsigned(at.date().year());
    t.month = unsigned(at.date().month());
    t.day = unsigned(at.date().day());
    t.hour = unsigned(at.time().hour());
    t.minute = unsigned(at.time().minute());
    t.second = unsigned(at.time().second());
    t.second_part = (unsigned long)(at.time().msec()) * 1000;
    t.time_type = MYSQL_TIMESTAMP_DATETIME;
    return t;
}

struct BoundParams {
    std::vector<MYSQL_BIND> binds;
    std::vector<QByteArray> bytes;
    std::vector<long long> ints;
    std::vector<double> reals;
    std::vector<MYSQL_TIME> times;
    std::vector<my_bool> nulls;
    std::vector<unsigned long> lengths;

    explicit BoundParams(const QList<QVariant>& params) {
        const size_t n = size_t(params.size());
        binds.assign(n, MYSQL_BIND{});
        bytes.resize(n);
        ints.resize(n);
        reals.resize(n);
        times.resize(n);
        nulls.assign(n, 0);
        lengths.assign(n, 0);
        for (size_t i = 0; i < n; ++i) {
            const QVariant& v = params[qsizetype(i)];
            MYSQL_BIND& b = binds[i];
            if (!v.isValid() || v.isNull()) {
                b.buffer_type = MYSQL_TYPE_NULL;
                nulls[i] = 1;
                b.is_null = &nulls[i];
                continue;
            }
            switch (v.typeId()) {
            case QMetaType::Bool:
            case QMetaType::Int:
            case QMetaType::LongLong:
            case QMetaType::UInt:
            case QMetaType::ULongLong:
            case QMetaType::Long:
                ints[i] = v.toLongLong();
                b.buffer_type = MYSQL_TYPE_LONGLONG;
                b.buffer = &ints[i];
                break;
            case QMetaType::Double:
            case QMetaType::Float:
                reals[i] = v.toDouble();
                b.buffer_type = MYSQL_TYPE_DOUBLE;
                b.buffer = &reals[i];
                break;
            case QMetaType::QDateTime: {
                const QDateTime at = v.toDateTime().toUTC();
                MYSQL_TIME& t = times[i];
                std::memset(&t, 0, sizeof t);
                t.year = unsigned(at.date().year());
                t.month = unsigned(at.date().month());
                t.day = unsigned(at.date().day());
                t.hour = unsigned(at.time().hour());
                t.minute = unsigned(at.time().minute());
                t.second = unsigned(at.time().second());
                t.second_part = (unsigned long)(at.time().msec()) * 1000;
                t.time_type = MYSQL_TIMESTAMP_DATETIME;
                b.buffer_type = MYSQL_TYPE_DATETIME;
                b.buffer = &t;
                break;
            }
            case QMetaType::QByteArray:
                bytes[i] = v.toByteArray();
                b.buffer_type = MYSQL_TYPE_BLOB;
                b.buffer = bytes[i].data();
                lengths[i] = (unsigned long)bytes[i].size();
                b.buffer_length = lengths[i];
                b.length = &lengths[i];
                break;
            default:
                bytes[i] = v.toString().toUtf8();
                b.buffer_type = MYSQL_TYPE_STRING;
                b.buffer = bytes[i].data();
                lengths[i] = (unsigned long)bytes[i].size();
                b.buffer_length = lengths[i];
                b.length = &lengths[i];
                break;
            }
        }
    }
};

// ---- the worker ------------------------------------------------------------------------

// How a result comes from the server: stored whole on the client first (the connection is free
// again before the first row is seen), or streamed, one row at a time as the caller takes them
// (no copy of the whole result is made; nothing else may run on the connection meanwhile).
enum class Fetch { stored, streamed };

// The result buffers of an executed statement, bound once; each fetch fills them in place.
class BoundRow final : public Row {
public:
    // A stored result sizes each cell's buffer to the column's longest value; a streamed one
    // grows a buffer when a longer value comes. Frees `meta`.
    BoundRow(MYSQL* mysql, MYSQL_STMT* stmt, MYSQL_RES* meta, Fetch fetch)
        : m_mysql(mysql), m_stmt(stmt) {
        const auto freeMeta = qScopeGuard([meta] { mysql_free_result(meta); });
        if (fetch == Fetch::stored && mysql_stmt_store_result(stmt) != 0)
            throw failure();
        const unsigned n = mysql_num_fields(meta);
        MYSQL_FIELD* fields = mysql_fetch_fields(meta);
        m_binds.assign(n, MYSQL_BIND{});
        m_kinds.resize(n);
        m_buffers.resize(n);
        m_ints.resize(n);
        m_reals.resize(n);
        m_times.resize(n);
        m_nulls.resize(n);
        m_lengths.resize(n);
        for (unsigned i = 0; i < n; ++i) {
            m_columns.append(QString::fromUtf8(fields[i].name));
            m_kinds[i] = kindOf(fields[i]);
            MYSQL_BIND& b = m_binds[i];
            b.is_null = &m_nulls[i];
            b.length = &m_lengths[i];
            switch (m_kinds[i]) {
            case Kind::Integer:
                b.buffer_type = MYSQL_TYPE_LONGLONG;
                b.buffer = &m_ints[i];
                b.is_unsigned = (fields[i].flags & UNSIGNED_FLAG) ? 1 : 0;
                break;
            case Kind::Real:
                b.buffer_type = MYSQL_TYPE_DOUBLE;
                b.buffer = &m_reals[i];
                break;
            case Kind::DateTime:
                b.buffer_type = MYSQL_TYPE_DATETIME;
                b.buffer = &m_times[i];
                break;
            case Kind::Text:
            case Kind::Bytes:
                m_buffers[i].resize(fetch == Fetch::stored ? qsizetype(std::max<unsigned long>(
                                                                 fields[i].max_length, 1))
                                                           : kStreamedCellBytes);
                b.buffer_type = MYSQL_TYPE_BLOB;
                b.buffer = m_buffers[i].data();
                b.buffer_length = (unsigned long)m_buffers[i].size();
                break;
            }
        }
        if (mysql_stmt_bind_result(stmt, m_binds.data()) != 0) {
            DbError error = failure();
            mysql_stmt_free_result(stmt);
            throw error;
        }
    }
    ~BoundRow() override { mysql_stmt_free_result(m_stmt); }
    BoundRow(const BoundRow&) = delete;
    BoundRow& operator=(const BoundRow&) = delete;

    quint64 fetchAll(const std::function<void(const Row&)>& visit) {
        quint64 count = 0;
        for (;;) {
            const int rc = mysql_stmt_fetch(m_stmt);
            if (rc == MYSQL_NO_DATA)
                return count;
            if (rc == 1)
                throw failure();
            if (rc == MYSQL_DATA_TRUNCATED)
                fetchLongerCells();
            ++count;
            visit(*this);
        }
    }

    const QStringList& columns() const override { return m_columns; }
    bool isNull(int column) const override { return m_nulls[size_t(column)]; }
    QByteArrayView bytes(int column) const override {
        const size_t i = size_t(column);
        if (m_nulls[i] || (m_kinds[i] != Kind::Text && m_kinds[i] != Kind::Bytes))
            return {};
        return QByteArrayView(m_buffers[i].constData(), qsizetype(std::min<unsigned long>(
                                                            m_lengths[i], m_buffers[i].size())));
    }
    QVariant value(int column) const override {
        const size_t i = size_t(column);
        if (m_nulls[i])
            return {};
        switch (m_kinds[i]) {
        case Kind::Integer:
            return QVariant::fromValue(qint64(m_ints[i]));
        case Kind::Real:
            return m_reals[i];
        case Kind::DateTime: {
            const QDateTime at = fromMysqlTime(m_times[i]);
            return at.isValid() ? QVariant(at) : QVariant();
        }
        case Kind::Text:
            return QString::fromUtf8(bytes(column));
        case Kind::Bytes:
            return bytes(column).toByteArray();
        }
        return {};
    }

private:
    static constexpr qsizetype kStreamedCellBytes = 4096;

    DbError failure() const {
        // An error that comes while rows stream in (a failing function in a column, a dropped
        // link) is left on the connection, not on the statement.
        if (mysql_stmt_errno(m_stmt) == 0 && mysql_errno(m_mysql) != 0)
            return DbError(mysql_errno(m_mysql), QString::fromUtf8(mysql_error(m_mysql)),
                           QString::fromLatin1(mysql_sqlstate(m_mysql)));
        return DbError(mysql_stmt_errno(m_stmt), QString::fromUtf8(mysql_stmt_error(m_stmt)),
                       QString::fromLatin1(mysql_stmt_sqlstate(m_stmt)));
    }

    // A streamed row with a cell longer than its buffer: the buffer grows, the cell is fetched
    // again whole, and the larger buffers are bound for the rows after.
    void fetchLongerCells() {
        bool grown = false;
        for (size_t i = 0; i < m_binds.size(); ++i) {
            if (m_nulls[i] || (m_kinds[i] != Kind::Text && m_kinds[i] != Kind::Bytes) ||
                m_lengths[i] <= (unsigned long)m_buffers[i].size())
                continue;
            m_buffers[i].resize(qsizetype(m_lengths[i]));
            MYSQL_BIND& b = m_binds[i];
            b.buffer = m_buffers[i].data();
            b.buffer_length = (unsigned long)m_buffers[i].size();
            if (mysql_stmt_fetch_column(m_stmt, &b, unsigned(i), 0) != 0)
                throw failure();
            grown = true;
        }
        if (grown && mysql_stmt_bind_result(m_stmt, m_binds.data()) != 0)
            throw failure();
    }

    MYSQL* m_mysql;
    MYSQL_STMT* m_stmt;
    QStringList m_columns;
    std::vector<MYSQL_BIND> m_binds;
    std::vector<Kind> m_kinds;
    std::vector<QByteArray> m_buffers;
    std::vector<long long> m_ints;
    std::vector<double> m_reals;
    std::vector<MYSQL_TIME> m_times;
    std::vector<my_bool> m_nulls;
    std::vector<unsigned long> m_lengths;
};

} // namespace

class Worker final : public Session {
public:
    explicit Worker(ConnectOptions options) : m_options(std::move(options)) {}
    ~Worker() override { disconnect(); }

    void connect() {
        m_mysql = mysql_init(nullptr);
        if (!m_mysql)
            throw DbError(2008, QStringLiteral("Out of memory"));
        const unsigned int connectTimeout = unsigned(m_options.connectTimeoutSeconds);
        const unsigned int rwTimeout = unsigned(m_options.readWriteTimeoutSeconds);
        mysql_optionsv(m_mysql, MYSQL_OPT_CONNECT_TIMEOUT, &connectTimeout);
        mysql_optionsv(m_mysql, MYSQL_OPT_READ_TIMEOUT, &rwTimeout);
        mysql_optionsv(m_mysql, MYSQL_OPT_WRITE_TIMEOUT, &rwTimeout);
        mysql_optionsv(m_mysql, MYSQL_OPT_MAX_ALLOWED_PACKET, &m_options.maxPacketBytes);
        mysql_optionsv(m_mysql, MYSQL_SET_CHARSET_NAME, "utf8mb4");
        const my_bool no = 0;
        mysql_optionsv(m_mysql, MYSQL_OPT_SSL_VERIFY_SERVER_CERT, &no);
        const bool viaSocket = !m_options.unixSocket.isEmpty();
        // A local socket is not encrypted by the library; TLS applies to network links.
        const bool encrypted = m_options.tls && !viaSocket;
        // Whether the server was authenticated before anything of the login is sent: by the CA
        // file, or by a pin given beforehand. Only then may a plug-in send the password itself.
        bool authenticated = false;
        QByteArray libraryPin;
        if (encrypted) {
            // The library's "enforce" goes on in plain text when the server offers no TLS, and
            // sends the login before any check could run. So the probe reads the certificate
            // first (refusing a server without TLS, and checking the chain and name against a
            // CA file when there is one), the certificate is compared with the pinned one, and
            // the library's own handshake is pinned to that same certificate: it refuses
            // before the login when the server then shows another one, or no TLS. This
            // library takes SHA-1 pins only; the SHA-1 is of the certificate whose SHA-256
            // was checked.
            const ServerCertificate seen =
                probeServerCertificate(m_options.host, m_options.port,
                                       m_options.connectTimeoutSeconds, m_options.tlsCaFile);
            const QByteArray pinned = m_options.tlsPinSha256.toLower();
            if (!pinned.isEmpty() && pinned != seen.sha256Hex)
                throw CertificateChangedError(pinned, seen.sha256Hex);
            authenticated = !m_options.tlsCaFile.isEmpty() || !pinned.isEmpty();
            m_seenCertificate = seen.sha256Hex;
            m_serverAuthenticated = authenticated;
            libraryPin = seen.sha1Hex;
            const my_bool yes = 1;
            mysql_optionsv(m_mysql, MYSQL_OPT_SSL_ENFORCE, &yes);
            mysql_optionsv(m_mysql, MARIADB_OPT_TLS_PEER_FP, libraryPin.constData());
        }
        // Plug-ins that send the password itself are allowed only to an authenticated server.
        mysql_optionsv(m_mysql, MARIADB_OPT_RESTRICTED_AUTH,
                       authenticated ? "mysql_native_password,client_ed25519,caching_sha2_password,"
                                       "sha256_password,mysql_clear_password,dialog"
                                     : "mysql_native_password,client_ed25519,caching_sha2_password,"
                                       "sha256_password");
        const QByteArray host = m_options.host.toUtf8();
        const QByteArray user = m_options.user.toUtf8();
        const QByteArray password = m_options.password.toUtf8();
        const QByteArray database = m_options.database.toUtf8();
        const QByteArray socket = m_options.unixSocket.toUtf8();
        if (!mysql_real_connect(
                m_mysql, viaSocket ? "localhost" : host.constData(), user.constData(),
                password.constData(), database.isEmpty() ? nullptr : database.constData(),
                viaSocket ? 0 : unsigned(m_options.port), viaSocket ? socket.constData() : nullptr,
                CLIENT_MULTI_RESULTS | CLIENT_FOUND_ROWS)) {
            DbError error = lastError();
            disconnect();
            if (error.number() == kClearPasswordRefused)
                throw DbError(kClearPasswordRefused,
                              QStringLiteral("The server asks for the password in clear; it is "
                                             "sent only to a server authenticated by a CA file "
                                             "or a certificate pinned before (%1)")
                                  .arg(error.message()));
            throw error;
        }
        if (encrypted && !mysql_get_ssl_cipher(m_mysql)) {
            disconnect();
            throw DbError(2026, QStringLiteral("TLS/SSL error: the link is not encrypted"));
        }
        if (!viaSocket)
            keepAlive();
        // Times written by the app are UTC; the session reads and writes TIMESTAMPs in UTC. A
        // strict mode makes the server refuse a value it would otherwise change in silence (text
        // it cannot hold, a value too long) on every server, whatever its own setting.
        query(QStringLiteral("SET time_zone = '+00:00', sql_mode = 'STRICT_ALL_TABLES,"
                             "ERROR_FOR_DIVISION_BY_ZERO,NO_ENGINE_SUBSTITUTION'"),
              {});
        try {
            learnServer();
        } catch (...) {
            disconnect();
            throw;
        }
        m_lastUse = std::chrono::steady_clock::now();
    }

    // What the server is: its packet limit, whether it is read-only, whether it is a cluster
    // node and then whether that node can serve. A node outside the primary component, or one
    // still joining, answers the handshake but refuses the vault's statements: it fails the
    // connect like an unreachable host (1047), so the next host is tried.
    void learnServer() {
        ServerFacts facts;
        facts.certificateSha256 = m_seenCertificate;
        facts.serverAuthenticated = m_serverAuthenticated;
        const Result limits =
            query(QStringLiteral("SELECT @@max_allowed_packet, @@global.read_only"), {});
        const quint64 serverPacket = quint64(limits.value(0, 0).toLongLong());
        facts.maxPacketBytes =
            std::min<quint64>(serverPacket ? serverPacket : 1024 * 1024, m_options.maxPacketBytes);
        facts.readOnly = limits.value(0, 1).toLongLong() != 0;
        bool cluster = false;
        try {
            cluster = query(QStringLiteral("SELECT @@wsrep_on"), {}).value(0, 0).toLongLong() != 0;
        } catch (const DbError& e) {
            if (e.number() != 1193) // not a MariaDB server: no such variable
                throw;
        }
        facts.clusterNode = cluster;
        if (cluster) {
            const Result status =
                query(QStringLiteral("SHOW GLOBAL STATUS WHERE Variable_name IN ('wsrep_ready', "
                                     "'wsrep_cluster_status', 'wsrep_local_state_comment')"),
                      {});
            QHash<QString, QString> values;
            for (qsizetype i = 0; i < status.rows.size(); ++i)
                values.insert(status.value(i, 0).toString().toLower(),
                              status.value(i, 1).toString());
            const QString state = values.value(QStringLiteral("wsrep_local_state_comment"));
            if (values.value(QStringLiteral("wsrep_ready"))
                        .compare(QLatin1String("ON"), Qt::CaseInsensitive) != 0 ||
                values.value(QStringLiteral("wsrep_cluster_status")) != QLatin1String("Primary"))
                throw DbError(1047, QStringLiteral("The cluster node is not ready (%1)")
                                        .arg(state.isEmpty() ? QStringLiteral("unknown") : state));
            // A read waits until this node has applied what the cluster committed before it, so
            // a change saved through another node is seen here at once.
            query(QStringLiteral("SET SESSION wsrep_sync_wait = 1"), {});
        }
        {
            std::lock_guard lock(m_mutex);
            m_facts = facts;
        }
        if (facts.readOnly && !m_options.acceptReadOnly)
            throw DbError(1290, QStringLiteral("The server is read-only"));
    }

public:
    ServerFacts facts() const {
        std::lock_guard lock(m_mutex);
        return m_facts;
    }

    bool insideTransaction() const override {
        if (!m_mysql)
            return false;
        unsigned int status = 0;
        mariadb_get_infov(m_mysql, MARIADB_CONNECTION_SERVER_STATUS, &status);
        return (status & SERVER_STATUS_IN_TRANS) != 0;
    }

    // Before each job: forget what the last one sent, and make sure the link still stands.
    // A link that was idle for a while, or whose socket has something to read although no
    // answer is due (the server closed it, or said why it will), is pinged; a failed ping
    // marks it lost before the job sent anything.
    void beginJob() {
        m_progress = Progress{};
        if (!m_mysql || m_lost)
            return;
        const auto now = std::chrono::steady_clock::now();
        bool check = now - m_lastUse >= std::chrono::seconds(m_options.idleCheckSeconds);
#ifdef Q_OS_UNIX
        if (!check) {
            pollfd p{};
            p.fd = int(mysql_get_socket(m_mysql));
            p.events = POLLIN;
            check = p.fd >= 0 && ::poll(&p, 1, 0) > 0;
        }
#endif
        if (check && mysql_ping(m_mysql) != 0)
            m_lost = true;
        m_lastUse = now;
    }

    void endJob() {
        m_lastUse = std::chrono::steady_clock::now();
    }

    void keepAlive() {
#ifdef Q_OS_UNIX
        const int fd = int(mysql_get_socket(m_mysql));
        if (fd < 0)
            return;
        const int on = 1;
        const int idle = std::max(1, m_options.keepAliveIdleSeconds);
        const int interval = std::max(1, idle / 3);
        const int probes = 3;
        setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
        setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
        setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
        setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof probes);
#endif
    }

    void disconnect() {
        for (MYSQL_STMT* stmt : std::as_const(m_statements))
            mysql_stmt_close(stmt);
        m_statements.clear();
        if (m_mysql) {
            mysql_close(m_mysql);
            m_mysql = nullptr;
        }
    }

    Result query(const QString& sql, const QList<QVariant>& params) override {
        beginStatement(sql);
        try {
            return runQuery(sql, params);
        } catch (const DbError& e) {
            throwIfLost(e);
            throw;
        }
    }

    quint64 batch(const QString& sql, const QList<QList<QVariant>>& rows) override {
        beginStatement(sql);
        try {
            return runBatch(sql, rows);
        } catch (const DbError& e) {
            throwIfLost(e);
            throw;
        }
    }

    // What the current job has sent, so that a lost link can tell what may have been applied.
    struct Progress {
        bool inTransaction = false;
        bool wrote = false;      // a statement that may change data was sent
        bool committing = false; // the commit of a transaction that wrote was sent
    };

    // Notes what the statement is about to do; a link already found lost sends nothing.
    void beginStatement(const QString& sql) {
        if (m_lost)
            throw ConnectionLostError(2006, reached(), QStringLiteral("Server has gone away"));
        const QString text = sql.trimmed();
        qsizetype length = 0;
        while (length < text.size() && text[length].isLetter())
            ++length;
        const QString verb = text.left(length).toUpper();
        static const QStringList reads{QStringLiteral("SELECT"), QStringLiteral("SHOW"),
                                       QStringLiteral("SET"),    QStringLiteral("USE"),
                                       QStringLiteral("DO"),     QStringLiteral("ROLLBACK")};
        if (verb == QStringLiteral("START") || verb == QStringLiteral("BEGIN"))
            m_progress.inTransaction = true;
        else if (verb == QStringLiteral("COMMIT"))
            m_progress.committing = m_progress.wrote;
        else if (!reads.contains(verb))
            m_progress.wrote = true;
    }

    ConnectionLostError::Reached reached() const {
        using Reached = ConnectionLostError::Reached;
        if (!m_progress.wrote)
            return Reached::nothing;
        return m_progress.inTransaction && !m_progress.committing ? Reached::rolledBack
                                                                  : Reached::unknown;
    }

    // A failure that means the link is gone is raised as a ConnectionLostError, and the link is
    // not used again; the caller raises any other failure as it is.
    void throwIfLost(const DbError& error) {
        const bool gone = !error.fromServer() && isConnectionLost(error.number());
        if (!gone && !(error.fromServer() && isHostUnfit(error.number())))
            return;
        m_lost = true;
        ConnectionLostError::Reached how = reached();
        // A host that cannot serve refused the statement: a transaction it was in was not
        // committed, so running it again elsewhere applies nothing twice.
        if (!gone && how == ConnectionLostError::Reached::rolledBack)
            how = ConnectionLostError::Reached::nothing;
        throw ConnectionLostError(error.number(), how, error.message());
    }

    Result runQuery(const QString& sql, const QList<QVariant>& params) {
        if (!m_mysql)
            throw DbError(2006, QStringLiteral("Connection closed"));
        if (params.isEmpty())
            return textQuery(sql);
        BoundParams bound(params);
        try {
            return executeStatement(prepared(sql), sql, bound);
        } catch (const DbError& e) {
            // A cached statement whose table changed since it was prepared (CR_NEW_STMT_METADATA:
            // "SELECT *" after a column was added) is prepared again. Only statements with a
            // result set see this error, so nothing was written.
            if (e.number() != 2057)
                throw;
        }
        forget(sql);
        return executeStatement(prepared(sql), sql, bound);
    }

    // One execution for all parameter lists (bulk array binding) when the server supports
    // it, else one execution per list.
    quint64 runBatch(const QString& sql, const QList<QList<QVariant>>& rows) {
        if (!m_mysql)
            throw DbError(2006, QStringLiteral("Connection closed"));
        if (rows.size() > 1 && !rows.first().isEmpty() && bulkSupported()) {
            // Each execution is one packet: the rows go in parts that stay well below the
            // session's limit (a part holds at least one row; a row too large for the server
            // fails with its own error).
            const quint64 limit = std::max<quint64>(64 * 1024, (packetLimit() * 3) / 4 -
                                                                   quint64(sql.size()) * 3 - 1024);
            quint64 affected = 0;
            qsizetype begin = 0;
            quint64 bytes = 0;
            for (qsizetype i = 0; i < rows.size(); ++i) {
                const quint64 size = rowBytes(rows[i]);
                if (i > begin && bytes + size > limit) {
                    affected += bulkBatch(sql, rows.mid(begin, i - begin));
                    begin = i;
                    bytes = 0;
                }
                bytes += size;
            }
            return affected + bulkBatch(sql, begin == 0 ? rows : rows.mid(begin));
        }
        quint64 affected = 0;
        for (const auto& params : rows)
            affected += runQuery(sql, params).affectedRows;
        return affected;
    }

    // ---- the job queue, served by this worker's own thread ----

    void post(std::function<void(Session*)> job) {
        {
            std::lock_guard lock(m_mutex);
            if (m_stopping) {
                lockedReject(std::move(job));
                return;
            }
            m_jobs.push_back(std::move(job));
        }
        m_wake.notify_one();
    }

    void stop() {
        {
            std::lock_guard lock(m_mutex);
            if (m_stopping)
                return;
            m_stopping = true;
            // From here the thread is on its way out; it ends after draining the queue.
            threadStarted();
        }
        m_wake.notify_one();
    }

    bool stopping() const {
        std::lock_guard lock(m_mutex);
        return m_stopping;
    }

    static void serve(std::shared_ptr<Worker> self) {
        for (;;) {
            std::function<void(Session*)> job;
            {
                std::unique_lock lock(self->m_mutex);
                self->m_wake.wait(lock, [&] { return self->m_stopping || !self->m_jobs.empty(); });
                if (self->m_jobs.empty())
                    break;
                job = std::move(self->m_jobs.front());
                self->m_jobs.pop_front();
            }
            self->beginJob();
            job(self->m_mysql ? self.get() : nullptr);
            self->endJob();
        }
        self->disconnect();
        self.reset();
        // The thread's own state in the client library and in OpenSSL (its random generators,
        // its error queue) is freed here, before the thread counts as ended: a program that
        // waits for closing connections and then exits does not race the thread's exit.
        mysql_thread_end();
        OPENSSL_thread_stop();
        threadEnded();
    }

private:
    void lockedReject(std::function<void(Session*)> job) {
        // Runs outside the queue: the job sees no session and fails with "closed".
        threadStarted();
        std::thread([job = std::move(job)]() {
            job(nullptr);
            threadEnded();
        }).detach();
    }

    quint64 packetLimit() const {
        std::lock_guard lock(m_mutex);
        return m_facts.maxPacketBytes ? m_facts.maxPacketBytes : m_options.maxPacketBytes;
    }

    // About what one parameter list adds to a bulk execution's packet.
    static quint64 rowBytes(const QList<QVariant>& params) {
        quint64 bytes = 0;
        for (const QVariant& v : params) {
            bytes += 16; // indicator, type and length prefix
            if (v.typeId() == QMetaType::QByteArray)
                bytes += quint64(v.toByteArray().size());
            else if (v.typeId() == QMetaType::QString)
                bytes += quint64(v.toString().size()) * 3; // UTF-8 at most
            else
                bytes += 16;
        }
        return bytes;
    }

    bool bulkSupported() const {
        unsigned long capabilities = 0;
        unsigned long extended = 0;
        mariadb_get_infov(m_mysql, MARIADB_CONNECTION_SERVER_CAPABILITIES, &capabilities);
        mariadb_get_infov(m_mysql, MARIADB_CONNECTION_EXTENDED_SERVER_CAPABILITIES, &extended);
        return !(capabilities & CLIENT_MYSQL) &&
               (extended & (MARIADB_CLIENT_STMT_BULK_OPERATIONS >> 32));
    }

    // Column-wise array binding: each parameter gets an array of values (pointers for
    // variable-length data) and an array of indicators for nulls. The statement is prepared
    // for this batch alone, so the array size never sticks to a cached statement.
    quint64 bulkBatch(const QString& sql, const QList<QList<QVariant>>& rows) {
        const qsizetype width = rows.first().size();
        const size_t count = size_t(rows.size());
        for (const auto& params : rows)
            if (params.size() != width)
                throw DbError(2034, QStringLiteral("Every parameter list of a batch must have "
                                                   "the same length"));
        struct Column {
            std::vector<char> indicators;
            std::vector<long long> ints;
            std::vector<double> reals;
            std::vector<MYSQL_TIME> times;
            std::vector<QByteArray> bytes;
            std::vector<const char*> pointers;
            std::vector<unsigned long> lengths;
        };
        std::vector<Column> columns(static_cast<size_t>(width));
        std::vector<MYSQL_BIND> binds(static_cast<size_t>(width), MYSQL_BIND{});
        for (qsizetype c = 0; c < width; ++c) {
            Column& col = columns[size_t(c)];
            MYSQL_BIND& b = binds[size_t(c)];
            col.indicators.assign(count, STMT_INDICATOR_NONE);
            // The column's type is the one its non-null values share; mixed columns go as text.
            std::optional<Kind> kind;
            for (const auto& params : rows) {
                const QVariant& v = params[c];
                if (!v.isValid() || v.isNull())
                    continue;
                const Kind k = paramKind(v);
                kind = !kind || *kind == k ? k : Kind::Text;
            }
            b.u.indicator = col.indicators.data();
            for (size_t r = 0; r < count; ++r) {
                const QVariant& v = rows[qsizetype(r)][c];
                if (!v.isValid() || v.isNull())
                    col.indicators[r] = STMT_INDICATOR_NULL;
            }
            switch (kind.value_or(Kind::Text)) {
            case Kind::Integer:
                col.ints.resize(count);
                for (size_t r = 0; r < count; ++r)
                    col.ints[r] = rows[qsizetype(r)][c].toLongLong();
                b.buffer_type = MYSQL_TYPE_LONGLONG;
                b.buffer = col.ints.data();
                break;
            case Kind::Real:
                col.reals.resize(count);
                for (size_t r = 0; r < count; ++r)
                    col.reals[r] = rows[qsizetype(r)][c].toDouble();
                b.buffer_type = MYSQL_TYPE_DOUBLE;
                b.buffer = col.reals.data();
                break;
            case Kind::DateTime:
                // Times count as variable-length data: an array of pointers to them.
                col.times.resize(count);
                col.pointers.resize(count);
                for (size_t r = 0; r < count; ++r) {
                    col.times[r] = toMysqlTime(rows[qsizetype(r)][c].toDateTime());
                    col.pointers[r] = reinterpret_cast<const char*>(&col.times[r]);
                }
                b.buffer_type = MYSQL_TYPE_DATETIME;
                b.buffer = col.pointers.data();
                break;
            case Kind::Bytes:
            case Kind::Text: {
                const bool binary = kind == Kind::Bytes;
                col.bytes.resize(count);
                col.pointers.resize(count);
                col.lengths.resize(count);
                for (size_t r = 0; r < count; ++r) {
                    const QVariant& v = rows[qsizetype(r)][c];
                    if (col.indicators[r] != STMT_INDICATOR_NULL)
                        col.bytes[r] = v.typeId() == QMetaType::QByteArray ? v.toByteArray()
                                                                           : v.toString().toUtf8();
                    col.pointers[r] = col.bytes[r].constData();
                    col.lengths[r] = (unsigned long)col.bytes[r].size();
                }
                b.buffer_type = binary ? MYSQL_TYPE_BLOB : MYSQL_TYPE_STRING;
                b.buffer = col.pointers.data();
                b.length = col.lengths.data();
                break;
            }
            }
        }

        MYSQL_STMT* stmt = mysql_stmt_init(m_mysql);
        if (!stmt)
            throw lastError();
        const auto closeStatement = qScopeGuard([stmt] { mysql_stmt_close(stmt); });
        const QByteArray text = sql.toUtf8();
        if (mysql_stmt_prepare(stmt, text.constData(), (unsigned long)text.size()) != 0)
            throw statementError(stmt);
        if (mysql_stmt_param_count(stmt) != size_t(width))
            throw DbError(2034, QStringLiteral("Statement expects %1 parameters, got %2")
                                    .arg(mysql_stmt_param_count(stmt))
                                    .arg(width));
        unsigned int arraySize = (unsigned int)count;
        if (mysql_stmt_attr_set(stmt, STMT_ATTR_ARRAY_SIZE, &arraySize) != 0 ||
            mysql_stmt_bind_param(stmt, binds.data()) != 0 || mysql_stmt_execute(stmt) != 0)
            throw statementError(stmt);
        return mysql_stmt_affected_rows(stmt);
    }

    DbError lastError() const {
        return logged(DbError(mysql_errno(m_mysql), QString::fromUtf8(mysql_error(m_mysql)),
                              QString::fromLatin1(mysql_sqlstate(m_mysql))));
    }

    DbError statementError(MYSQL_STMT* stmt) const {
        return logged(DbError(mysql_stmt_errno(stmt), QString::fromUtf8(mysql_stmt_error(stmt)),
                              QString::fromLatin1(mysql_stmt_sqlstate(stmt))));
    }

    // The owner reads a short text for the failure; the server's own words go to the log.
    static DbError logged(DbError error) {
        qCInfo(lc).noquote() << QStringLiteral("%1 %2 (%3): %4")
                                    .arg(error.fromServer() ? QStringLiteral("Server error")
                                                            : QStringLiteral("Client error"))
                                    .arg(error.number())
                                    .arg(error.sqlState(), error.message());
        return error;
    }

    Result textQuery(const QString& sql) {
        const QByteArray text = sql.toUtf8();
        if (mysql_real_query(m_mysql, text.constData(), (unsigned long)text.size()) != 0)
            throw lastError();
        Result result;
        MYSQL_RES* res = mysql_store_result(m_mysql);
        if (!res) {
            if (mysql_field_count(m_mysql) != 0)
                throw lastError();
            result.affectedRows = mysql_affected_rows(m_mysql);
            result.insertId = mysql_insert_id(m_mysql);
            return result;
        }
        const unsigned n = mysql_num_fields(res);
        MYSQL_FIELD* fields = mysql_fetch_fields(res);
        for (unsigned i = 0; i < n; ++i)
            result.columns.append(QString::fromUtf8(fields[i].name));
        result.rows.reserve(qsizetype(mysql_num_rows(res)));
        while (MYSQL_ROW row = mysql_fetch_row(res)) {
            unsigned long* lengths = mysql_fetch_lengths(res);
            QList<QVariant> values;
            values.reserve(n);
            for (unsigned i = 0; i < n; ++i)
                values.append(fromText(fields[i], row[i], lengths[i]));
            result.rows.append(std::move(values));
        }
        mysql_free_result(res);
        // Further result sets (none are expected) are drained so the connection stays usable.
        while (mysql_next_result(m_mysql) == 0)
            if (MYSQL_RES* extra = mysql_store_result(m_mysql))
                mysql_free_result(extra);
        return result;
    }

    MYSQL_STMT* prepared(const QString& sql) {
        if (MYSQL_STMT* cached = m_statements.value(sql))
            return cached;
        MYSQL_STMT* stmt = mysql_stmt_init(m_mysql);
        if (!stmt)
            throw lastError();
        const QByteArray text = sql.toUtf8();
        if (mysql_stmt_prepare(stmt, text.constData(), (unsigned long)text.size()) != 0) {
            DbError error = statementError(stmt);
            mysql_stmt_close(stmt);
            throw error;
        }
        const my_bool yes = 1;
        mysql_stmt_attr_set(stmt, STMT_ATTR_UPDATE_MAX_LENGTH, &yes);
        if (m_statements.size() >= 64) {
            for (MYSQL_STMT* old : std::as_const(m_statements))
                mysql_stmt_close(old);
            m_statements.clear();
        }
        m_statements.insert(sql, stmt);
        return stmt;
    }

    void forget(const QString& sql) {
        if (MYSQL_STMT* stmt = m_statements.take(sql))
            mysql_stmt_close(stmt);
    }

    // Binds the parameters and runs the statement; a statement that failed is prepared anew
    // next time.
    void execute(MYSQL_STMT* stmt, const QString& sql, BoundParams& bound) {
        if (mysql_stmt_param_count(stmt) != bound.binds.size()) {
            throw DbError(2034, QStringLiteral("Statement expects %1 parameters, got %2")
                                    .arg(mysql_stmt_param_count(stmt))
                                    .arg(bound.binds.size()));
        }
        if (!bound.binds.empty() && mysql_stmt_bind_param(stmt, bound.binds.data()) != 0) {
            DbError error = statementError(stmt);
            forget(sql);
            throw error;
        }
        if (mysql_stmt_execute(stmt) != 0) {
            DbError error = statementError(stmt);
            forget(sql);
            throw error;
        }
    }

    // Runs `use` on the executed statement's result, stored and bound (see BoundRow). The
    // client library keeps the memory of a stored result for the statement's next run, so a
    // statement that returned many rows (the folders or the settings of every entry of a large
    // vault) is closed after and prepared anew the next time, and does not keep that memory.
    template <typename Use>
    auto readResult(MYSQL_STMT* stmt, MYSQL_RES* meta, const QString& sql, Use&& use) {
        constexpr my_ulonglong kKeptResultRows = 256;
        bool large = false;
        const auto closeLarge = qScopeGuard([&] {
            if (large)
                forget(sql);
        });
        // freed before the guard closes the statement
        BoundRow row = boundRow(stmt, meta, sql, Fetch::stored);
        large = mysql_stmt_num_rows(stmt) > kKeptResultRows;
        return use(row);
    }

    Result executeStatement(MYSQL_STMT* stmt, const QString& sql, BoundParams& bound) {
        execute(stmt, sql, bound);
        Result result;
        MYSQL_RES* meta = mysql_stmt_result_metadata(stmt);
        if (!meta) {
            result.affectedRows = mysql_stmt_affected_rows(stmt);
            result.insertId = mysql_stmt_insert_id(stmt);
            return result;
        }
        readResult(stmt, meta, sql, [&](BoundRow& row) {
            result.columns = row.columns();
            result.rows.reserve(qsizetype(mysql_stmt_num_rows(stmt)));
            const int n = int(result.columns.size());
            row.fetchAll([&](const Row& current) {
                QList<QVariant> values;
                values.reserve(n);
                for (int i = 0; i < n; ++i)
                    values.append(current.value(i));
                result.rows.append(std::move(values));
            });
        });
        return result;
    }

    quint64 forEachRow(const QString& sql, const QList<QVariant>& params,
                       const std::function<void(const Row&)>& visit) override {
        beginStatement(sql);
        try {
            return visitRows(sql, params, visit);
        } catch (const DbError& e) {
            throwIfLost(e);
            throw;
        }
    }

    quint64 visitRows(const QString& sql, const QList<QVariant>& params,
                      const std::function<void(const Row&)>& visit) {
        if (!m_mysql)
            throw DbError(2006, QStringLiteral("Connection closed"));
        BoundParams bound(params);
        for (int attempt = 0;; ++attempt) {
            MYSQL_STMT* stmt = prepared(sql);
            try {
                execute(stmt, sql, bound);
            } catch (const DbError& e) {
                // A statement prepared before its table changed is prepared again (see runQuery).
                if (e.number() != 2057 || attempt > 0)
                    throw;
                forget(sql);
                continue;
            }
            MYSQL_RES* meta = mysql_stmt_result_metadata(stmt);
            if (!meta)
                return 0;
            // Streamed: the rows are handed on as they come (the whole vault is never held
            // twice), and the visit runs nothing on this connection.
            BoundRow row = boundRow(stmt, meta, sql, Fetch::streamed);
            return row.fetchAll(visit);
        }
    }

    // The executed statement's result, stored and bound (see BoundRow); a statement whose
    // result could not be stored is prepared anew next time.
    BoundRow boundRow(MYSQL_STMT* stmt, MYSQL_RES* meta, const QString& sql, Fetch fetch) {
        try {
            return BoundRow(m_mysql, stmt, meta, fetch);
        } catch (const DbError&) {
            forget(sql);
            throw;
        }
    }

    ConnectOptions m_options;
    MYSQL* m_mysql = nullptr;
    bool m_lost = false; // the link broke off; nothing is sent on it any more
    Progress m_progress;
    std::chrono::steady_clock::time_point m_lastUse = std::chrono::steady_clock::now();
    QHash<QString, MYSQL_STMT*> m_statements;
    ServerFacts m_facts;          // written on the worker's thread, read under m_mutex
    QByteArray m_seenCertificate; // the TLS certificate seen at connect (SHA-256, hex)
    bool m_serverAuthenticated = false;

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void(Session*)>> m_jobs;
    bool m_stopping = false;
};

// ---- the connection --------------------------------------------------------------------

Connection::Connection() = default;

Connection::~Connection() {
    close();
}

std::shared_ptr<Connection> Connection::start(ConnectOptions options) {
    // The client library (and with it OpenSSL) is set up once, here on the starting thread,
    // before any worker runs: left to the first `mysql_init` on a worker, the set-up could
    // still be running while the program exits and tears OpenSSL down, which crashed a program
    // quit within moments of its start.
    static std::once_flag libraryReady;
    std::call_once(libraryReady, [] { mysql_library_init(0, nullptr, nullptr); });
    std::shared_ptr<Connection> connection(new Connection());
    connection->m_worker = std::make_shared<Worker>(std::move(options));
    auto promise = std::make_shared<QPromise<Outcome<Unit>>>();
    connection->m_ready = promise->future();
    promise->start();
    Worker* worker = connection->m_worker.get();
    connection->m_worker->post([promise, worker](Session*) {
        promise->addResult(capture<Unit>([&] { worker->connect(); }));
        promise->finish();
    });
    // The thread holds the worker alive until its queue is drained after `stop()`.
    std::thread(&Worker::serve, connection->m_worker).detach();
    return connection;
}

QFuture<Outcome<Unit>> Connection::ready() const {
    return m_ready;
}

ServerFacts Connection::facts() const {
    return m_worker ? m_worker->facts() : ServerFacts{};
}

void Connection::enqueue(std::function<void(Session*)> job) {
    m_worker->post(std::move(job));
}

QCoro::Task<Result> Connection::execute(QString sql, QList<QVariant> params) {
    return perform<Result>([sql = std::move(sql), params = std::move(params)](
                               Session& s) { return s.query(sql, params); },
                           false);
}

QCoro::Task<quint64> Connection::executeBatch(QString sql, QList<QList<QVariant>> rows) {
    return perform<quint64>(
        [sql = std::move(sql), rows = std::move(rows)](Session& s) { return s.batch(sql, rows); },
        false);
}

void Connection::setReconnect(Reconnect reconnect) {
    m_reconnect = std::move(reconnect);
}

QCoro::Task<quint64> Connection::usableLink() {
    const std::shared_ptr<Connection> self = shared_from_this();
    while (self->m_linkLost && !self->m_closed) {
        if (!self->m_reconnecting)
            self->startReconnect();
        auto reconnecting = *self->m_reconnecting;
        const Outcome<Unit> outcome = co_await reconnecting;
        outcome.get(); // a failed reconnect fails the job; the next job tries again
    }
    co_return self->m_generation;
}

std::optional<bool> Connection::noteFailure(const std::exception_ptr& error, quint64 generation) {
    bool retrySafe = false;
    try {
        std::rethrow_exception(error);
    } catch (const ConnectionLostError& e) {
        retrySafe = e.retrySafe();
    } catch (...) {
        return std::nullopt;
    }
    if (!m_reconnect || m_closed)
        return std::nullopt;
    if (generation == m_generation && !m_linkLost) {
        m_linkLost = true;
        startReconnect();
    }
    return retrySafe;
}

namespace {
// Opens the new link and hands it (or none, when opening failed) to `done` before the promise
// reports, so every waiter finds the connection settled. A named coroutine: g++ 12 loses the
// by-value parameters of an immediately invoked coroutine lambda.
QCoro::Task<> reconnectInto(std::shared_ptr<QPromise<Outcome<Unit>>> promise,
                            Connection::Reconnect reconnect,
                            std::function<void(std::shared_ptr<Connection>)> done) {
    Outcome<Unit> outcome;
    try {
        std::shared_ptr<Connection> fresh = co_await reconnect();
        done(std::move(fresh));
        outcome = Outcome<Unit>::of(Unit{});
    } catch (...) {
        done(nullptr);
        outcome = Outcome<Unit>::failed(std::current_exception());
    }
    promise->addResult(outcome);
    promise->finish();
}
} // namespace

void Connection::startReconnect() {
    if (m_reconnecting || m_closed || !m_reconnect)
        return;
    auto promise = std::make_shared<QPromise<Outcome<Unit>>>();
    promise->start();
    m_reconnecting = promise->future();
    const std::weak_ptr<Connection> weak = weak_from_this();
    const auto done = [weak](std::shared_ptr<Connection> fresh) {
        const std::shared_ptr<Connection> self = weak.lock();
        if (!self || self->m_closed) {
            if (fresh)
                fresh->close();
            return;
        }
        self->m_reconnecting.reset(); // after a failure the next job tries again
        if (!fresh)
            return;
        std::shared_ptr<Worker> old = std::move(self->m_worker);
        self->m_worker = std::move(fresh->m_worker);
        self->m_ready = fresh->m_ready;
        ++self->m_generation;
        self->m_linkLost = false;
        if (old)
            old->stop(); // its queued jobs find the link lost and come back here
    };
    reconnectInto(promise, m_reconnect, done);
}

void Connection::close() {
    m_closed = true;
    if (m_worker)
        m_worker->stop();
}

bool Connection::isClosed() const {
    return !m_worker || m_worker->stopping();
}

} // namespace quillbox::db
