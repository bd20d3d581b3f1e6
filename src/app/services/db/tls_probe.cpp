/*
 * Learns which certificate a database server shows, without logging in. The probe connects a plain
 * socket, reads the server's greeting packet, sends a short request to switch to TLS, runs the
 * handshake on the same socket and hashes the certificate it got. The steps must keep this order,
 * because the greeting says whether TLS is offered and the handshake may start only after the
 * request. The socket helpers have a Windows and a POSIX form with the same names, so the code
 * after them is mostly shared. Failures leave as exceptions, and scope guards release the socket
 * and the OpenSSL objects.
 */
#include "services/db/tls_probe.h"

#include "services/db/db.h"

#include <QFile>
#include <QHostAddress>
#include <QScopeGuard>
#include <cerrno>
#include <cstring>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <netdb.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>
#endif

namespace quillbox::db {

namespace {

// Capability bits of the client/server protocol.
constexpr quint32 kClientLongPassword = 0x1;
constexpr quint32 kClientProtocol41 = 0x200;
constexpr quint32 kClientSsl = 0x800;
constexpr quint32 kClientSecureConnection = 0x8000;
constexpr unsigned char kUtf8mb4GeneralCi = 45;

[[noreturn]] void fail(unsigned number, const QString& message) {
    throw DbError(number, message);
}

#ifdef _WIN32
using Socket = SOCKET;

void closeSocket(Socket fd) {
    ::closesocket(fd);
}

int lastSocketError() {
    return ::WSAGetLastError();
}

// Winsock is started once for the process and left running.
void startSockets() {
    // The static's initialiser runs once even when several threads arrive together, and its
    // outcome is kept: after a failed start, each later call raises 2002 without trying again.
    static const bool started = [] {
        WSADATA data{};
        return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    if (!started)
        fail(2002, QStringLiteral("Can't start Windows sockets"));
}

// A socket that no child process inherits, its reads and writes bounded by `seconds`.
Socket openSocket(const addrinfo* a, int seconds) {
    const Socket fd = ::WSASocketW(a->ai_family, a->ai_socktype, a->ai_protocol, nullptr, 0,
                                   WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
    if (fd == INVALID_SOCKET)
        return fd;
    // Winsock takes these limits in milliseconds, so 30 seconds become 30000; the POSIX form below
    // fills a timeval instead.
    const DWORD limit = DWORD(seconds) * 1000;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&limit), sizeof limit);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&limit), sizeof limit);
    return fd;
}

// connect() on Windows ignores the send limit, so it is made without blocking and waited for.
bool connectWithin(Socket fd, const addrinfo* a, int seconds) {
    u_long on = 1, off = 0;
    if (::ioctlsocket(fd, FIONBIO, &on) != 0)
        return false;
    if (::connect(fd, a->ai_addr, int(a->ai_addrlen)) != 0) {
        if (::WSAGetLastError() != WSAEWOULDBLOCK)
            return false;
        fd_set writable, failed;
        FD_ZERO(&writable);
        FD_ZERO(&failed);
        FD_SET(fd, &writable);
        // Windows reports a refused connection in the exception set, so watching it ends the wait
        // early instead of at the limit.
        FD_SET(fd, &failed);
        timeval limit{seconds, 0};
        if (::select(0, nullptr, &writable, &failed, &limit) != 1 || !FD_ISSET(fd, &writable))
            return false;
        int error = 0;
        int size = sizeof error;
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &size) != 0 ||
            error != 0)
            return false;
    }
    // Blocking mode must come back, since readExactly and the TLS handshake take a call that would
    // block for a failure.
    return ::ioctlsocket(fd, FIONBIO, &off) == 0;
}

int receive(Socket fd, unsigned char* into, std::size_t size) {
    return ::recv(fd, reinterpret_cast<char*>(into), int(size), 0);
}

bool sendAll(Socket fd, const unsigned char* data, std::size_t size) {
    return ::send(fd, reinterpret_cast<const char*>(data), int(size), 0) == int(size);
}
#else
using Socket = int;
constexpr Socket INVALID_SOCKET = -1;

void closeSocket(Socket fd) {
    ::close(fd);
}

int lastSocketError() {
    return errno;
}

void startSockets() {}

Socket openSocket(const addrinfo* a, int seconds) {
    const int fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0)
        return INVALID_SOCKET;
    // Both limits also bound connect() and the TLS handshake on this blocking socket.
    timeval limit{};
    limit.tv_sec = seconds;
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    return fd;
}

bool connectWithin(Socket fd, const addrinfo* a, int) {
    return ::connect(fd, a->ai_addr, a->ai_addrlen) == 0;
}

ssize_t receive(Socket fd, unsigned char* into, std::size_t size) {
    return ::recv(fd, into, size, 0);
}

