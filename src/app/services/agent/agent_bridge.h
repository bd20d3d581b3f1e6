#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QLocalServer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>

class QLocalSocket;
class QTimer;

namespace quillbox {
class AgentSocketPeer;
}

// The transport between the app and the agent module: a local socket at the socket path,
// private to the user, carrying JSON lines both ways. docs/agent-bridge.md describes it for
// the module's authors.
namespace quillbox {

namespace agent_bridge {
// The version of the bridge this app speaks; a module that says a lower one is out of date.
inline constexpr int kProtocol = 1;
// The longest line either side may send, without its line feed.
inline constexpr qsizetype kMaxLineBytes = 16 * 1024;
// At most this many connections are open at once. When they are all taken, a new one takes
// the place of the oldest connection of another process that does not serve the paired module
// (the silent ones first); when there is none, it is closed unread.
inline constexpr int kMaxConnections = 8;
// At most this many connections are open from one process (a watch connection and the most
// prompts one process may have waiting); one more is closed unread. A process is the key
// because it is known at connect for nothing, while its executable is known only after a hash.
inline constexpr int kMaxConnectionsPerProcess = 5;
// A connection that has not said what it is for within this time is closed.
inline constexpr int kFirstLineMs = 10'000;
// One message as it goes on the wire: compact JSON, UTF-8, followed by "\n".
QByteArray encodeLine(const nlohmann::ordered_json& message);
} // namespace agent_bridge

// One accepted connection. Incoming lines are parsed and handed to the message handler one
// object at a time; a line that is not a JSON object, or one longer than the limit, ends the
// connection with a warning. `closed()` is emitted once, whichever side ends it.
class AgentConnection : public QObject {
    Q_OBJECT
public:
    using MessageHandler = std::function<void(const nlohmann::ordered_json&)>;

    // Takes the socket over. `peer`: the process that holds its far end.
    // The connection is closed when no line arrives within `firstLineMs`.
    AgentConnection(QLocalSocket* socket, quint64 id, std::shared_ptr<const AgentSocketPeer> peer,
                    int firstLineMs = agent_bridge::kFirstLineMs, QObject* parent = nullptr);
    ~AgentConnection() override;

    quint64 id() const { return m_id; }
    qint64 pid() const;
    const std::shared_ptr<const AgentSocketPeer>& peer() const { return m_peer; }
    // Asks again whether the far end is held by the identified process alone; when it is
    // not, the connection is refused and the answer is false.
    bool confirmHolder();
    bool isOpen() const { return m_open; }
    // Whether a line has arrived yet.
    bool hasSpoken() const { return m_spoken; }
    // A kept connection serves the paired module: a newcomer never takes its place.
    bool isKept() const { return m_kept; }
    void setKept(bool kept) { m_kept = kept; }
    void setMessageHandler(MessageHandler handler) { m_handler = std::move(handler); }

    // Writes one line (with its "\n"). False when the connection is closed or the write
    // failed; a failed write also closes the connection.
    bool send(const QByteArray& line);
    // Ends the connection after what was written has gone out.
    void close();
    // Ends the connection because the peer broke the rules, with a warning naming why.
    void refuse(const QString& reason);

signals:
    void closed();

private:
    void readLines();
    void handleLine(const QByteArray& line);
    void finish();

    QLocalSocket* m_socket;
    quint64 m_id;
    std::shared_ptr<const AgentSocketPeer> m_peer;
    QTimer* m_firstLine;
    QByteArray m_buffer;
    MessageHandler m_handler;
    bool m_open = true;
    bool m_spoken = false;
    bool m_kept = false;
};

// The app's end of the bridge: listens at the socket path and hands on every accepted
// connection whose peer runs as the same user and holds the socket's far end alone. Peers of
// other users are refused, closed and logged (file modes do not keep root out, and a path
// given through the environment may lie in a shared folder), and so is a connection whose far
// end is also open in another process, or whose process cannot be held. On Windows the socket is a
// named pipe that only the current user may open, and the peer is the pipe's client process, whose
// token user must be ours. At most `kMaxConnectionsPerProcess` are open from one process and
// `kMaxConnections` at once; a connection beyond the first bound is closed unread and logged, one
// beyond the second takes the place of a connection that is not kept (see `kMaxConnections`).
class AgentBridgeServer : public QObject {
    Q_OBJECT
public:
    // Who is at the other end of a connected socket, as the kernel recorded it at connect.
    struct PeerCredentials {
        uint uid = 0;
        qint64 pid = 0; // 0 when the platform does not tell
#ifdef Q_OS_WIN
        QString userSid; // the user of the client process's token; Windows has no uid
#endif
    };
    using PeerCredentialsReader = std::function<std::optional<PeerCredentials>(qintptr)>;
    // Takes the process at the far end of an accepted socket (`takeAgentSocketPeer`).
    using SocketPeerReader =
        std::function<std::shared_ptr<AgentSocketPeer>(qintptr descriptor, qint64 pid)>;

    explicit AgentBridgeServer(QObject* parent = nullptr);
    ~AgentBridgeServer() override;

    // Starts listening at `path`. A socket file nobody answers on is replaced; a live one
    // (another app instance) and anything that is not a socket are left alone, and the
    // answer is false.
    QCoro::Task<bool> listen(QString path);
    bool isListening() const {
        return m_server.isListening();
    }
    QString path() const {
        return m_path;
    }
    // Stops listening (removing the socket file) and ends every open connection.
    void close();

    // For tests: how peers' credentials are read (the default asks the kernel).
    void setPeerCredentialsReader(PeerCredentialsReader reader) {
        m_peer = std::move(reader);
    }
    static std::optional<PeerCredentials> peerCredentialsOf(qintptr descriptor);
    // For tests: how the process holding a socket is taken (the default asks the kernel).
    void setSocketPeerReader(SocketPeerReader reader) {
        m_socketPeer = std::move(reader);
    }
    // The connections open now.
    int openConnections() const;
    // For tests: how long a new connection may stay silent.
    void setFirstLineMs(int ms) {
        m_firstLineMs = ms;
    }

signals:
    void connectionAccepted(quillbox::AgentConnection* connection);

private:
    void acceptPending();
    // The connection a newcomer from process `pid` may take the place of, or none.
    AgentConnection* placeFor(qint64 pid) const;

    QLocalServer m_server;
    QString m_path;
    PeerCredentialsReader m_peer;
    SocketPeerReader m_socketPeer;
    int m_firstLineMs = agent_bridge::kFirstLineMs;
    quint64 m_nextId = 0;
};

} // namespace quillbox
