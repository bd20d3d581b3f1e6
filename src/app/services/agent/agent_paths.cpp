/*
 * Works out the name of the app's socket, and creates or deletes a marker file whose path is
 * derived from that name. Off Windows, agentSocketPath() only gathers the environment and the
 * process status and leaves the choice to agentSocketPathFrom(), which depends on nothing but its
 * arguments. Writing and removing the marker both go through manualLockMarkerPath(), so they meet
 * at the same file only when given the same socket path.
 */
#include "services/agent/agent_paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#ifdef Q_OS_WIN
#include "services/windows_identity.h"
#endif

namespace quillbox {

std::optional<QString> uidFromProcStatus(const QString& procStatus) {
    // The multiline option lets ^ match at each line start, not just at the start of the text.
    // From "Uid: 1000 1001 1001 1001" the capture is 1000, the first number, which is the real
    // user id.
    static const QRegularExpression uidLine(QStringLiteral("^Uid:\\s+(\\d+)"),
                                            QRegularExpression::MultilineOption);
    const auto match = uidLine.match(procStatus);
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(1);
}

std::optional<QString> agentSocketPathFrom(const QString& appSocket, const QString& runtimeDir,
                                           const std::optional<QString>& procStatus) {
    // The override is taken as it stands and needs neither the runtime folder nor a user id.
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
#ifdef Q_OS_WIN
    const QString appSocket = qEnvironmentVariable("QUILLBOX_APP_SOCKET");
    if (!appSocket.isEmpty())
        return appSocket;
    const QString sid = windows_identity::currentUserSid();
    if (sid.isEmpty())
        return std::nullopt;
    return QStringLiteral("quillbox-app-%1").arg(sid);
#else
    // Stays none when the file cannot be opened; then only the override variable can still yield a
    // path.
    std::optional<QString> status;
    QFile file(QStringLiteral("/proc/self/status"));
    // The file reports a size of zero, so it is read to its end rather than by its size.
    if (file.open(QIODevice::ReadOnly | QIODevice::Text))
        status = QString::fromUtf8(file.readAll());
    return agentSocketPathFrom(qEnvironmentVariable("QUILLBOX_APP_SOCKET"),
                               qEnvironmentVariable("XDG_RUNTIME_DIR"), status);
#endif
}

QString manualLockMarkerPath(const QString& socketPath) {
#ifdef Q_OS_WIN
    // "\\.\pipe\name" or "name": the marker is named after the last part.
    QString name = socketPath;
    // With one kind of separator left, section -1 is the last part: "\\.\pipe\abc" and plain "abc"
    // both give "abc".
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    name = name.section(QLatin1Char('/'), -1);
    QString base = qEnvironmentVariable("LOCALAPPDATA");
    if (base.isEmpty())
        base = QDir::homePath() + QStringLiteral("/AppData/Local");
    return QDir::toNativeSeparators(base + QStringLiteral("/Quillbox/") + name +
                                    QStringLiteral(".locked"));
#else
    return socketPath + QStringLiteral(".locked");
#endif
}

bool writeManualLockMarker(const QString& socketPath) {
#ifdef Q_OS_WIN
    // The result is not checked here: if the folder is missing, opening the marker fails and
    // returns false.
    QDir().mkpath(QFileInfo(manualLockMarkerPath(socketPath)).absolutePath());
#endif
    QFile marker(manualLockMarkerPath(socketPath));
    if (!marker.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const QByteArray text("locked\n");
    // QFile buffers writes, so the flush is what brings a late write error into the result.
    return marker.write(text) == text.size() && marker.flush();
}

bool removeManualLockMarker(const QString& socketPath) {
    return QFile::remove(manualLockMarkerPath(socketPath));
}

} // namespace quillbox
