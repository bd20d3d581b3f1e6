/*
 * Checks what a client gives away when it logs in to a database server, with and without TLS. Two
 * fake servers, each on a thread of its own, speak just enough of the MySQL protocol to draw out a
 * login; they collect the received bytes under a mutex, and the tests search these for the user
 * name and password. The remaining tests use real servers and go through the probe or MySQLService
 * with its stored settings, to check certificate pinning and CA files. In the pinning test the
 * order counts: a first connection must store the pin before another certificate can be refused.
 */
#include "services/db/db.h"
#include "services/db/tls_probe.h"
#include "services/mysql_service.h"
#include "support/fake_server_config_store.h"
#include "support/private_server.h"
#include "support/run_task.h"
#include "support/test_database.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <csignal>
#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <atomic>
#include <mutex>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <sys/time.h>
#include <thread>
#include <unistd.h>

using namespace quillbox;
using namespace quillbox::test;

namespace {

// A server that greets like MariaDB but offers no TLS and asks for the clear-text password
// plug-in, then records every byte any client sends until it hangs up.
class TlsLessServer {
public:
    // Port 0 in the zeroed address lets the kernel pick a free port, which getsockname reads back.
    // The socket already listens when the constructor returns, so a client may connect before the
    // thread reaches accept. The thread starts last because it uses m_listener.
    TlsLessServer() {
        m_listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(m_listener, 8);
        socklen_t size = sizeof address;
        getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &size);
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    // The shutdown wakes a thread blocked in accept, which then fails and ends serve(). A client
    // still being served is finished first, so the join can wait for that client's receive limit.
    ~TlsLessServer() {
        m_stop = true;
        shutdown(m_listener, SHUT_RDWR);
        close(m_listener);
        m_thread.join();
    }
    int port() const { return m_port; }
    // Everything received so far, over every connection.
    std::string received() {
        // Returns a copy under the lock, because the server thread may be appending at the same
        // moment.
        std::lock_guard lock(m_mutex);
        return m_received;
    }

private:
    static std::string greeting() {
        std::string p;
        p += char(10);
        p += std::string("5.5.5-10.11.0-MariaDB") + '\0';
        // The explicit length is needed: built from a plain C string, the value would end at its
        // first zero byte.
        p += std::string("\x01\x00\x00\x00", 4);         // thread id
        p += "abcdefgh";                                 // first scramble part
        p += '\0';                                       // filler
        // Little-endian, so the two bytes mean 0xa20f. The TLS flag is 0x0800, which is clear
        // here; the other fake server sends 0xaa0f, the same value with that flag set.
        p += std::string("\x0f\xa2", 2);                 // capabilities: protocol 4.1, no TLS
        p += char(45);                                   // utf8mb4
        p += std::string("\x02\x00", 2);                 // status
        // These are the high 16 bits of the flags, so 0x000b stands for 0x000b0000. It includes
        // 0x00080000, which tells the client that a plug-in name follows at the end of the
        // greeting.
        p += std::string("\x0b\x00", 2);                 // upper capabilities: plug-in auth
        // Counts both scramble parts and the closing zero: 8 + 12 + 1 = 21.
        p += char(21);                                   // scramble length
        p += std::string(10, '\0');                      // reserved
        p += std::string("ijklmnopqrst") + '\0';         // second scramble part
        p += std::string("mysql_clear_password") + '\0'; // "send me the password"
        // The packet header is a three-byte little-endian payload length and a sequence number, 0
        // for the first packet. The payload here has 88 bytes, so the header is 58 00 00 00 in
        // hex.
        std::string packet = {char(p.size()), char(p.size() >> 8), char(p.size() >> 16), 0};
        return packet + p;
    }

    void serve() {
        while (!m_stop) {
            const int client = accept(m_listener, nullptr, nullptr);
            if (client < 0)
                return;
            // After three silent seconds recv fails and the loop below ends. Clients are served
            // one at a time, so without the limit an idle one would block the next client and the
            // destructor's join.
            timeval limit{3, 0};
            setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
            const std::string hello = greeting();
            // MSG_NOSIGNAL turns a write to a client that has hung up into an error return;
            // otherwise SIGPIPE could end the whole test program.
            send(client, hello.data(), hello.size(), MSG_NOSIGNAL);
            char buffer[4096];
            ssize_t got;
            while ((got = recv(client, buffer, sizeof buffer, 0)) > 0) {
                // The lock covers the append alone and not the blocking recv, so received() does
                // not have to wait for the client.
                std::lock_guard lock(m_mutex);
                m_received.append(buffer, std::size_t(got));
            }
            close(client);
        }
    }

