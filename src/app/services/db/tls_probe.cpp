#include "services/db/tls_probe.h"

#include "services/db/db.h"

#include <QScopeGuard>
#include <cerrno>
#include <cstring>
#include <netdb.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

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

int connectedSocket(const QString& host, int port, int timeoutSeconds) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const QByteArray name = host.toUtf8();
    const QByteArray service = QByteArray::number(port);
    if (getaddrinfo(name.constData(), service.constData(), &hints, &found) != 0 || !found)
        fail(2005, QStringLiteral("Unknown server host '%1'").arg(host));
    const auto freeFound = qScopeGuard([found] { freeaddrinfo(found); });
    timeval limit{};
    limit.tv_sec = timeoutSeconds > 0 ? timeoutSeconds : 30;
    for (const addrinfo* a = found; a; a = a->ai_next) {
        const int fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol);
        if (fd < 0)
            continue;
        // Both limits also bound connect() and the TLS handshake on this blocking socket.
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
        if (::connect(fd, a->ai_addr, a->ai_addrlen) == 0)
            return fd;
        ::close(fd);
    }
    fail(2002, QStringLiteral("Can't connect to server on '%1' (%2)").arg(host).arg(errno));
}

bool readExactly(int fd, unsigned char* into, std::size_t size) {
    while (size > 0) {
        const ssize_t got = ::recv(fd, into, size, 0);
        if (got <= 0) {
            if (got < 0 && errno == EINTR)
                continue;
            return false;
        }
        into += got;
        size -= std::size_t(got);
    }
    return true;
}

// One packet of the plain protocol: the payload and its sequence number.
QByteArray readPacket(int fd) {
    unsigned char header[4];
    if (!readExactly(fd, header, sizeof header))
        fail(2013, QStringLiteral("Lost connection to server at 'handshake: reading initial "
                                  "communication packet'"));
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
        const unsigned number = byte(1) | (byte(2) << 8);
        QByteArray text = greeting.mid(3);
        if (text.startsWith('#'))
            text = text.mid(6);
        throw DbError(number, QString::fromUtf8(text));
    }
    if (greeting.isEmpty() || quint8(greeting.at(0)) != 10)
        fail(2027, QStringLiteral("Malformed packet"));
    // protocol version, server version (NUL-ended), thread id, 8 scramble bytes, a filler
    const qsizetype versionEnd = greeting.indexOf('\0', 1);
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

ServerCertificate probeServerCertificate(const QString& host, int port, int timeoutSeconds) {
    const int fd = connectedSocket(host, port, timeoutSeconds);
    const auto closeSocket = qScopeGuard([fd] { ::close(fd); });

    if (!(greetingCapabilities(readPacket(fd)) & kClientSsl))
        fail(2026, QStringLiteral("TLS/SSL error: SSL is required, but the server does not "
                                  "support it"));

    // The TLS request: capabilities, largest packet, character set, 23 reserved bytes.
    unsigned char request[4 + 32] = {32, 0, 0, 1};
    const quint32 flags =
        kClientLongPassword | kClientProtocol41 | kClientSsl | kClientSecureConnection;
    const quint32 maxPacket = 16u * 1024 * 1024;
    for (int i = 0; i < 4; ++i) {
        request[4 + i] = (flags >> (8 * i)) & 0xff;
        request[8 + i] = (maxPacket >> (8 * i)) & 0xff;
    }
    request[12] = kUtf8mb4GeneralCi;
    if (::send(fd, request, sizeof request, MSG_NOSIGNAL) != ssize_t(sizeof request))
        fail(2013, QStringLiteral("Lost connection to server during the TLS request"));

    SSL_CTX* context = SSL_CTX_new(TLS_client_method());
    if (!context)
        fail(2026, QStringLiteral("TLS/SSL error: out of memory"));
    const auto freeContext = qScopeGuard([context] { SSL_CTX_free(context); });
    // The certificate is pinned below, not checked against a CA (the settings carry none).
    SSL_CTX_set_verify(context, SSL_VERIFY_NONE, nullptr);
    SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
    SSL* tls = SSL_new(context);
    if (!tls)
        fail(2026, QStringLiteral("TLS/SSL error: out of memory"));
    const auto freeTls = qScopeGuard([tls] { SSL_free(tls); });
    if (SSL_set_fd(tls, fd) != 1 || SSL_connect(tls) != 1)
        fail(2026, QStringLiteral("TLS/SSL error: the TLS handshake failed"));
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
