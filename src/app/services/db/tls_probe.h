#pragma once

#include <QByteArray>
#include <QString>

namespace quillbox::db {

// The server certificate a TLS handshake showed, as lower-case hex digests of its DER form.
struct ServerCertificate {
    QByteArray sha1Hex;
    QByteArray sha256Hex;
};

// Opens a connection of its own to the server, reads its greeting and, when the server offers
// TLS, asks for it and takes the certificate from the handshake, then closes. Nothing but the
// TLS request is sent: no user name, no password. Raises DbError 2026 when the server offers
// no TLS, the server's own error when it refuses at once, and a client error (2002, 2003,
// 2013, 2027) when the socket or the greeting fails; each step waits at most `timeoutSeconds`.
// With `caFile` given, the certificate chain must lead to a certificate of that file and the
// certificate must name `host` (a DNS name or an IP address): UntrustedCertificateError
// otherwise.
ServerCertificate probeServerCertificate(const QString& host, int port, int timeoutSeconds,
                                         const QString& caFile = {});

} // namespace quillbox::db