    int m_listener = -1;
    int m_port = 0;
    // Atomic because the destructor sets it on the test's thread while serve() reads it on the
    // server's.
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    std::string m_received;
    std::thread m_thread;
};

// Waits for the connection attempt to end and turns its outcome into a value: the exception thrown
// by get(), or null when the login succeeded. The connection object stays in scope until the
// result has been read.
std::exception_ptr connectError(const db::ConnectOptions& options) {
    auto connection = db::Connection::start(options);
    auto ready = connection->ready();
    ready.waitForFinished();
    try {
        ready.result().get();
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

// The error must not be null, since rethrowing a null exception_ptr is undefined; callers assert
// that first. Any exception other than DbError gives 0, which matches none of the expected
// numbers.
unsigned errorNumber(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const db::DbError& e) {
        return e.number();
    } catch (...) {
        return 0;
    }
}

// The user name and the password are searched for literally in the recorded bytes, so the tests'
// search strings must be changed together with these values.
db::ConnectOptions options(int port, bool tls) {
    db::ConnectOptions o;
    o.host = QStringLiteral("127.0.0.1");
    o.port = port;
    o.user = QStringLiteral("owner");
    o.password = QStringLiteral("pw-9f3c-never-on-the-wire");
    o.tls = tls;
    o.connectTimeoutSeconds = 5;
    o.readWriteTimeoutSeconds = 5;
    return o;
}

TEST(TlsLoginTest, ServerWithoutTlsNeverReceivesTheLoginOrPassword) {
    // Each round gets a new server, so its record starts empty and bytes from the TLS round cannot
    // be taken for bytes of the plain one.
    for (const bool tls : {true, false}) {
        SCOPED_TRACE(tls ? "TLS on" : "TLS off");
        TlsLessServer server;
        const std::exception_ptr error = connectError(options(server.port(), tls));
        ASSERT_TRUE(error) << "the fake server cannot let anyone in";
        if (tls) {
            // 2026 is the client library's number for a failed SSL connection. It shows that the
            // attempt ended over the lack of TLS and not over a rejected login.
            EXPECT_EQ(errorNumber(error), 2026u); // refused before the login
        }
        const std::string seen = server.received();
        EXPECT_EQ(seen.find("pw-9f3c-never-on-the-wire"), std::string::npos);
        // Without TLS the client may go on to send its login, which names the user in clear, so
        // the user name is checked in the TLS round alone. The password must be absent in both.
        if (tls) {
            EXPECT_EQ(seen.find("owner"), std::string::npos) << "not even the user name";
        }
    }
}

TEST(TlsLoginTest, ProbeTakesTheCertificateOfATlsServerOnly) {
    QUILLBOX_REQUIRE_SERVER();
    const TestServer& s = TestServer::get();
    const db::ServerCertificate seen = db::probeServerCertificate(s.host, s.tlsPort, 5);
    // The digests are in hex, two characters a byte: SHA-1 has 20 bytes and so 40 characters,
    // SHA-256 has 32 bytes and so 64.
    EXPECT_EQ(seen.sha1Hex.size(), 40);
    EXPECT_EQ(seen.sha256Hex.size(), 64);
    // A pin is useful only if it is repeatable, so a second probe of the same server must give the
    // same digest.
    EXPECT_EQ(db::probeServerCertificate(s.host, s.tlsPort, 5).sha256Hex, seen.sha256Hex);
    // The probe has to throw here. If it returns, ADD_FAILURE marks the test as failed, since the
    // catch block would then never run.
    try {
        db::probeServerCertificate(s.host, s.plainPort, 5);
        ADD_FAILURE() << "the plain instance offers no TLS";
    } catch (const db::DbError& e) {
        EXPECT_EQ(e.number(), 2026u);
    }
}

// A self-signed certificate and its key in `dir` (`name`.pem, `name`.key), naming the server by
// `altName` ("IP:127.0.0.1", "DNS:db.example"); it is its own CA.
struct Certificate {
    // Both members are paths to files inside the temporary directory, which deletes them when it
    // is destroyed. The QTemporaryDir must therefore outlive every server that loads them.
    QString cert;
    QString key;
};
Certificate makeCertificate(const QTemporaryDir& dir, const QString& name, const QString& altName) {
    Certificate made{dir.filePath(name + QStringLiteral(".pem")),
                     dir.filePath(name + QStringLiteral(".key"))};
    QProcess openssl;
    // The -nodes option leaves the key unencrypted, so a server can load it without a passphrase.
    // The name goes in as a subjectAltName because that is where the address or host to be checked
    // is looked up.
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                   QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                   QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
                   QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
                   QStringLiteral("/CN=") + name, QStringLiteral("-addext"),
                   QStringLiteral("subjectAltName=") + altName, QStringLiteral("-keyout"), made.key,
                   QStringLiteral("-out"), made.cert});
    // EXPECT is used because ASSERT cannot return from a function with a result. On failure the
    // paths are still returned, and the error text of openssl appears in the test output.
    EXPECT_TRUE(openssl.waitForFinished(30000) && openssl.exitCode() == 0)
        << openssl.readAllStandardError().toStdString();
    return made;
}

