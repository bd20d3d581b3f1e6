#pragma once

#include <QByteArray>
#include <QFuture>
#include <QString>
#include <functional>
#include <memory>

namespace quillbox {

namespace agent_bridge {
// A larger executable is not hashed, and its program counts as unknown.
inline constexpr qint64 kMaxExecutableBytes = qint64(512) << 20;
} // namespace agent_bridge

// The program at the other end of a bridge connection, as the kernel tells it: the process id
// from the socket's peer credentials, the path of the executable that process runs, and the
// SHA-256 of that executable's content (of the image actually running, even when the file at
// the path was replaced since). Path and hash are empty when they cannot be read.
struct AgentProgram {
    qint64 pid = 0;
    QString path;
    QByteArray sha256; // lower-case hex

    bool known() const { return !path.isEmpty() && !sha256.isEmpty(); }
    // Same executable: same path and same content.
    bool sameExecutable(const AgentProgram& other) const {
        return path == other.path && sha256 == other.sha256;
    }
};

class AgentSocketPeer;

// Reads the program of a process (blocking: it hashes the executable). Results are cached by
// the file's identity (device, inode, size and change times), so a program that connects
// again is not hashed again. The bridge reads its peers through `AgentSocketPeer::identify`.
AgentProgram identifyAgentProgram(qint64 pid);
#ifdef Q_OS_LINUX
// The same through an open `/proc/{pid}` folder; `cancelled` is asked between reads.
AgentProgram identifyAgentProgramIn(int procDir, qint64 pid,
                                    const std::function<bool()>& cancelled);
#endif

// How the bridge learns which program holds a connection; the default runs the peer's
// `identify` on a worker.
using AgentProgramReader =
    std::function<QFuture<AgentProgram>(std::shared_ptr<const AgentSocketPeer> peer)>;
QFuture<AgentProgram> readAgentProgram(std::shared_ptr<const AgentSocketPeer> peer);

// A text from outside (a path, a name) made safe to show: control and formatting characters
// (line breaks, escapes, direction overrides) are replaced by U+FFFD.
QString displaySafe(const QString& text);

} // namespace quillbox
