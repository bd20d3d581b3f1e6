/*
 * Runs MySQLService against a test server and against loopback listeners that accept a connection
 * and then stay silent. The connection tests hand short time limits and lists of hosts to
 * openConnection, testConnection or connect, run the returned task to its end with runTask, and
 * check the ServerProblem or the text carried by the error. The Schema fixture loads settings from
 * memory, connects a service to the test's own database and runs ensureSchema. Its tests then read
 * the table definitions directly through TestDatabase, so the result is not judged by the service
 * that produced it.
 */
#include "services/mysql_service.h"
#include "support/fake_server_config_store.h"
#include "support/run_task.h"
#include "support/test_database.h"

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <gtest/gtest.h>

using namespace quillbox;
using namespace quillbox::test;

namespace {

// The limits lie far enough apart to be told from each other by the clock: a second host starts
// after 150 ms, one attempt ends after 700 ms, and the session gets 3000 ms. The test with a
// hanging first host measures the gap between the first two.
Timings fast() {
    Timings t;
    t.hostStaggerMs = 150;
    t.hostAttemptMs = 700;
    t.sessionConnectMs = 3000;
    return t;
}

// A listener that accepts connections and never says a word.
struct SilentServer {
    // Listens on a port chosen by the system. A test that needs a certain port closes the server
    // and listens again; the handler keeps working, because it is tied to the server object and
    // not to one listen call.
    SilentServer() {
        server.listen(QHostAddress::LocalHost);
        QObject::connect(&server, &QTcpServer::newConnection, [this] {
            // nextPendingConnection returns null once the queue is empty, which ends the loop.
            // Keeping the sockets lets a test see that a client came and, from the socket's state,
            // that it has hung up.
            while (QTcpSocket* s = server.nextPendingConnection())
                sockets.append(s);
        });
    }
    int port() const { return server.serverPort(); }
    QTcpServer server;
    // Plain pointers are enough: Qt makes each accepted socket a child of the server, which
    // deletes it.
    QList<QTcpSocket*> sockets;
};

// Listening without a port number makes the system pick a free one. The number has to be read
// while the probe still listens, since serverPort gives 0 after that.
int closedPort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    return probe.serverPort(); // closed again when probe dies
}

// Host, port, database and TLS vary by test, while the user is the test server's own. The password
// defaults to the right one, so a test that passes another changes nothing but the login.
ServerConfig config(QStringList hosts, int port, const QString& database, bool tls = false,
                    const QString& password = TestServer::get().password) {
    return ServerConfig(std::move(hosts), port, database, TestServer::get().user, password, tls);
}

// An exception_ptr can only be examined by rethrowing it. An error of another type is recorded as
// a test failure and mapped to other, so the caller can go on comparing. The pointer must not be
// null, which is why callers first assert that the task failed.
ServerProblem problemOf(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const ServerConnectionException& e) {
        return e.problem();
    } catch (...) {
        ADD_FAILURE() << "not a ServerConnectionException: " << messageOf(error).toStdString();
        return ServerProblem::other;
    }
}

} // namespace

