#include "password_input.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <termios.h>
#include <unistd.h>

namespace quillbox::cli {

namespace {

std::optional<QByteArray> readLine(int fd) {
    QByteArray line;
    char c = 0;
    bool any = false;
    for (;;) {
        const ssize_t n = ::read(fd, &c, 1);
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
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        all.append(buffer, qsizetype(n));
    }
    OPENSSL_cleanse(buffer, sizeof buffer);
    if (all.isEmpty())
        return std::nullopt;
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
    const int tty = ::open("/dev/tty", O_RDWR | O_CLOEXEC);
    if (tty < 0)
        return std::nullopt;
    const QByteArray question = prompt.toUtf8();
    (void)!::write(tty, question.constData(), size_t(question.size()));
    termios saved{};
    const bool isTerminal = ::tcgetattr(tty, &saved) == 0;
    if (isTerminal) {
        termios quiet = saved;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        quiet.c_lflag |= ICANON;
        ::tcsetattr(tty, TCSAFLUSH, &quiet);
    }
    std::optional<QByteArray> line = readLine(tty);
    if (isTerminal)
        ::tcsetattr(tty, TCSAFLUSH, &saved);
    (void)!::write(tty, "\n", 1);
    ::close(tty);
    if (!line)
        return std::nullopt;
    return takeText(*line);
}

} // namespace quillbox::cli
