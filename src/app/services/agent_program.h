#pragma once

#include <QByteArray>
#include <QFuture>
#include <QString>
#include <functional>

namespace quillbox {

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

// Reads the program of a process (blocking: it hashes the executable). Results are cached by
// the file's identity (device, inode, size and change times), so a program that connects
// again is not hashed again.
AgentProgram identifyAgentProgram(qint64 pid);

// How the bridge learns who a process is; the default runs `identifyAgentProgram` on a worker.
using AgentProgramReader = std::function<QFuture<AgentProgram>(qint64 pid)>;
QFuture<AgentProgram> readAgentProgram(qint64 pid);

// A text from outside (a path, a name) made safe to show: control and formatting characters
// (line breaks, escapes, direction overrides) are replaced by U+FFFD.
QString displaySafe(const QString& text);

} // namespace quillbox