// Hosts are given as ports on the loopback: "127.0.0.1" for the real server needs its port, so
// these tests give each host its own address from 127.0.0.x where they must differ.
TEST(MySQLServiceConnectTest, HangingFirstHostLosesToAWorkingSecondHost) {
    QUILLBOX_REQUIRE_SERVER();
    TestDatabase database;
    // Every host shares one port: the silent listener sits on the real server's port of
    // another loopback address.
    SilentServer silent;
    // A QTcpServer that is already listening refuses a second listen call, so the port taken by
    // the constructor is given up first.
    silent.server.close();
    ASSERT_TRUE(silent.server.listen(QHostAddress(QStringLiteral("127.0.0.2")),
                                     TestServer::get().plainPort));
    QElapsedTimer clock;
    clock.start();
    auto end = runTask(MySQLService::openConnection(
        config({"127.0.0.2", "127.0.0.1"}, TestServer::get().plainPort, database.name()), fast()));
    ASSERT_TRUE(end.ok()) << messageOf(end.error).toStdString();
    // 140 leaves 10 ms of slack below the 150 ms stagger. A shorter time would mean that the
    // second host did not wait its turn; 700 ms or more would mean that it waited for the first to
    // fail.
    EXPECT_GE(clock.elapsed(), 140); // the second host started after the stagger
    EXPECT_LT(clock.elapsed(), 700); // and before the first gave up
    // Sockets are collected by an event handler, so the list may still be empty when the
    // connection task has ended; hence the wait.
    EXPECT_TRUE(waitUntil([&] { return !silent.sockets.isEmpty(); }));
    // The hanging attempt gives up at its limit and its socket is closed.
    EXPECT_TRUE(waitUntil(
        [&] {
            return !silent.sockets.isEmpty() &&
                   silent.sockets.first()->state() == QAbstractSocket::UnconnectedState;
        },
        3000));
    end.get()->close();
}

TEST(MySQLServiceConnectTest, FailuresAreClassifiedAndTheWorstIsReported) {
    QUILLBOX_REQUIRE_SERVER();
    TestDatabase database;
    const int port = TestServer::get().plainPort;
    SilentServer silent;
    silent.server.close();
    ASSERT_TRUE(silent.server.listen(QHostAddress(QStringLiteral("127.0.0.3")), port));
    SilentServer silent2;
    silent2.server.close();
    ASSERT_TRUE(silent2.server.listen(QHostAddress(QStringLiteral("127.0.0.4")), port));
    struct Case {
        const char* what;
        ServerConfig config;
        ServerProblem problem;
    } cases[] = {
        {"bad login beats a hang",
         config({"127.0.0.3", "127.0.0.1"}, port, database.name(), false, "wrong"),
         ServerProblem::badLogin},
        {"two hangs: the first failure", config({"127.0.0.3", "127.0.0.4"}, port, database.name()),
         ServerProblem::unreachable},
        {"closed port", config({"127.0.0.1"}, closedPort(), database.name()),
         ServerProblem::unreachable},
        {"wrong database", config({"127.0.0.1"}, port, QStringLiteral("no_such_db")),
         ServerProblem::noDatabase},
        {"tls required, none offered", config({"127.0.0.1"}, port, database.name(), true),
         ServerProblem::noTls},
    };
    for (const Case& c : cases) {
        auto end = runTask(MySQLService::openConnection(c.config, fast()));
        // Ends the test at the first row that connects, because problemOf needs an error to
        // rethrow.
        ASSERT_FALSE(end.ok()) << c.what;
        EXPECT_EQ(serverProblemName(problemOf(end.error)), serverProblemName(c.problem)) << c.what;
    }
}

TEST(MySQLServiceConnectTest, TlsInstanceGivesAnEncryptedSession) {
    QUILLBOX_REQUIRE_SERVER();
    // Success stands for encryption here: the same flag against the plain port ends in noTls in
    // the test above. The server's own mysql database exists already, so no TestDatabase is made.
    auto end = runTask(MySQLService::testConnection(
        config({"127.0.0.1"}, TestServer::get().tlsPort, QStringLiteral("mysql"), true), fast()));
    EXPECT_TRUE(end.ok()) << messageOf(end.error).toStdString();
}

TEST(MySQLServiceConnectTest, ConnectWithoutSettingsNeverTouchesTheNetwork) {
    // The store is empty and load is not called, so there is no host to try and connect has to
    // fail on the settings alone.
    ServerSettings settings(std::make_unique<MemoryServerConfigStore>());
    MySQLService service(settings, fast());
    auto end = runTask(service.connect(1000));
    ASSERT_FALSE(end.ok());
    EXPECT_EQ(problemOf(end.error), ServerProblem::notConfigured);
    EXPECT_EQ(messageOf(end.error), QStringLiteral("ServerConnectionException(notConfigured)"));
}

