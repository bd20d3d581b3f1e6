/*
 * Checks how AuthProvider picks its state from the stored server and from what that server holds,
 * and in which order it runs hooks around a server change and a lock. Each test builds a Session,
 * which wires an in-memory settings store, a set of hooks and the provider together, then runs one
 * call to its end and compares the state with what the hooks recorded. The tests that need a real
 * database call QUILLBOX_REQUIRE_SERVER first; the others use no settings or an address that
 * refuses connections.
 */
#include "providers/auth_provider.h"
#include "support/fake_server_config_store.h"
#include "support/run_task.h"
#include "support/test_database.h"

#include <gtest/gtest.h>

using namespace quillbox;
using namespace quillbox::test;

namespace {

// The default port is looked up at each call that leaves it out, not once for the whole file.
ServerConfig configFor(const QString& database, int port = TestServer::get().plainPort) {
    const TestServer& s = TestServer::get();
    return ServerConfig({s.host}, port, database, s.user, s.password, false);
}

// Small limits, so that a test against a server that does not answer ends soon.
Timings shortTimings() {
    Timings t;
    t.hostStaggerMs = 100;
    t.hostAttemptMs = 500;
    t.sessionConnectMs = 1000;
    return t;
}

// Members are built in the order they are declared, so settings and hooks have to stay above auth,
// which is constructed from them.
struct Session {
    explicit Session(std::optional<ServerConfig> stored)
        : settings(std::make_unique<MemoryServerConfigStore>(std::move(stored))),
          auth(settings, hooks, shortTimings()) {}
    MemoryServerConfigStore& store() {
        // The cast holds because the constructor puts a MemoryServerConfigStore into settings. It
        // gives tests access to stored and failSaves.
        return static_cast<MemoryServerConfigStore&>(settings.store());
    }
    ServerSettings settings;
    SessionHooks hooks;
    AuthProvider auth;
};

} // namespace

TEST(AuthProviderTest, WithoutSettingsTheSessionNeedsAServer) {
    Session session(std::nullopt);
    QList<AuthState> seen;
    // Reads the state at each signal, since the final state alone would not show that loading came
    // first.
    QObject::connect(&session.auth, &AuthProvider::changed,
                     [&] { seen.append(session.auth.state()); });
    runTask(session.auth.initialize()).get();
    EXPECT_EQ(session.auth.state(), AuthState::needsServer);
    ASSERT_FALSE(seen.isEmpty());
    EXPECT_EQ(seen.first(), AuthState::loading);
}

TEST(AuthProviderTest, EmptyServerIsUninitializedAndAVaultUserMeansLocked) {
    QUILLBOX_REQUIRE_SERVER();
    TestDatabase database;
    Session session(configFor(database.name()));
    runTask(session.auth.initialize()).get();
    EXPECT_EQ(session.auth.state(), AuthState::uninitialized);
    EXPECT_FALSE(session.auth.vaultCheckFailed());
    EXPECT_FALSE(session.auth.database().isConnected()); // the check closes its connection

    // A users table with a name column and one row is enough for the check to report a vault; no
    // password hash is needed for that.
    database.exec("CREATE TABLE users (id INT AUTO_INCREMENT PRIMARY KEY, username VARCHAR(255))");
    database.exec("INSERT INTO users (username) VALUES ('admin')");
    runTask(session.auth.initialize()).get();
    EXPECT_EQ(session.auth.state(), AuthState::locked);
    EXPECT_FALSE(session.auth.vaultCheckFailed());
}

// With no answer from the server nobody knows whether a vault exists. The state is then locked and
// not uninitialized, and vaultCheckFailed() tells this apart from a vault that was really found.
TEST(AuthProviderTest, UnreachableServerLocksWithTheCheckFailedFlagAndRunsStartupChecks) {
    Session session(ServerConfig({QStringLiteral("127.0.0.1")}, 1, QStringLiteral("db"),
                                 QStringLiteral("u"), QString(), false));
    bool checked = false;
    session.hooks.startupChecks.add([&]() -> QCoro::Task<> {
        checked = true;
        co_return;
    });
    runTask(session.auth.initialize()).get();
    EXPECT_EQ(session.auth.state(), AuthState::locked);
    EXPECT_TRUE(session.auth.vaultCheckFailed());
    EXPECT_TRUE(checked);
}