// A server that greets like MariaDB, offers TLS with its own certificate, takes the login
// and then asks for the clear-text password plug-in; records every byte a client sends inside
// TLS.
class ClearTextAskingServer {
public:
    // The context gets its certificate and key before the thread starts, as serve() creates a TLS
    // session from it for each client that asks for one.
    explicit ClearTextAskingServer(const Certificate& certificate) {
        m_context = SSL_CTX_new(TLS_server_method());
        SSL_CTX_use_certificate_file(m_context, QFile::encodeName(certificate.cert).constData(),
                                     SSL_FILETYPE_PEM);
        SSL_CTX_use_PrivateKey_file(m_context, QFile::encodeName(certificate.key).constData(),
                                    SSL_FILETYPE_PEM);
        m_listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(m_listener, 8);
        socklen_t size = sizeof address;
        getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &size);
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    // No stop flag is needed: accept fails once the listener is shut down, and that ends the loop.
    // The context is freed after the join because the thread may still be using it.
    ~ClearTextAskingServer() {
        shutdown(m_listener, SHUT_RDWR);
        close(m_listener);
        m_thread.join();
        SSL_CTX_free(m_context);
    }
    int port() const { return m_port; }
    std::string received() {
        std::lock_guard lock(m_mutex);
        return m_received;
    }
    // How many clients sent a login (the first packet inside TLS).
    int logins() {
        std::lock_guard lock(m_mutex);
        return m_logins;
    }

private:
    // Puts the three-byte little-endian length and the sequence number before the payload. The
    // password request in talk() has 1 + 20 + 1 = 22 bytes, so its packet starts with 16 00 00 03
    // in hex.
    static std::string packet(const std::string& payload, char sequence) {
        return std::string{char(payload.size()), char(payload.size() >> 8),
                           char(payload.size() >> 16), sequence} +
               payload;
    }
    static std::string greeting() {
        std::string p;
        p += char(10);
        p += std::string("5.5.5-10.11.0-MariaDB") + '\0';
        p += std::string("\x01\x00\x00\x00", 4);
        p += "abcdefgh";
        p += '\0';
        p += std::string("\x0f\xaa", 2); // protocol 4.1, secure connection, TLS
        p += char(45);
        p += std::string("\x02\x00", 2);
        p += std::string("\x0b\x00", 2); // plug-in auth
        p += char(21);
        p += std::string(10, '\0');
        p += std::string("ijklmnopqrst") + '\0';
        // The greeting names an ordinary plug-in, so the demand for a clear-text password comes as
        // a later switch, after the login has arrived.
        p += std::string("mysql_native_password") + '\0';
        return packet(p, 0);
    }

