/*
 * Reads secrets from standard input or straight from the terminal. Standard input and the POSIX
 * terminal go through readBytes, which on POSIX also watches for a pending termination signal; the
 * Windows console has its own loop. PasswordInput and valueOrStdin then pass the raw bytes to
 * takeText, which decodes them and wipes their buffer. No result means that no input came; an
 * empty one means that an empty line was given.
 */
#include "password_input.h"

#include "utils/termination_signals.h"

#include <cerrno>
#include <openssl/crypto.h>

#ifdef _WIN32
#include <io.h>
#include <string>
#include <windows.h>
#define STDIN_FILENO 0
#else
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>
#endif

namespace quillbox::cli {

namespace {

#ifdef _WIN32
int readBytes(int fd, char* into, unsigned size) {
    return ::_read(fd, into, size);
}
#else
ssize_t readBytes(int fd, char* into, size_t size) {
    // SIGINT, SIGTERM or SIGHUP while the owner types: the signal is handed on at once (with
    // the vault not open that ends the program), and the input then ends here, as it does
    // after a signal that came before.
    if (const int pending = TerminationSignals::pendingDescriptor(); pending >= 0) {
        if (TerminationSignals::current()->first())
            return 0;
        // The wait has no time limit; the read below starts only once the input has data, has
        // ended or has failed.
        pollfd waits[2] = {{fd, POLLIN, 0}, {pending, POLLIN, 0}};
        while (::poll(waits, 2, -1) < 0 && errno == EINTR) {
        }
        // Tested before the input, so a signal wins when both are ready and the waiting bytes stay
        // unread.
        if (waits[1].revents & POLLIN) {
            TerminationSignals::current()->deliverPending();
            return 0;
        }
    }
    return ::read(fd, into, size);
}
#endif

// `any` tells an empty line from the end of input: "\n" gives an empty array, no byte at all gives
// none. A last line without a line feed still counts, and a read error ends the line as the end of
// input does.
std::optional<QByteArray> readLine(int fd) {
    QByteArray line;
    char c = 0;
    bool any = false;
    for (;;) {
        const auto n = readBytes(fd, &c, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        any = true;
        if (c == '\n')
            break;
        line.append(c);
    }
    if (!any)
        return std::nullopt;
    if (line.endsWith('\r'))
        line.chop(1);
    return line;
}

// Takes a reference to wipe the caller's own buffer. data() detaches a shared array, and then only
// the copy would be cleared, so pass one that nothing else holds.
QString takeText(QByteArray& bytes) {
    const QString text = QString::fromUtf8(bytes);
    OPENSSL_cleanse(bytes.data(), size_t(bytes.size()));
    return text;
}

} // namespace

std::optional<QByteArray> readStdinLine() {
    return readLine(STDIN_FILENO);
}

std::optional<QByteArray> readStdinRest() {
    QByteArray all;
    char buffer[4096];
    for (;;) {
        const auto n = readBytes(STDIN_FILENO, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        all.append(buffer, qsizetype(n));
    }
    OPENSSL_cleanse(buffer, sizeof buffer);
    // Tested before the line ending is cut: a single "\n" is an empty value, not a missing one.
    if (all.isEmpty())
        return std::nullopt;
    // Line feed first, then carriage return: "a\r\n" becomes "a", while "a\n\n" keeps one line
    // feed.
    if (all.endsWith('\n'))
        all.chop(1);
    if (all.endsWith('\r'))
        all.chop(1);
    return all;
}

std::optional<QString> valueOrStdin(const QString& value, bool rest) {
    if (value != QStringLiteral("-"))
        return value;
    std::optional<QByteArray> bytes = rest ? readStdinRest() : readStdinLine();
    if (!bytes)
        return std::nullopt;
    return takeText(*bytes);
}

std::optional<QString> PasswordInput::read(const QString& prompt) const {
    if (m_fromStdin) {
        std::optional<QByteArray> line = readStdinLine();
        if (!line)
            return std::nullopt;
        return takeText(*line);
    }
#ifdef _WIN32
    // The console itself, even when standard input and output are redirected.
    const HANDLE in = ::CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ,
                                    nullptr, OPEN_EXISTING, 0, nullptr);
    if (in == INVALID_HANDLE_VALUE)
        return std::nullopt;
    const HANDLE out = ::CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_WRITE,
                                     nullptr, OPEN_EXISTING, 0, nullptr);
    const std::wstring question = prompt.toStdWString();
    DWORD written = 0;
    if (out != INVALID_HANDLE_VALUE)
        ::WriteConsoleW(out, question.c_str(), DWORD(question.size()), &written, nullptr);
    DWORD saved = 0;
    const bool isConsole = ::GetConsoleMode(in, &saved) != FALSE;
    if (isConsole)
        ::SetConsoleMode(in, (saved & ~DWORD(ENABLE_ECHO_INPUT)) | ENABLE_LINE_INPUT);
    std::wstring typed;
    bool any = false;
    wchar_t c = 0;
    DWORD got = 0;
    // Reads one UTF-16 unit at a time; a surrogate pair is whole again in `typed` before the
    // conversion. When `in` has no console mode, the loop is skipped and the result is none.
    while (isConsole && ::ReadConsoleW(in, &c, 1, &got, nullptr) && got == 1) {
        any = true;
        if (c == L'\n')
            break;
        typed.push_back(c);
    }
    if (isConsole)
        ::SetConsoleMode(in, saved);
    if (out != INVALID_HANDLE_VALUE) {
        ::WriteConsoleW(out, L"\n", 1, &written, nullptr);
        ::CloseHandle(out);
    }
    ::CloseHandle(in);
    if (!typed.empty() && typed.back() == L'\r')
        typed.pop_back();
    QByteArray line = QString::fromStdWString(typed).toUtf8();
    OPENSSL_cleanse(typed.data(), typed.size() * sizeof(wchar_t));
    if (!any)
        return std::nullopt;
    return takeText(line);
#else
    const int tty = ::open("/dev/tty", O_RDWR | O_CLOEXEC);
    if (tty < 0)
        return std::nullopt;
    const QByteArray question = prompt.toUtf8();
    (void)!::write(tty, question.constData(), size_t(question.size()));
    termios saved{};
    const bool isTerminal = ::tcgetattr(tty, &saved) == 0;
    if (isTerminal) {
        // Changed on a copy, so that `saved` can be put back. TCSAFLUSH also drops what was typed
        // before echo went off, which keeps it out of the password.
        termios quiet = saved;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        quiet.c_lflag |= ICANON;
        ::tcsetattr(tty, TCSAFLUSH, &quiet);
    }
    // Nothing may return between here and the restored mode, or the terminal would stay without
    // echo.
    std::optional<QByteArray> line = readLine(tty);
    if (isTerminal)
        ::tcsetattr(tty, TCSAFLUSH, &saved);
    (void)!::write(tty, "\n", 1);
    ::close(tty);
    if (!line)
        return std::nullopt;
    return takeText(*line);
#endif
}

} // namespace quillbox::cli
