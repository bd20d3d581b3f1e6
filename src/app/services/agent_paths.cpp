#include "services/agent_paths.h"

#include <QFile>
#include <QRegularExpression>

namespace quillbox {

std::optional<QString> uidFromProcStatus(const QString& procStatus) {
    // MultilineOption lets "^" match at each line start, since the line is not the first of the
    // text. From "Uid:\t1000\t1001\t1001\t1001" the capture is "1000", the real user id, which
    // comes first.
    static const QRegularExpression uidLine(QStringLiteral("^Uid:\\s+(\\d+)"),
                                            QRegularExpression::MultilineOption);
    const auto match = uidLine.match(procStatus);
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(1);
}

std::optional<QString> agentSocketPathFrom(const QString& appSocket, const QString& runtimeDir,
                                           const std::optional<QString>& procStatus) {
    // An explicit path wins before the user id is considered, so it works even when the status
    // text could not be read.
    if (!appSocket.isEmpty())
        return appSocket;
    if (runtimeDir.isEmpty())
        return std::nullopt;
    // Without a user id there is no name to give the socket, so there is none.
    const auto uid = procStatus ? uidFromProcStatus(*procStatus) : std::nullopt;
    if (!uid)
        return std::nullopt;
    // With "/run/user/1000" and user id 1000 this gives "/run/user/1000/quillbox-app-1000.sock".
    return QStringLiteral("%1/quillbox-app-%2.sock").arg(runtimeDir, *uid);
}

std::optional<QString> agentSocketPath() {
    std::optional<QString> status;
    QFile file(QStringLiteral("/proc/self/status"));
    // The file reports a size of zero, so it is read to its end rather than by its size.
    if (file.open(QIODevice::ReadOnly | QIODevice::Text))
        status = QString::fromUtf8(file.readAll());
    return agentSocketPathFrom(qEnvironmentVariable("QUILLBOX_APP_SOCKET"),
                               qEnvironmentVariable("XDG_RUNTIME_DIR"), status);
}

QString manualLockMarkerPath(const QString& socketPath) {
    return socketPath + QStringLiteral(".locked");
}

bool writeManualLockMarker(const QString& socketPath) {
    QFile marker(manualLockMarkerPath(socketPath));
    if (!marker.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const QByteArray text("locked\n");
    return marker.write(text) == text.size() && marker.flush();
}

bool removeManualLockMarker(const QString& socketPath) {
    return QFile::remove(manualLockMarkerPath(socketPath));
}

} // namespace quillbox
