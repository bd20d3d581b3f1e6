#include "services/agent/agent_bridge.h"

#include "models/json_reader.h"
#include "services/agent/agent_socket_holder.h"
#include "utils/locked_memory.h"

#include <QCoroLocalSocket>
#include <QFile>
#include <QLocalSocket>
#include <QLoggingCategory>
#include <QTimer>

#ifdef Q_OS_WIN
#include "services/windows_identity.h"
#endif

#ifdef Q_OS_UNIX
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#endif

namespace quillbox {

namespace {
Q_LOGGING_CATEGORY(lc, "AgentBridge")

// How long a closing connection may take to hand over what was written before it is cut.
constexpr int kCloseGraceMs = 5000;
// How long the start-up probe waits for an existing socket to answer.
constexpr int kProbeMs = 1000;

enum class PathKind { missing, socket, other };

PathKind pathKind(const QString& path) {
#ifdef Q_OS_UNIX
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return PathKind::missing;
    return S_ISSOCK(info.st_mode) ? PathKind::socket : PathKind::other;
#else
    Q_UNUSED(path);
    return PathKind::missing;
#endif
}
} // namespace

QByteArray agent_bridge::encodeLine(const nlohmann::ordered_json& message) {
    // Compact, no ASCII escaping; text that is not valid UTF-8 cannot reach here from a
    // QString, and is replaced rather than thrown on if it ever does.
    std::string text = message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    text.push_back('\n');
    QByteArray line = QByteArray::fromStdString(text);
    wipeString(text); // a line may carry a master password
    return line;
}

// --- AgentConnection ---------------------------------------------------------------------

AgentConnection::AgentConnection(QLocalSocket* socket, quint64 id,
                                 std::shared_ptr<const AgentSocketPeer> peer, int firstLineMs,
                                 QObject* parent)
    : QObject(parent), m_socket(socket), m_id(id), m_peer(std::move(peer)),
      m_firstLine(new QTimer(this)) {
    m_socket->setParent(this);
    // A connection that says nothing holds one of the few places: it goes.
    m_firstLine->setSingleShot(true);
    connect(m_firstLine, &QTimer::timeout, this, [this, firstLineMs]() {
        refuse(QStringLiteral("nothing said within %1 ms").arg(firstLineMs));
    });
    m_firstLine->start(firstLineMs);
    connect(m_socket, &QLocalSocket::readyRead, this, &AgentConnection::readLines);
    connect(m_socket, &QLocalSocket::disconnected, this, &AgentConnection::finish);
    connect(m_socket, &QLocalSocket::errorOccurred, this, [this](QLocalSocket::LocalSocketError) {
        // Any error (the peer went away, a write failed) ends the connection.
        if (m_socket->state() != QLocalSocket::UnconnectedState)
            m_socket->abort();
        finish();
    });
    // Lines may already be waiting.
    if (m_socket->bytesAvailable() > 0)
        QTimer::singleShot(0, this, &AgentConnection::readLines);
}

AgentConnection::~AgentConnection() {
    m_handler = nullptr;
    m_socket->disconnect(this);
    m_socket->abort();
}

qint64 AgentConnection::pid() const {
    return m_peer ? m_peer->pid() : 0;
}

bool AgentConnection::confirmHolder() {
    if (!m_open)
        return false;
    if (m_peer && m_peer->holdsAlone())
        return true;
    refuse(QStringLiteral("the socket is no longer held by process %1 alone").arg(pid()));
    return false;
}

bool AgentConnection::send(const QByteArray& line) {
    if (!m_open || m_socket->state() != QLocalSocket::ConnectedState)
        return false;
    if (m_socket->write(line) != line.size()) {
        close();
        return false;
    }
    // Hand the bytes to the kernel now, so that a peer that has gone away shows up here.
    m_socket->flush();
    return m_open && m_socket->state() == QLocalSocket::ConnectedState;
}

void AgentConnection::close() {
    if (!m_open)
        return;
    m_socket->disconnectFromServer(); // leaves once what was written has gone out
    if (m_socket->state() != QLocalSocket::UnconnectedState) {
        QPointer<QLocalSocket> socket(m_socket);
        QTimer::singleShot(kCloseGraceMs, m_socket, [socket]() {
            if (socket)
                socket->abort();
        });
    }
    finish();
}

void AgentConnection::refuse(const QString& reason) {
    if (!m_open)
        return;
    qCWarning(lc).noquote()
        << QStringLiteral("Closed agent connection %1: %2").arg(m_id).arg(reason);
    m_buffer.clear();
    close();
}

void AgentConnection::finish() {
    if (!m_open) {
        if (m_socket->state() == QLocalSocket::UnconnectedState)
            deleteLater();
        return;
    }
    m_open = false;
    m_buffer.clear();
    m_firstLine->stop();
    emit closed();
    if (m_socket->state() == QLocalSocket::UnconnectedState)
        deleteLater();
    else
        connect(m_socket, &QLocalSocket::disconnected, this, &QObject::deleteLater);
}

void AgentConnection::readLines() {
    QPointer<AgentConnection> self(this);
    while (self && m_open && m_socket->bytesAvailable() > 0) {
        // Never hold more than one line's worth beyond the limit in memory.
        const qint64 room = agent_bridge::kMaxLineBytes + 1 - m_buffer.size();
        m_buffer += m_socket->read(qMax<qint64>(room, 1));
        qsizetype end;
        while (self && m_open && (end = m_buffer.indexOf('\n')) >= 0) {
            const QByteArray line = m_buffer.left(end);
            m_buffer.remove(0, end + 1);
            handleLine(line);
        }
        if (self && m_open && m_buffer.size() > agent_bridge::kMaxLineBytes)
            refuse(QStringLiteral("a line longer than %1 bytes").arg(agent_bridge::kMaxLineBytes));
    }
}

void AgentConnection::handleLine(const QByteArray& line) {
    m_firstLine->stop();
    m_spoken = true;
    if (line.size() > agent_bridge::kMaxLineBytes) {
        refuse(QStringLiteral("a line longer than %1 bytes").arg(agent_bridge::kMaxLineBytes));
        return;
    }
    // The reader refuses text that is not valid UTF-8, and nesting past its bound.
    std::optional<Json> decoded;
    try {
        decoded = decodeJson(std::string_view(line.constData(), std::size_t(line.size())));
    } catch (const JsonLimitError&) {
        refuse(QStringLiteral("a line nested too deeply"));
        return;
    }
    if (!decoded) {
        refuse(QStringLiteral("a line that is not JSON"));
        return;
    }
    Json& message = *decoded;
    if (!message.is_object()) {
        refuse(QStringLiteral("a line that is not a JSON object"));
        return;
    }
    if (m_handler)
        m_handler(message);
}

// --- AgentBridgeServer -------------------------------------------------------------------

AgentBridgeServer::AgentBridgeServer(QObject* parent)
    : QObject(parent), m_peer(&AgentBridgeServer::peerCredentialsOf),
      m_socketPeer(&takeAgentSocketPeer) {
    // 0700 on the socket file: only the owner (and root) may connect. On Windows the pipe's
    // access list grants the current user alone.
    m_server.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&m_server, &QLocalServer::newConnection, this, &AgentBridgeServer::acceptPending);
}

