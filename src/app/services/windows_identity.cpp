/*
 * Asks Windows which user a process runs as, which program it was started from and which process
 * is at the client end of a pipe. The SID queries go from a process handle to its token and turn
 * the token's user into text; a failure on the way gives an empty string, or 0 for the pid.
 */
#include "services/windows_identity.h"

#ifdef Q_OS_WIN

#include <memory>
#include <qt_windows.h>
#include <sddl.h>
#include <string>

namespace quillbox::windows_identity {

namespace {

struct HandleCloser {
    void operator()(HANDLE handle) const {
        // Windows calls report failure with either value, so neither is closed.
        if (handle != nullptr && handle != INVALID_HANDLE_VALUE)
            ::CloseHandle(handle);
    }
};
using Handle = std::unique_ptr<void, HandleCloser>;

QString tokenUserSid(HANDLE token) {
    // The first call asks only for the size, as a SID has no fixed length.
    DWORD size = 0;
    ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    if (size == 0)
        return {};
    QByteArray buffer(qsizetype(size), Qt::Uninitialized);
    if (!::GetTokenInformation(token, TokenUser, buffer.data(), size, &size))
        return {};
    // The SID pointer leads into buffer, which must stay alive until the text is made.
    const auto* user = reinterpret_cast<const TOKEN_USER*>(buffer.constData());
    wchar_t* text = nullptr;
    if (!::ConvertSidToStringSidW(user->User.Sid, &text))
        return {};
    const QString sid = QString::fromWCharArray(text);
    ::LocalFree(text);
    return sid;
}

QString processTokenUserSid(HANDLE process) {
    HANDLE token = nullptr;
    if (!::OpenProcessToken(process, TOKEN_QUERY, &token))
        return {};
    const Handle owned(token);
    return tokenUserSid(token);
}

} // namespace

QString currentUserSid() {
    // Looked up once and then kept, an empty result included.
    static const QString sid = processTokenUserSid(::GetCurrentProcess());
    return sid;
}

QString processUserSid(qint64 pid) {
    if (pid <= 0)
        return {};
    const Handle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, DWORD(pid)));
    if (!process)
        return {};
    return processTokenUserSid(process.get());
}

QString processImagePath(qint64 pid) {
    if (pid <= 0)
        return {};
    const Handle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, DWORD(pid)));
    if (!process)
        return {};
    // Room for the longest path Windows allows; length goes in as the capacity and comes back as
    // the characters written.
    std::wstring path(32768, L'\0');
    DWORD length = DWORD(path.size());
    if (!::QueryFullProcessImageNameW(process.get(), 0, path.data(), &length))
        return {};
    return QString::fromWCharArray(path.data(), int(length));
}

qint64 namedPipeClientPid(qintptr pipe) {
    ULONG pid = 0;
    if (!::GetNamedPipeClientProcessId(reinterpret_cast<HANDLE>(pipe), &pid))
        return 0;
    return qint64(pid);
}

} // namespace quillbox::windows_identity

#endif