    void serve() {
        for (;;) {
            const int client = accept(m_listener, nullptr, nullptr);
            if (client < 0)
                return;
            // The limits also bound the TLS handshake, reads and writes on this socket. A client
            // waiting for an answer to its password is cut off after three silent seconds, before
            // its own five-second limit.
            timeval limit{3, 0};
            setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
            setsockopt(client, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
            const std::string hello = greeting();
            send(client, hello.data(), hello.size(), MSG_NOSIGNAL);
            // A client that wants TLS first sends a 4-byte header and a 32-byte request in clear,
            // 36 bytes together. Reading exactly that many leaves the start of the handshake in
            // the socket for SSL_accept; a shorter request skips TLS.
            char request[36];
            if (recv(client, request, sizeof request, MSG_WAITALL) == ssize_t(sizeof request)) {
                SSL* tls = SSL_new(m_context);
                SSL_set_fd(tls, client);
                if (SSL_accept(tls) == 1)
                    talk(tls);
                // SSL_free does not close a socket set with SSL_set_fd, so the close below is
                // still needed.
                SSL_free(tls);
            }
            close(client);
        }
    }

    // Reads the login, asks for the password in clear, and records everything until the end.
    void talk(SSL* tls) {
        char buffer[4096];
        bool asked = false;
        int got;
        while ((got = SSL_read(tls, buffer, sizeof buffer)) > 0) {
            {
                std::lock_guard lock(m_mutex);
                m_received.append(buffer, std::size_t(got));
                // `asked` is still false only at the first read of a connection, so each
                // connection counts as one login at most. A client that finishes the handshake and
                // sends nothing is not counted.
                if (!asked)
                    ++m_logins;
            }
            if (!asked) {
                asked = true;
                // The byte 0xfe asks the client to switch to the named plug-in. The sequence
                // number is 3 because the greeting was 0, the TLS request 1 and the login 2.
                const std::string ask =
                    packet(std::string("\xfe") + "mysql_clear_password" + '\0', 3);
                SSL_write(tls, ask.data(), int(ask.size()));
            }
        }
    }

    SSL_CTX* m_context = nullptr;
    int m_listener = -1;
    int m_port = 0;
    std::mutex m_mutex;
    std::string m_received;
    int m_logins = 0;
    std::thread m_thread;
};

// The password goes to a server that asks for it in clear only when the server was
// authenticated beforehand (here: the pin of its own certificate); a first use sends nothing
// of it, and a wrong pin sends not even the login.
TEST(TlsLoginTest, ClearTextPasswordOnlyToAPinnedServer) {
    // The fake server's TLS writes may meet a client that already hung up, as it should.
    std::signal(SIGPIPE, SIG_IGN);
    QTemporaryDir dir;
    const Certificate own =
        makeCertificate(dir, QStringLiteral("fake"), QStringLiteral("IP:127.0.0.1"));
    ClearTextAskingServer server(own);
    // Probing the fake server gives the pin for the last case and must not count as a login, since
    // loginsBefore starts at 0 below.
    const QByteArray ownPin =
        db::probeServerCertificate(QStringLiteral("127.0.0.1"), server.port(), 5).sha256Hex;
    // `logins` is the number expected from this case alone. The pin of 64 letters has the length
    // of a real SHA-256 digest, so that case tests a mismatch and not a malformed pin.
    struct Case {
        const char* what;
        QByteArray pin;
        bool passwordSent;
        int logins;
    } cases[] = {
        {"first use", {}, false, 1},
        {"another certificate pinned", QByteArray(64, 'a'), false, 0},
        {"its own certificate pinned", ownPin, true, 1},
    };
    int loginsBefore = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // One server serves all cases and its record keeps growing. The size taken here lets the
        // substr below cut out the bytes of this case.
        const std::size_t before = server.received().size();
        db::ConnectOptions o = options(server.port(), true);
        o.tlsPinSha256 = c.pin;
        const std::exception_ptr error = connectError(o);
        ASSERT_TRUE(error) << "the fake server lets nobody in";
        const std::string seen = server.received().substr(before);
        EXPECT_EQ(seen.find("pw-9f3c-never-on-the-wire") != std::string::npos, c.passwordSent);
        // The server's count is cumulative too: after the three cases it should be 1, 1 and 2,
        // which gives differences of 1, 0 and 1.
        EXPECT_EQ(server.logins() - loginsBefore, c.logins);
        loginsBefore = server.logins();
        // This condition picks the first use: the login was sent, but the client refused the
        // request for the clear password and reports that as a problem of its own.
        if (!c.passwordSent && c.logins == 1) {
            EXPECT_EQ(errorNumber(error), db::kClearPasswordRefused);
            EXPECT_EQ(ServerConnectionException::from(error).problem(),
                      ServerProblem::clearPassword);
        }
        // The refusal must report the fingerprint the server really showed, not the pin it was
        // compared with.
        if (c.logins == 0) {
            const auto failure = ServerConnectionException::from(error);
            EXPECT_EQ(failure.problem(), ServerProblem::certificateChanged);
            EXPECT_EQ(failure.seenFingerprint(), QString::fromLatin1(ownPin));
        }
    }
}