// MSG_NOSIGNAL turns a write to a closed connection into an error return; without it SIGPIPE would
// by default end the process. A send that takes fewer bytes than asked counts as a failure.
bool sendAll(Socket fd, const unsigned char* data, std::size_t size) {
    return ::send(fd, data, size, MSG_NOSIGNAL) == ssize_t(size);
}
#endif

// Hands back a connected, blocking socket that the caller must close. A name that does not resolve
// raises 2005; when none of its addresses accepts a connection, 2002 is raised.
Socket connectedSocket(const QString& host, int port, int timeoutSeconds) {
    startSockets();
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const QByteArray name = host.toUtf8();
    const QByteArray service = QByteArray::number(port);
    if (getaddrinfo(name.constData(), service.constData(), &hints, &found) != 0 || !found)
        fail(2005, QStringLiteral("Unknown server host '%1'").arg(host));
    const auto freeFound = qScopeGuard([found] { freeaddrinfo(found); });
    // Zero cannot be passed on, because a zero SO_RCVTIMEO or SO_SNDTIMEO means no limit; zero and
    // negative values become 30 seconds.
    const int seconds = timeoutSeconds > 0 ? timeoutSeconds : 30;
    // One name may resolve to several addresses, for example IPv6 and IPv4. They are tried in the
    // resolver's order, each with the full time limit, and the first that connects wins.
    for (const addrinfo* a = found; a; a = a->ai_next) {
        const Socket fd = openSocket(a, seconds);
        if (fd == INVALID_SOCKET)
            continue;
        if (connectWithin(fd, a, seconds))
            return fd;
        closeSocket(fd);
    }
    fail(2002,
         QStringLiteral("Can't connect to server on '%1' (%2)").arg(host).arg(lastSocketError()));
}

// A stream socket may deliver a packet in pieces, so the loop runs until `size` bytes are in: of
// 74 wanted, a first read of 50 leaves 24. Returns false on a closed connection, an error or the
// time limit; a size of 0 succeeds without reading.
bool readExactly(Socket fd, unsigned char* into, std::size_t size) {
    while (size > 0) {
        const auto got = receive(fd, into, size);
        if (got <= 0) {
#ifndef _WIN32
            if (got < 0 && errno == EINTR)
                continue;
#endif
            return false;
        }
        into += got;
        size -= std::size_t(got);
    }
    return true;
}

// One packet of the plain protocol: the payload and its sequence number.
QByteArray readPacket(Socket fd) {
    unsigned char header[4];
    if (!readExactly(fd, header, sizeof header))
        fail(2013, QStringLiteral("Lost connection to server at 'handshake: reading initial "
                                  "communication packet'"));
    // The length is three bytes, lowest first: 4a 00 00 gives 74, and the largest is 16777215. The
    // fourth header byte, the sequence number, is not checked.
    const std::size_t length = header[0] | (header[1] << 8) | (header[2] << 16);
    QByteArray payload(qsizetype(length), Qt::Uninitialized);
    if (!readExactly(fd, reinterpret_cast<unsigned char*>(payload.data()), length))
        fail(2013, QStringLiteral("Lost connection to server at 'handshake: reading initial "
                                  "communication packet'"));
    return payload;
}

// The capability bits of the server's greeting; the server's error when it sent one.
quint32 greetingCapabilities(const QByteArray& greeting) {
    const auto byte = [&greeting](qsizetype i) { return quint32(quint8(greeting.at(i))); };
    if (!greeting.isEmpty() && quint8(greeting.at(0)) == 0xff && greeting.size() >= 3) {
        // The error number is stored low byte first: 15 04 gives 0x0415, which is 1045.
        const unsigned number = byte(1) | (byte(2) << 8);
        QByteArray text = greeting.mid(3);
        // When a state marker is present, '#' and the five characters after it are cut off,
        // leaving the message text.
        if (text.startsWith('#'))
            text = text.mid(6);
        throw DbError(number, QString::fromUtf8(text));
    }
    if (greeting.isEmpty() || quint8(greeting.at(0)) != 10)
        fail(2027, QStringLiteral("Malformed packet"));
    // protocol version, server version (NUL-ended), thread id, 8 scramble bytes, a filler
    const qsizetype versionEnd = greeting.indexOf('\0', 1);
    // With a six-character version, its NUL is at index 7 and the capability bytes start at 7 + 1
    // + 4 + 8 + 1 = 21, so the greeting needs at least 23 bytes.
    const qsizetype capabilities = versionEnd + 1 + 4 + 8 + 1;
    if (versionEnd < 0 || greeting.size() < capabilities + 2)
        fail(2027, QStringLiteral("Malformed packet"));
    return byte(capabilities) | (byte(capabilities + 1) << 8);
}