TEST(MySQLServiceConnectTest, TimeLimitOfConnectReportsUnreachable) {
    SilentServer silent;
    // In the MySQL protocol the server speaks first, so a client of the silent listener waits for
    // a greeting that does not come.
    ServerSettings settings(std::make_unique<MemoryServerConfigStore>(
        ServerConfig({"127.0.0.1"}, silent.port(), "d", "u", "", false)));
    runTask(settings.load()).get();
    Timings t = fast();
    // Raised far above the 300 ms given to connect. The session limit stays at 3000 ms, so the
    // limit passed to connect is the first to run out.
    t.hostAttemptMs = 5000;
    MySQLService service(settings, t);
    auto end = runTask(service.connect(300));
    ASSERT_FALSE(end.ok());
    EXPECT_EQ(messageOf(end.error), QStringLiteral("ServerConnectionException(unreachable)"));
    EXPECT_FALSE(service.isConnected());
}

TEST(MySQLServiceConnectTest, WorstKeepsTheEarlierAmongEqualWeights) {
    const QList<ServerConnectionException> failures{{ServerProblem::unreachable, "a"},
                                                    {ServerProblem::other, "b"},
                                                    {ServerProblem::noDatabase, "c"},
                                                    {ServerProblem::badLogin, "d"}};
    // noDatabase outweighs the two failures before it, and badLogin, which weighs the same, comes
    // too late to replace it. A comparison that let equals win would return "d".
    EXPECT_EQ(ServerConnectionException::worst(failures).detail(), QStringLiteral("c"));
}

namespace {
struct Schema : ::testing::Test {
    void SetUp() override {
        // A skip in SetUp keeps the test body from running, so the two pointers left null here are
        // not used.
        if (!TestServer::get().available)
            GTEST_SKIP();
        settings = std::make_unique<ServerSettings>(std::make_unique<MemoryServerConfigStore>(
            config({"127.0.0.1"}, TestServer::get().plainPort, database.name())));
        runTask(settings->load()).get();
        service = std::make_unique<MySQLService>(*settings, fast());
        runTask(service->connect(3000)).get();
    }
    // Asks information_schema through the test's own connection. Sorting by position makes a
    // comparison cover the order of the columns as well as their names; a table that does not
    // exist gives an empty list.
    QStringList columnsOf(const QString& table) {
        const db::Result r = database.exec(
            "SELECT COLUMN_NAME FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = ? AND "
            "TABLE_NAME = ? ORDER BY ORDINAL_POSITION",
            {database.name(), table});
        QStringList names;
        for (const auto& row : r.rows)
            names.append(row[0].toString());
        return names;
    }
    // Members are destroyed in reverse order: the service goes first, then the settings it was
    // built on, and the database last.
    TestDatabase database;
    std::unique_ptr<ServerSettings> settings;
    std::unique_ptr<MySQLService> service;
};
} // namespace

