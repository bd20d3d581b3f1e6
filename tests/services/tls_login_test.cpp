/*
 * Checks that a login does not give its password to a server without TLS, and that the certificate
 * probe succeeds only where TLS is offered. TlsLessServer sends a greeting from its own thread on
 * a loopback port and collects the client's bytes under a mutex. connectError runs a real
 * connection against it and returns the exception, errorNumber reads the code from that, and the
 * test searches the collected bytes. The probe test talks to the shared test servers instead.
 */
#include "services/db/db.h"
#include "services/db/tls_probe.h"
#include "support/test_database.h"

#include <gtest/gtest.h>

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
    // The port is left at 0, so the kernel picks a free one and getsockname reads it back.
    // Listening begins before the thread starts; a client that connects at once waits in the queue
    // until accept takes it.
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
    // The order matters. The flag is set first, then shutdown wakes a blocked accept, which close
    // alone would not do on Linux, and join comes last because destroying a running std::thread
    // ends the program. A silent client can delay the join by about three seconds, the receive
    // timeout.
    ~TlsLessServer() {
        m_stop = true;
        shutdown(m_listener, SHUT_RDWR);
        close(m_listener);
        m_thread.join();
    }
    int port() const { return m_port; }
    // Everything received so far, over every connection.
    std::string received() {
        std::lock_guard lock(m_mutex);
        return m_received;
    }

private:
    // Builds the first packet of the protocol, with its fields in wire order and numbers low byte
    // first. Strings with zero bytes inside are given a length, since a plain C string would stop
    // at the first zero.
    static std::string greeting() {
        std::string p;
        p += char(10);
        p += std::string("5.5.5-10.11.0-MariaDB") + '\0';
        p += std::string("\x01\x00\x00\x00", 4);         // thread id
        p += "abcdefgh";                                 // first scramble part
        p += '\0';                                       // filler
        // Read low byte first this is 0xa20f: bit 0x0200, protocol 4.1, is set and bit 0x0800,
        // TLS, is not.
        p += std::string("\x0f\xa2", 2);                 // capabilities: protocol 4.1, no TLS
        p += char(45);                                   // utf8mb4
        p += std::string("\x02\x00", 2);                 // status
        p += std::string("\x0b\x00", 2);                 // upper capabilities: plug-in auth
        // 8 bytes in the first part, 12 in the second and the closing zero make 21.
        p += char(21);                                   // scramble length
        p += std::string(10, '\0');                      // reserved
        p += std::string("ijklmnopqrst") + '\0';         // second scramble part
        p += std::string("mysql_clear_password") + '\0'; // "send me the password"
        // The header is a three-byte length, low byte first, and sequence number 0. The payload
        // here has 88 bytes, so it reads 58 00 00 00 in hex.
        std::string packet = {char(p.size()), char(p.size() >> 8), char(p.size() >> 16), 0};
        return packet + p;
    }

    // Takes one client at a time and ends when accept fails, which is how the destructor stops it.
    void serve() {
        while (!m_stop) {
            const int client = accept(m_listener, nullptr, nullptr);
            if (client < 0)
                return;
            timeval limit{3, 0};
            setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
            const std::string hello = greeting();
            // Without MSG_NOSIGNAL a client that has already hung up would raise SIGPIPE and kill
            // the test process.
            send(client, hello.data(), hello.size(), MSG_NOSIGNAL);
            char buffer[4096];
            ssize_t got;
            // Nothing is sent after the greeting, so no login can succeed. The loop ends when the
            // client closes, on an error or after three silent seconds, which is sooner than the
            // client's own limit of five.
            while ((got = recv(client, buffer, sizeof buffer, 0)) > 0) {
                std::lock_guard lock(m_mutex);
                m_received.append(buffer, std::size_t(got));
            }
            close(client);
        }
    }

    int m_listener = -1;
    int m_port = 0;
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    std::string m_received;
    std::thread m_thread;
};

// Waits for the outcome and turns a thrown error into a value; null means the connection was made.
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

// Gives 0 for an exception that is not a DbError. The pointer must not be null, as rethrowing a
// null one is undefined; the caller asserts that first.
unsigned errorNumber(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const db::DbError& e) {
        return e.number();
    } catch (...) {
        return 0;
    }
}

db::ConnectOptions options(int port, bool tls) {
    db::ConnectOptions o;
    o.host = QStringLiteral("127.0.0.1");
    o.port = port;
    o.user = QStringLiteral("owner");
    // An unusual text, so finding it among the received bytes cannot be chance.
    o.password = QStringLiteral("pw-9f3c-never-on-the-wire");
    o.tls = tls;
    o.connectTimeoutSeconds = 5;
    o.readWriteTimeoutSeconds = 5;
    return o;
}

TEST(TlsLoginTest, ServerWithoutTlsNeverReceivesTheLoginOrPassword) {
    for (const bool tls : {true, false}) {
        SCOPED_TRACE(tls ? "TLS on" : "TLS off");
        // A new server for each round keeps the bytes of one round out of the other.
        TlsLessServer server;
        const std::exception_ptr error = connectError(options(server.port(), tls));
        ASSERT_TRUE(error) << "the fake server cannot let anyone in";
        if (tls) {
            EXPECT_EQ(errorNumber(error), 2026u); // refused before the login
        }
        const std::string seen = server.received();
        EXPECT_EQ(seen.find("pw-9f3c-never-on-the-wire"), std::string::npos);
        // With TLS off the user name may appear, since the login packet carries it; only the
        // password is ruled out for both rounds.
        if (tls) {
            EXPECT_EQ(seen.find("owner"), std::string::npos) << "not even the user name";
        }
    }
}

TEST(TlsLoginTest, ProbeTakesTheCertificateOfATlsServerOnly) {
    QUILLBOX_REQUIRE_SERVER();
    const TestServer& s = TestServer::get();
    const db::ServerCertificate seen = db::probeServerCertificate(s.host, s.tlsPort, 5);
    // SHA-1 has 20 bytes and SHA-256 has 32, at two hex digits each.
    EXPECT_EQ(seen.sha1Hex.size(), 40);
    EXPECT_EQ(seen.sha256Hex.size(), 64);
    EXPECT_EQ(db::probeServerCertificate(s.host, s.tlsPort, 5).sha256Hex, seen.sha256Hex);
    try {
        db::probeServerCertificate(s.host, s.plainPort, 5);
        ADD_FAILURE() << "the plain instance offers no TLS";
    } catch (const db::DbError& e) {
        // 2026 is the client library's number for a failed TLS connection.
        EXPECT_EQ(e.number(), 2026u);
    }
}

} // namespace