AgentBridgeServer::~AgentBridgeServer() {
    close();
}

std::optional<AgentBridgeServer::PeerCredentials>
AgentBridgeServer::peerCredentialsOf(qintptr descriptor) {
#if defined(Q_OS_LINUX)
    struct ucred credentials {};
    socklen_t size = sizeof credentials;
    if (::getsockopt(int(descriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 ||
        size != sizeof credentials)
        return std::nullopt;
    return PeerCredentials{uint(credentials.uid), qint64(credentials.pid)};
#elif defined(Q_OS_UNIX)
    uid_t uid = 0;
    gid_t gid = 0;
    if (::getpeereid(int(descriptor), &uid, &gid) != 0)
        return std::nullopt;
    return PeerCredentials{uint(uid), 0};
#elif defined(Q_OS_WIN)
    const qint64 pid = windows_identity::namedPipeClientPid(descriptor);
    if (pid <= 0)
        return std::nullopt;
    const QString sid = windows_identity::processUserSid(pid);
    if (sid.isEmpty())
        return std::nullopt;
    PeerCredentials peer;
    peer.pid = pid;
    peer.userSid = sid;
    return peer;
#else
    Q_UNUSED(descriptor);
    return std::nullopt;
#endif
}

int AgentBridgeServer::openConnections() const {
    int open = 0;
    for (const auto* connection : findChildren<AgentConnection*>(Qt::FindDirectChildrenOnly))
        open += connection->isOpen() ? 1 : 0;
    return open;
}

AgentConnection* AgentBridgeServer::placeFor(qint64 pid) const {
    // A silent connection goes before one that spoke, an older one before a younger one.
    AgentConnection* chosen = nullptr;
    for (auto* open : findChildren<AgentConnection*>(Qt::FindDirectChildrenOnly)) {
        if (!open->isOpen() || open->isKept() || (pid > 0 && open->pid() == pid))
            continue;
        if (!chosen || (!open->hasSpoken() && chosen->hasSpoken()) ||
            (open->hasSpoken() == chosen->hasSpoken() && open->id() < chosen->id()))
            chosen = open;
    }
    return chosen;
}

QCoro::Task<bool> AgentBridgeServer::listen(QString path) {
    if (m_server.isListening())
        co_return m_path == path;
    QPointer<AgentBridgeServer> self(this);

    // Listening would put the new socket in place of whatever is at the path (the socket is
    // made elsewhere and renamed over it), so the path is looked at first.
#ifdef Q_OS_WIN
    {
        // A pipe name stays taken only while its server lives, so nothing is left behind to
        // replace; but a second server could listen beside a live one, so that is asked first.
        QLocalSocket probe;
        probe.connectToServer(path);
        const bool answered = probe.state() == QLocalSocket::ConnectedState ||
                              (probe.state() == QLocalSocket::ConnectingState &&
                               co_await qCoro(probe).waitForConnected(kProbeMs));
        probe.abort();
        if (!self)
            co_return false;
        if (answered) {
            qCWarning(lc).noquote() << "Another app is already listening for the agent module at"
                                    << path << "- leaving it there";
            co_return false;
        }
    }
#endif
    const PathKind kind = pathKind(path);
    if (kind == PathKind::other) {
        qCWarning(lc).noquote() << "Not listening for the agent module:" << path
                                << "exists and is not a socket";
        co_return false;
    }
    if (kind == PathKind::socket) {
        QLocalSocket probe;
        probe.connectToServer(path);
        // A refused connect fails at once; only a pending one is waited for.
        const bool answered = probe.state() == QLocalSocket::ConnectedState ||
                              (probe.state() == QLocalSocket::ConnectingState &&
                               co_await qCoro(probe).waitForConnected(kProbeMs));
        const auto error = probe.error();
        probe.abort();
        if (!self)
            co_return false;
        if (answered) {
            qCWarning(lc).noquote() << "Another app is already listening for the agent module at"
                                    << path << "- leaving it there";
            co_return false;
        }
        if (error != QLocalSocket::ConnectionRefusedError) {
            qCWarning(lc).noquote() << "Not listening for the agent module at" << path
                                    << "(the existing socket cannot be checked)";
            co_return false;
        }
        // Nobody listens on it: a socket left behind by an app that ended without cleaning up.
        qCInfo(lc).noquote() << "Replacing the stale agent socket at" << path;
        QLocalServer::removeServer(path);
    }
    if (!m_server.listen(path)) {
        qCWarning(lc).noquote() << "Cannot listen for the agent module at" << path << "("
                                << m_server.errorString() << ")";
        co_return false;
    }
    m_path = path;
    qCInfo(lc).noquote() << "Listening for the agent module at" << path;
    co_return true;
}

void AgentBridgeServer::close() {
    if (m_server.isListening())
        m_server.close(); // removes the socket file
    for (auto* connection : findChildren<AgentConnection*>(Qt::FindDirectChildrenOnly))
        connection->close();
}

void AgentBridgeServer::acceptPending() {
    while (QLocalSocket* socket = m_server.nextPendingConnection()) {
        qint64 pid = 0;
#ifdef Q_OS_UNIX
        const auto peer = m_peer(socket->socketDescriptor());
        if (!peer || peer->uid != uint(::geteuid())) {
            qCWarning(lc).noquote() << "Refused an agent connection from"
                                    << (peer ? QStringLiteral("user %1").arg(peer->uid)
                                             : QStringLiteral("an unknown user"));
            socket->abort();
            socket->deleteLater();
            continue;
        }
        pid = peer->pid;
#elif defined(Q_OS_WIN)
        // The pipe's access list lets only this user open it; the client's token says so too.
        const auto peer = m_peer(socket->socketDescriptor());
        const QString ours = windows_identity::currentUserSid();
        if (!peer || peer->userSid.isEmpty() || ours.isEmpty() || peer->userSid != ours) {
            qCWarning(lc).noquote()
                << "Refused an agent connection from"
                << (peer && !peer->userSid.isEmpty() ? QStringLiteral("user %1").arg(peer->userSid)
                                                     : QStringLiteral("an unknown user"));
            socket->abort();
            socket->deleteLater();
            continue;
        }
        pid = peer->pid;
#endif
        int fromProcess = 0;
        for (const auto* open : findChildren<AgentConnection*>(Qt::FindDirectChildrenOnly))
            fromProcess += open->isOpen() && open->pid() == pid ? 1 : 0;
        if (pid > 0 && fromProcess >= agent_bridge::kMaxConnectionsPerProcess) {
            qCWarning(lc).noquote()
                << QStringLiteral("Refused an agent connection from process %1: it has %2 open")
                       .arg(pid)
                       .arg(agent_bridge::kMaxConnectionsPerProcess);
            socket->abort();
            socket->deleteLater();
            continue;
        }
        const bool full = openConnections() >= agent_bridge::kMaxConnections;
        if (full && !placeFor(pid)) {
            qCWarning(lc).noquote()
                << QStringLiteral("Refused an agent connection from process %1: %2 are open")
                       .arg(pid)
                       .arg(agent_bridge::kMaxConnections);
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // The process that holds the far end, and nobody else; else the pid proves nothing.
        const auto holder = m_socketPeer(socket->socketDescriptor(), pid);
        if (!holder || !holder->holdsAlone()) {
            qCWarning(lc).noquote()
                << QStringLiteral("Refused an agent connection from process %1: %2")
                       .arg(pid)
                       .arg(holder ? QStringLiteral("its socket is also held by another process")
                                   : QStringLiteral("the process cannot be held"));
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // Only a newcomer that passed every check takes a place.
        if (full)
            if (AgentConnection* oldest = placeFor(pid))
                oldest->refuse(QStringLiteral("its place went to a new connection of process %1; "
                                              "%2 are open")
                                   .arg(pid)
                                   .arg(agent_bridge::kMaxConnections));
        auto* connection = new AgentConnection(socket, ++m_nextId, holder, m_firstLineMs, this);
        emit connectionAccepted(connection);
    }
}

} // namespace quillbox
