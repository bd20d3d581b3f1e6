#pragma once

#include <QString>
#include <optional>

// Where the agent module reaches the app, and the file that tells it the owner locked by hand.
namespace quillbox {

// The app's socket path, in this order: the environment variable QUILLBOX_APP_SOCKET when set
// and not empty; else "{XDG_RUNTIME_DIR}/quillbox-app-{uid}.sock" when XDG_RUNTIME_DIR is set
// and not empty, with the user id read from /proc/self/status; else none.
// On Windows the socket is a named pipe: QUILLBOX_APP_SOCKET when set and not empty, else
// "quillbox-app-{SID}" with the current user's SID (the pipe \\.\pipe\quillbox-app-{SID}).
std::optional<QString> agentSocketPath();

// The same rule over given inputs: the two variables (empty when unset) and the text of
// /proc/self/status (none when it cannot be read).
std::optional<QString> agentSocketPathFrom(const QString& appSocket, const QString& runtimeDir,
                                           const std::optional<QString>& procStatus);

// The number after "Uid:" at the start of the first such line of a /proc/<pid>/status text.
std::optional<QString> uidFromProcStatus(const QString& procStatus);

// The manual-lock marker that belongs to a socket path: the path followed by ".locked".
// On Windows, where a pipe is no file, it is "{name}.locked" in %LOCALAPPDATA%\Quillbox, with
// the last part of the pipe's name.
QString manualLockMarkerPath(const QString& socketPath);

// Writes "locked\n" into the marker; false when that failed (callers ignore it).
bool writeManualLockMarker(const QString& socketPath);
// Deletes the marker; false when it could not be deleted or was not there (callers ignore it).
bool removeManualLockMarker(const QString& socketPath);

} // namespace quillbox