// Two servers are the same when the set of hosts, the port and the database match. User, password
// and TLS do not count, nor do order and repeats: {b, a, b} equals {a, b}, while {a} alone does
// not.
TEST(AuthProviderTest, UseServerTellsWhetherTheServerIsTheSame) {
    const ServerConfig base({QStringLiteral("a"), QStringLiteral("b")}, 1, QStringLiteral("db"),
                            QStringLiteral("u"), QStringLiteral("p"), false);
    struct Case {
        const char* what;
        ServerConfig next;
        bool same;
    } cases[] = {
        {"password and tls differ", ServerConfig(base.hosts(), 1, "db", "other", "q", true), true},
        {"hosts reordered and repeated",
         ServerConfig({QStringLiteral("b"), QStringLiteral("a"), QStringLiteral("b")}, 1, "db", "u",
                      "p", false),
         true},
        {"host set differs", ServerConfig({QStringLiteral("a")}, 1, "db", "u", "p", false), false},
        {"port differs", ServerConfig(base.hosts(), 2, "db", "u", "p", false), false},
        {"database differs", ServerConfig(base.hosts(), 1, "db2", "u", "p", false), false},
    };
    for (const Case& c : cases) {
        Session session(base);
        // Makes base the current server, so that the hook is told there was one before.
        runTask(session.settings.load()).get();
        std::optional<std::pair<bool, bool>> told;
        QStringList order;
        session.hooks.serverLeaving.add([&]() -> QCoro::Task<> {
            order.append(QStringLiteral("leaving"));
            co_return;
        });
        session.hooks.serverSaved.add([&](bool had, bool same) -> QCoro::Task<> {
            order.append(QStringLiteral("saved"));
            told = std::make_pair(had, same);
            co_return;
        });
        runTask(session.auth.useServer(c.next)).get();
        ASSERT_TRUE(told) << c.what;
        EXPECT_TRUE(told->first) << c.what;
        EXPECT_EQ(told->second, c.same) << c.what;
        // Listeners on serverLeaving run while the old server is still the saved one; serverSaved
        // follows.
        EXPECT_EQ(order, (QStringList{"leaving", "saved"})) << c.what;
        // The new configuration is written even when the server counts as the same, or a changed
        // password would be lost.
        EXPECT_EQ(session.store().stored, c.next) << c.what;
    }
}

TEST(AuthProviderTest, FirstServerIsNeverTheSameAndAFailedSaveReachesTheCaller) {
    Session session(std::nullopt);
    runTask(session.auth.initialize()).get();
    std::optional<std::pair<bool, bool>> told;
    session.hooks.serverSaved.add([&](bool had, bool same) -> QCoro::Task<> {
        told = std::make_pair(had, same);
        co_return;
    });
    session.store().failSaves = true;
    const ServerConfig next({QStringLiteral("127.0.0.1")}, 1, "db", "u", "", false);
    EXPECT_FALSE(runTask(session.auth.useServer(next)).ok());
    // A failed save must not run serverSaved, nor leave the new server as the current one.
    EXPECT_FALSE(told);
    EXPECT_FALSE(session.settings.current());
    // The session is back where it was, not left loading for good.
    EXPECT_EQ(session.auth.state(), AuthState::needsServer);

    session.store().failSaves = false;
    runTask(session.auth.useServer(next)).get();
    ASSERT_TRUE(told);
    // The retry still counts as the first server, because the failed attempt left nothing behind
    // to compare with.
    EXPECT_FALSE(told->first);
    EXPECT_FALSE(told->second);
}

TEST(AuthProviderTest, LockRunsTheLockingHookThenClosesTheConnection) {
    QUILLBOX_REQUIRE_SERVER();
    TestDatabase database;
    Session session(configFor(database.name()));
    runTask(session.settings.load()).get();
    // Connects directly, without a vault, since this test only needs an open connection for the
    // lock to close.
    runTask(session.auth.database().connect(1000)).get();
    bool connectedDuringHook = false;
    std::optional<bool> manual;
    // Listeners may still use the database while locking, so the connection has to outlive the
    // hook. Calling lock() without an argument reports a manual lock.
    session.hooks.locking.add([&](bool m) -> QCoro::Task<> {
        manual = m;
        connectedDuringHook = session.auth.database().isConnected();
        co_return;
    });
    runTask(session.auth.lock()).get();
    EXPECT_EQ(manual, true);
    EXPECT_TRUE(connectedDuringHook);
    EXPECT_FALSE(session.auth.database().isConnected());
    EXPECT_EQ(session.auth.state(), AuthState::locked);
}
