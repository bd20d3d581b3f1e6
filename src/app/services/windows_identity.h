#pragma once

#include <QString>
#include <QtGlobal>

#ifdef Q_OS_WIN
// Who a process runs as on Windows, for the agent bridge's peer check and its pipe name.
namespace quillbox::windows_identity {

// The user SID in its text form ("S-1-5-21-…") of this process's token; empty when unknown.
QString currentUserSid();
// The same for another process; empty when the process cannot be opened or asked (a process
// of another user usually cannot).
QString processUserSid(qint64 pid);
// The full path of the executable a process was started from; empty when unknown.
QString processImagePath(qint64 pid);
// The process id of the client at the other end of a named pipe's server handle; 0 when
// unknown.
qint64 namedPipeClientPid(qintptr pipe);

} // namespace quillbox::windows_identity
#endif