// Overrides three limits and leaves the others at their defaults. One host attempt may take 3
// seconds, within the 6 allowed for the session.
Timings fast() {
    Timings t;
    t.hostStaggerMs = 150;
    t.hostAttemptMs = 3000;
    t.sessionConnectMs = 6000;
    return t;
}

// Uses the shared test server's account with any port, so the same settings also serve for the
// private servers.
ServerConfig tlsConfig(int port) {
    const TestServer& s = TestServer::get();
    return ServerConfig({QStringLiteral("127.0.0.1")}, port, QStringLiteral("mysql"), s.user,
                        s.password, true);
}

std::exception_ptr connectFailure(MySQLService& service) {
    return runTask(service.connect()).error;
}

// The first connection pins the certificate in the stored settings; a server that then shows
// another certificate at the same address is refused before any login, with both
// fingerprints named; accepting the new one on purpose lets the connection through again.
TEST(TlsPinningTest, FirstUsePinsAndAnotherCertificateIsRefused) {
    QUILLBOX_REQUIRE_SERVER();
    // The port is chosen once because two servers with different certificates must appear at the
    // same address, one after the other.
    const int port = PrivateServer::freePort({QStringLiteral("127.0.0.1")});
    // The shared TLS instance's certificate, at the address the settings name.
    {
        const int tlsPort = TestServer::get().tlsPort;
        // The settings take ownership of the store; the raw pointer is kept to look at what was
        // saved and is valid only while `settings` lives.
        auto* store = new MemoryServerConfigStore(tlsConfig(tlsPort));
        ServerSettings settings{std::unique_ptr<ServerConfigStore>(store)};
        runTask(settings.load());
        MySQLService service(settings, fast());
        ASSERT_TRUE(runTask(service.connect()).ok());
        const QString pin = settings.current()->tlsFingerprint();
        EXPECT_EQ(
            pin,
            QString::fromLatin1(
                db::probeServerCertificate(QStringLiteral("127.0.0.1"), tlsPort, 5).sha256Hex));
        ASSERT_TRUE(store->stored);
        EXPECT_EQ(store->stored->tlsFingerprint(), pin) << "kept in the settings";
        // The first connection records the certificate but has nothing to compare it with, so it
        // does not count as authenticated. The second one matches the stored pin and does.
        EXPECT_TRUE(service.sharedConnection()->facts().certificateSha256 == pin.toLatin1());
        EXPECT_FALSE(service.sharedConnection()->facts().serverAuthenticated) << "first use";
        ASSERT_TRUE(runTask(service.connect()).ok()) << "the same certificate again";
        EXPECT_TRUE(service.sharedConnection()->facts().serverAuthenticated);
    }

    QTemporaryDir dir;
    const Certificate first =
        makeCertificate(dir, QStringLiteral("one"), QStringLiteral("IP:127.0.0.1"));
    const Certificate second =
        makeCertificate(dir, QStringLiteral("two"), QStringLiteral("IP:127.0.0.1"));
    const auto tlsArgs = [](const Certificate& c) {
        return QStringList{QStringLiteral("--ssl-cert=") + c.cert,
                           QStringLiteral("--ssl-key=") + c.key};
    };
    auto* store = new MemoryServerConfigStore(tlsConfig(port));
    ServerSettings settings{std::unique_ptr<ServerConfigStore>(store)};
    runTask(settings.load());
    MySQLService service(settings, fast());
    QString firstPin;
    {
        // The inner scope destroys this server at its end, which frees the port for the one with
        // the second certificate.
        PrivateServer server(QStringLiteral("127.0.0.1"), port, tlsArgs(first));
        ASSERT_TRUE(server.running()) << server.problem().toStdString();
        ASSERT_TRUE(runTask(service.connect()).ok());
        firstPin = settings.current()->tlsFingerprint();
        ASSERT_EQ(firstPin.size(), 64);
        runTask(service.close());
    }
    PrivateServer server(QStringLiteral("127.0.0.1"), port, tlsArgs(second));
    ASSERT_TRUE(server.running()) << server.problem().toStdString();
    const db::Result before = server.exec(QStringLiteral("SHOW GLOBAL STATUS LIKE 'Connections'"));
    const std::exception_ptr refused = connectFailure(service);
    ASSERT_TRUE(refused);
    const ServerConnectionException failure = ServerConnectionException::from(refused);
    EXPECT_EQ(failure.problem(), ServerProblem::certificateChanged);
    ASSERT_TRUE(service.lastConnectFailure());
    const QString text = service.lastConnectFailure()->ownerText();
    EXPECT_TRUE(text.contains(ServerConfig::displayFingerprint(firstPin))) << text.toStdString();
    EXPECT_TRUE(text.contains(ServerConfig::displayFingerprint(failure.seenFingerprint())))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("quillbox-cli server trust")));
    EXPECT_EQ(settings.current()->tlsFingerprint(), firstPin) << "the pin stays until accepted";
    // Only the probe reached the server: no login was tried. The count rises by two, the probe
    // and this reading's own connection.
    const db::Result after = server.exec(QStringLiteral("SHOW GLOBAL STATUS LIKE 'Connections'"));
    // Row 0 holds the variable's name in column 0 and its count in column 1. One more connection
    // for a login would make the difference 3.
    EXPECT_EQ(after.value(0, 1).toLongLong() - before.value(0, 1).toLongLong(), 2);

    // Accepting the new certificate on purpose.
    const auto shown = runTask(MySQLService::serverCertificate(tlsConfig(port), fast()));
    ASSERT_TRUE(shown.ok());
    EXPECT_EQ(shown.get(), failure.seenFingerprint());
    runTask(settings.save(settings.current()->withTlsFingerprint(shown.get())));
    EXPECT_TRUE(runTask(service.connect()).ok());
}