QByteArray digestHex(X509* certificate, const EVP_MD* md) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (X509_digest(certificate, md, digest, &size) != 1)
        fail(2026, QStringLiteral("TLS/SSL error: cannot read the server certificate"));
    return QByteArray(reinterpret_cast<const char*>(digest), qsizetype(size)).toHex();
}

} // namespace

ServerCertificate probeServerCertificate(const QString& host, int port, int timeoutSeconds,
                                         const QString& caFile) {
    const Socket fd = connectedSocket(host, port, timeoutSeconds);
    // Declared before the TLS guards, so it runs after them: the TLS objects are freed first, then
    // the socket is closed. SSL_free does not close a descriptor given through SSL_set_fd.
    const auto closeAtEnd = qScopeGuard([fd] { closeSocket(fd); });

    if (!(greetingCapabilities(readPacket(fd)) & kClientSsl))
        fail(2026, QStringLiteral("TLS/SSL error: SSL is required, but the server does not "
                                  "support it"));

    // The TLS request: capabilities, largest packet, character set, 23 reserved bytes.
    unsigned char request[4 + 32] = {32, 0, 0, 1};
    // The header set above holds the payload length 32 and sequence number 1, the one after the
    // greeting. The flags combine to 0x8a01, so the loop writes 01 8a 00 00 at bytes 4 to 7 and,
    // for the packet size, 00 00 00 01 at bytes 8 to 11.
    const quint32 flags =
        kClientLongPassword | kClientProtocol41 | kClientSsl | kClientSecureConnection;
    const quint32 maxPacket = 16u * 1024 * 1024;
    for (int i = 0; i < 4; ++i) {
        request[4 + i] = (flags >> (8 * i)) & 0xff;
        request[8 + i] = (maxPacket >> (8 * i)) & 0xff;
    }
    request[12] = kUtf8mb4GeneralCi;
    if (!sendAll(fd, request, sizeof request))
        fail(2013, QStringLiteral("Lost connection to server during the TLS request"));

    SSL_CTX* context = SSL_CTX_new(TLS_client_method());
    if (!context)
        fail(2026, QStringLiteral("TLS/SSL error: out of memory"));
    const auto freeContext = qScopeGuard([context] { SSL_CTX_free(context); });
    SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
    const bool checkChain = !caFile.isEmpty();
    if (checkChain) {
        const QByteArray caPath = QFile::encodeName(caFile);
        if (SSL_CTX_load_verify_locations(context, caPath.constData(), nullptr) != 1)
            throw UntrustedCertificateError(
                QStringLiteral("the CA file %1 cannot be read").arg(caFile));
        // The handshake fails on a bad chain; the reason is read from the result below.
        SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
        // The parameters belong to the context and are not freed here. The name must be set before
        // SSL_new, which copies them into the connection.
        X509_VERIFY_PARAM* param = SSL_CTX_get0_param(context);
        const QByteArray name = host.toUtf8();
        // Text that QHostAddress cannot parse is taken for a DNS name; an address literal is
        // compared with the IP addresses in the certificate instead.
        const bool named = QHostAddress(host).isNull()
                               ? X509_VERIFY_PARAM_set1_host(param, name.constData(), 0) == 1
                               : X509_VERIFY_PARAM_set1_ip_asc(param, name.constData()) == 1;
        if (!named)
            fail(2026, QStringLiteral("TLS/SSL error: cannot check the name %1").arg(host));
    } else {
        // Without a CA the certificate is compared with the pinned one by the caller.
        SSL_CTX_set_verify(context, SSL_VERIFY_NONE, nullptr);
    }
    SSL* tls = SSL_new(context);
    if (!tls)
        fail(2026, QStringLiteral("TLS/SSL error: out of memory"));
    const auto freeTls = qScopeGuard([tls] { SSL_free(tls); });
    // OpenSSL takes a Windows socket handle as an int too.
    if (SSL_set_fd(tls, int(fd)) != 1 || SSL_connect(tls) != 1) {
        // The verify result separates a rejected certificate from other handshake failures: it
        // stays X509_V_OK when, say, the two sides share no protocol version, and then the general
        // error 2026 is raised.
        const long verified = SSL_get_verify_result(tls);
        if (checkChain && verified != X509_V_OK)
            throw UntrustedCertificateError(
                QString::fromUtf8(X509_verify_cert_error_string(verified)));
        fail(2026, QStringLiteral("TLS/SSL error: the TLS handshake failed"));
    }
    X509* certificate = SSL_get1_peer_certificate(tls);
    if (!certificate)
        fail(2026, QStringLiteral("TLS/SSL error: the server showed no certificate"));
    const auto freeCertificate = qScopeGuard([certificate] { X509_free(certificate); });
    ServerCertificate seen{digestHex(certificate, EVP_sha1()),
                           digestHex(certificate, EVP_sha256())};
    SSL_shutdown(tls);
    return seen;
}

} // namespace quillbox::db