TEST_F(Schema, CreatedOnceAndCountsTheVaultUser) {
    EXPECT_EQ(runTask(service->getAdminUserCount()).get(), 0); // no users table yet: 1146
    runTask(service->ensureSchema()).get();
    // The order counts too. The next test expects the same 22 names from a table that was
    // upgraded, so a new and an upgraded table must end up alike.
    EXPECT_EQ(columnsOf("accounts"), (QStringList{"id",
                                                  "name",
                                                  "username",
                                                  "email",
                                                  "password",
                                                  "totpSecret",
                                                  "issuer",
                                                  "website",
                                                  "notes",
                                                  "totpDigits",
                                                  "totpPeriod",
                                                  "createdAt",
                                                  "updatedAt",
                                                  "category",
                                                  "isFavorite",
                                                  "lastCopied",
                                                  "user_id",
                                                  "icon",
                                                  "securityQuestions",
                                                  "recoveryCodes",
                                                  "doorCode",
                                                  "itemMeta"}));
    EXPECT_EQ(columnsOf("users"),
              (QStringList{"id", "username", "password_hash", "salt", "created_at",
                           "vault_crypto_salt", "revision", "rekeying_until", "agent_log_head"}));
    EXPECT_EQ(columnsOf("vault_policy").size(), 4);
    EXPECT_EQ(columnsOf("templates").size(), 4);
    EXPECT_EQ(columnsOf("login_guides").size(), 6);
    // A second run changes nothing: no ALTER is sent (the table's definition stays the same).
    const QString before = database.exec("SHOW CREATE TABLE accounts").value(0, 1).toString();
    runTask(service->ensureSchema()).get();
    // SHOW CREATE TABLE answers with one row, the table's name in column 0 and its definition in
    // column 1.
    EXPECT_EQ(database.exec("SHOW CREATE TABLE accounts").value(0, 1).toString(), before);
    // Inserted past the service, so the count of 1 has to come from the table and not from
    // something the service remembers.
    database.exec("INSERT INTO users (username, password_hash, salt, created_at) VALUES "
                  "('admin','h','s',NOW())");
    EXPECT_EQ(runTask(service->getAdminUserCount()).get(), 1);
}

TEST_F(Schema, OldTablesGainExactlyTheMissingColumnsInOrder) {
    database.exec(
        "CREATE TABLE users (id INT AUTO_INCREMENT PRIMARY KEY, username VARCHAR(255) UNIQUE "
        "NOT NULL, password_hash TEXT NOT NULL, salt TEXT NOT NULL, created_at TIMESTAMP NOT "
        "NULL)");
    // This table has 16 of the 22 columns. lastCopied is among the missing ones and belongs before
    // user_id, so adding the new columns at the end would not give the expected order.
    database.exec(
        "CREATE TABLE accounts (id VARCHAR(255) PRIMARY KEY, name VARCHAR(255) NOT NULL, "
        "username VARCHAR(255), email VARCHAR(255), password TEXT, totpSecret TEXT, issuer "
        "VARCHAR(255), website VARCHAR(255), notes TEXT, totpDigits INT DEFAULT 6, totpPeriod INT "
        "DEFAULT 30, createdAt TIMESTAMP NOT NULL, updatedAt TIMESTAMP NOT NULL, category "
        "VARCHAR(255), isFavorite BOOLEAN DEFAULT FALSE, user_id INT)");
    runTask(service->ensureSchema()).get();
    EXPECT_EQ(columnsOf("accounts"), (QStringList{"id",
                                                  "name",
                                                  "username",
                                                  "email",
                                                  "password",
                                                  "totpSecret",
                                                  "issuer",
                                                  "website",
                                                  "notes",
                                                  "totpDigits",
                                                  "totpPeriod",
                                                  "createdAt",
                                                  "updatedAt",
                                                  "category",
                                                  "isFavorite",
                                                  "lastCopied",
                                                  "user_id",
                                                  "icon",
                                                  "securityQuestions",
                                                  "recoveryCodes",
                                                  "doorCode",
                                                  "itemMeta"}));
    // The users table made above has five columns, id to created_at. mid(5) skips them and leaves
    // the four that ensureSchema added.
    EXPECT_EQ(columnsOf("users").mid(5),
              (QStringList{"vault_crypto_salt", "revision", "rekeying_until", "agent_log_head"}));
}

TEST_F(Schema, CloseForgetsTheConnection) {
    runTask(service->close()).get();
    EXPECT_FALSE(service->isConnected());
    // The service does not reconnect by itself: a query after close fails with a plain message.
    auto end = runTask(service->getAdminUserCount());
    ASSERT_FALSE(end.ok());
    EXPECT_EQ(messageOf(end.error), QStringLiteral("Not connected to the database"));
}