// With a CA file the chain and the name are checked instead of a pin, and nothing is pinned.
TEST(TlsPinningTest, CaFileChecksChainAndName) {
    QUILLBOX_REQUIRE_SERVER();
    QTemporaryDir dir;
    const Certificate named =
        makeCertificate(dir, QStringLiteral("named"), QStringLiteral("IP:127.0.0.1"));
    const Certificate elsewhere =
        makeCertificate(dir, QStringLiteral("elsewhere"), QStringLiteral("DNS:db.example"));
    const Certificate stranger =
        makeCertificate(dir, QStringLiteral("stranger"), QStringLiteral("IP:127.0.0.1"));
    struct Case {
        const char* what;
        const Certificate& served;
        const Certificate& ca;
        ServerProblem problem; // `other` for a success
    } cases[] = {
        {"signed and named", named, named, ServerProblem::other},
        {"another name", elsewhere, elsewhere, ServerProblem::untrustedCertificate},
        {"another CA", named, stranger, ServerProblem::untrustedCertificate},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PrivateServer server(QStringLiteral("127.0.0.1"), 0,
                             {QStringLiteral("--ssl-cert=") + c.served.cert,
                              QStringLiteral("--ssl-key=") + c.served.key});
        ASSERT_TRUE(server.running()) << server.problem().toStdString();
        auto* store =
            new MemoryServerConfigStore(tlsConfig(server.port()).withTlsCaFile(c.ca.cert));
        ServerSettings settings{std::unique_ptr<ServerConfigStore>(store)};
        runTask(settings.load());
        MySQLService service(settings, fast());
        const auto end = runTask(service.connect());
        // `other` marks the case that must succeed. There the CA check itself authenticates the
        // server on the first connection, and the fingerprint stays empty.
        if (c.problem == ServerProblem::other) {
            ASSERT_TRUE(end.ok()) << messageOf(end.error).toStdString();
            EXPECT_TRUE(service.sharedConnection()->facts().serverAuthenticated);
            EXPECT_TRUE(settings.current()->tlsFingerprint().isEmpty()) << "nothing pinned";
        } else {
            ASSERT_FALSE(end.ok());
            EXPECT_EQ(ServerConnectionException::from(end.error).problem(), c.problem);
        }
    }
}

} // namespace
