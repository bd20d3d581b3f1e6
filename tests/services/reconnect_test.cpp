// Fault tests of the connection layer against private MariaDB instances that the tests stop,
// restart and kill themselves: an open vault outlives a server restart and the loss of its
// first host, and a transaction cut by a dying server is reported and never applied.
#include "services/mysql_service.h"
#include "support/fake_server_config_store.h"
#include "support/private_server.h"
#include "support/run_task.h"
#include "support/test_database.h"
#include "support/unlocked_service.h"

#include <QSignalSpy>
#include <QTimer>
#include <QUuid>
#include <gtest/gtest.h>
#include <iostream>
#include <string_view>

using namespace quillbox;
using namespace quillbox::test;

namespace {

const QDateTime kBase(QDate(2025, 3, 1), QTime(10, 20, 30), Qt::UTC);
const QString kPassword = QStringLiteral("correct horse battery");

Timings quick() {
    Timings t;
    t.hostStaggerMs = 200;
    t.hostAttemptMs = 3000;
    t.sessionConnectMs = 10000;
    t.clientOperationSeconds = 5;
    return t;
}

Account entry(const QString& id) {
    return Account({.id = id,
                    .name = QStringLiteral("Site ") + id,
                    .password = "pw-" + id,
                    .createdAt = kBase,
                    .updatedAt = kBase});
}

QStringList idsOf(const QList<Account>& accounts) {
    QStringList ids;
    for (const Account& account : accounts)
        ids << account.id();
    ids.sort();
    return ids;
}

// An open vault whose hosts are private servers sharing one port. The vault is made on the
// first server and its tables and user row copied to the others, as a failover host would hold
// them.
class PrivateVault {
public:
    explicit PrivateVault(const QList<PrivateServer*>& servers)
        : m_database(QStringLiteral("qbr_") + QUuid::createUuid().toString(QUuid::Id128).left(16)) {
        QStringList hosts;
        for (PrivateServer* server : servers) {
            server->exec(QStringLiteral("CREATE DATABASE `%1`").arg(m_database));
            hosts << server->address();
        }
        const TestServer& test = TestServer::get();
        m_settings =
            std::make_unique<ServerSettings>(std::make_unique<MemoryServerConfigStore>(ServerConfig(
                hosts, servers.first()->port(), m_database, test.user, test.password, false)));
        runTask(m_settings->load()).get();
        m_service = std::make_unique<MySQLService>(*m_settings, quick());
        step("connect", runTask(m_service->connect(10000)));
        step("ensureSchema", runTask(m_service->ensureSchema()));
        step("createUser", runTask(m_service->createUser(kPassword)));
        for (PrivateServer* other : servers.mid(1)) {
            for (const SchemaTable& table : schemaTables())
                other->exec(table.createStatement, {}, m_database);
            for (const SchemaColumn& column : schemaMigrations())
                other->exec(QStringLiteral("ALTER TABLE %1 ADD COLUMN IF NOT EXISTS %2 %3")
                                .arg(column.table, column.column, column.definition),
                            {}, m_database);
        }
        auto key = runTask(m_service->unlock(kPassword));
        if (!key.ok() || !key.value->has_value()) {
            ADD_FAILURE() << "unlock failed";
            return;
        }
        const db::Result user = servers.first()->exec(
            QStringLiteral("SELECT id, username, password_hash, salt, created_at, "
                           "vault_crypto_salt FROM users"),
            {}, m_database);
        for (PrivateServer* other : servers.mid(1))
            other->exec(QStringLiteral("INSERT INTO users (id, username, password_hash, salt, "
                                       "created_at, vault_crypto_salt) VALUES (?, ?, ?, ?, ?, ?)"),
                        user.rows.value(0), m_database);
    }
    ~PrivateVault() {
        if (m_service)
            runTask(m_service->close());
    }

    MySQLService& service() { return *m_service; }
    const QString& database() const { return m_database; }

private:
    template <typename End> static void step(const char* what, const End& end) {
        if (!end.ok())
            ADD_FAILURE() << what << ": " << messageOf(end.error).toStdString();
    }

    QString m_database;
    std::unique_ptr<ServerSettings> m_settings;
    std::unique_ptr<MySQLService> m_service;
};

#define REQUIRE_RUNNING(server) ASSERT_TRUE((server).running()) << (server).problem().toStdString()

} // namespace

// After a restart of the server the open vault goes on: reads and writes (in either order)
// reconnect by themselves, without locking and unlocking, and the service tells while it does.
TEST(ReconnectTest, OpenVaultOutlivesServerRestarts) {
    QUILLBOX_REQUIRE_SERVER();
    PrivateServer server;
    REQUIRE_RUNNING(server);
    PrivateVault vault({&server});
    MySQLService& service = vault.service();
    ASSERT_TRUE(runTask(service.saveAccount(entry("a"), true)).ok());
    QSignalSpy reconnecting(&service, &MySQLService::reconnectingChanged);

    // A write first: the link is found closed before the statement is sent, so it is sent
    // again on the new link.
    ASSERT_TRUE(server.restart()) << server.problem().toStdString();
    auto saved = runTask(service.saveAccount(entry("b"), true));
    ASSERT_TRUE(saved.ok()) << messageOf(saved.error).toStdString();
    auto mark = runTask(service.getChangeMark());
    ASSERT_TRUE(mark.ok()) << messageOf(mark.error).toStdString();
    EXPECT_EQ(mark.value->count, 2);

    // A read (the poll) first.
    ASSERT_TRUE(server.restart()) << server.problem().toStdString();
    mark = runTask(service.getChangeMark());
    ASSERT_TRUE(mark.ok()) << messageOf(mark.error).toStdString();
    EXPECT_EQ(mark.value->count, 2);
    saved = runTask(service.saveAccount(entry("c"), true));
    ASSERT_TRUE(saved.ok()) << messageOf(saved.error).toStdString();

    auto all = runTask(service.getAllAccounts());
    ASSERT_TRUE(all.ok());
    EXPECT_EQ(idsOf(*all.value), (QStringList{"a", "b", "c"}));
    EXPECT_TRUE(service.isUnlocked());
    EXPECT_FALSE(service.isReconnecting());
    ASSERT_EQ(reconnecting.size(), 4); // on and off, twice
    EXPECT_TRUE(reconnecting[0][0].toBool());
    EXPECT_FALSE(reconnecting[1][0].toBool());
}

// With the first host gone the session goes on on the second one.
TEST(ReconnectTest, SecondHostTakesOverWhenTheFirstStops) {
    QUILLBOX_REQUIRE_SERVER();
    const QStringList addresses{QStringLiteral("127.0.0.1"), QStringLiteral("127.0.0.2")};
    const int port = PrivateServer::freePort(addresses);
    PrivateServer first(addresses[0], port);
    PrivateServer second(addresses[1], port);
    REQUIRE_RUNNING(first);
    REQUIRE_RUNNING(second);
    PrivateVault vault({&first, &second});
    MySQLService& service = vault.service();
    ASSERT_TRUE(runTask(service.saveAccount(entry("on-first"), true)).ok());

    first.stop();
    auto mark = runTask(service.getChangeMark());
    ASSERT_TRUE(mark.ok()) << messageOf(mark.error).toStdString();
    EXPECT_EQ(mark.value->count, 0); // the second host's copy of the vault
    auto saved = runTask(service.saveAccount(entry("on-second"), true));
    ASSERT_TRUE(saved.ok()) << messageOf(saved.error).toStdString();

    const db::Result rows =
        second.exec(QStringLiteral("SELECT id FROM accounts"), {}, vault.database());
    ASSERT_EQ(rows.rows.size(), 1);
    EXPECT_EQ(rows.value(0, 0).toString(), QStringLiteral("on-second"));
    EXPECT_TRUE(service.isUnlocked());
}

// While no host answers, operations fail with a clear error and the service says it is
// reconnecting; the first operation after the server is back works.
TEST(ReconnectTest, OperationsFailClearlyWhileTheServerIsAwayAndWorkWhenItIsBack) {
    QUILLBOX_REQUIRE_SERVER();
    PrivateServer server;
    REQUIRE_RUNNING(server);
    PrivateVault vault({&server});
    MySQLService& service = vault.service();

    server.stop();
    auto mark = runTask(service.getChangeMark());
    ASSERT_FALSE(mark.ok());
    EXPECT_EQ(messageOf(mark.error),
              QStringLiteral("The connection to the server was lost; try again."));
    EXPECT_TRUE(service.isReconnecting());
    EXPECT_TRUE(service.isUnlocked());

    ASSERT_TRUE(server.start()) << server.problem().toStdString();
    auto saved = runTask(service.saveAccount(entry("after"), true));
    ASSERT_TRUE(saved.ok()) << messageOf(saved.error).toStdString();
    EXPECT_FALSE(service.isReconnecting());
}

// A transaction cut by the server's death is reported as such, is not run again on the new
// link, and leaves nothing behind.
TEST(ReconnectTest, CutTransactionIsReportedAndNeverApplied) {
    QUILLBOX_REQUIRE_SERVER();
    PrivateServer server;
    REQUIRE_RUNNING(server);
    const QString database = QStringLiteral("qbr_cut");
    server.exec(QStringLiteral("CREATE DATABASE %1").arg(database));
    server.exec(QStringLiteral("CREATE TABLE t (id INT PRIMARY KEY) ENGINE=InnoDB"), {}, database);

    std::shared_ptr<db::Connection> connection = server.connect(database);
    int reconnects = 0;
    connection->setReconnect(
        [&server, &reconnects, database]() -> QCoro::Task<std::shared_ptr<db::Connection>> {
            ++reconnects;
            co_return server.connect(database);
        });
    // The server dies while the transaction waits between its insert and its commit.
    QTimer::singleShot(700, [&server] {
        server.stop(true);
        server.start();
    });
    std::function<Unit(db::Session&)> work = [](db::Session& session) {
        session.query(QStringLiteral("INSERT INTO t (id) VALUES (?)"), {1});
        session.query(QStringLiteral("SELECT SLEEP(?)"), {5});
        return Unit{};
    };
    auto cut = runTask(connection->transaction<Unit>(work));
    ASSERT_FALSE(cut.ok());
    try {
        std::rethrow_exception(cut.error);
    } catch (const db::ConnectionLostError& e) {
        EXPECT_EQ(e.reached(), db::ConnectionLostError::Reached::rolledBack);
        EXPECT_EQ(e.toString(), QStringLiteral("The connection to the server broke off during "
                                               "the change; nothing of it was saved"));
    } catch (...) {
        ADD_FAILURE() << "not a lost connection: " << messageOf(cut.error).toStdString();
    }
    // The link is opened again for the next job, which works; the cut one was not repeated.
    auto count = runTask(connection->execute(QStringLiteral("SELECT COUNT(*) FROM t")));
    ASSERT_TRUE(count.ok()) << messageOf(count.error).toStdString();
    EXPECT_EQ(count.value->value(0, 0).toLongLong(), 0);
    EXPECT_EQ(reconnects, 1);
    connection->close();
}

// An operation whose service is destroyed while it waits ends with "Not connected to the
// database" and touches nothing of the dead service (the sanitizer build sees any such touch).
// On a busy machine the worker may answer before the operation first waits, and an operation
// may then be past its last use of the service when the service goes: it ends as it would have.
TEST(ServiceLifetimeTest, OperationsResumingAfterTheServiceDiedFailCleanly) {
    QUILLBOX_REQUIRE_SERVER();
    UnlockedService vault;
    const QString password = vault.password();
    const QString another = QStringLiteral("another one");
    const std::vector<std::pair<const char*, std::function<QCoro::Task<>(MySQLService&)>>> ops{
        {"unlock", [password](MySQLService& s) -> QCoro::Task<> { co_await s.unlock(password); }},
        {"verifyPassword",
         [password](MySQLService& s) -> QCoro::Task<> { co_await s.verifyPassword(password); }},
        {"changePassword",
         [password, another](MySQLService& s) -> QCoro::Task<> {
             co_await s.changePassword(password, another);
         }},
        {"getPolicy", [](MySQLService& s) -> QCoro::Task<> { co_await s.getPolicy(); }},
        {"getLoginGuide",
         [](MySQLService& s) -> QCoro::Task<> { co_await s.getLoginGuide(QStringLiteral("x")); }},
    };
    bool changed = false;
    int cutShort = 0;
    for (const auto& [name, op] : ops) {
        SCOPED_TRACE(name);
        std::unique_ptr<MySQLService> service = vault.another();
        QCoro::Task<> waiting = op(*service);
        service.reset();
        auto end = runTask(std::move(waiting));
        if (end.ok()) {
            changed = changed || std::string_view(name) == "changePassword";
            continue;
        }
        ++cutShort;
        EXPECT_EQ(messageOf(end.error), QStringLiteral("Not connected to the database"));
    }
    EXPECT_GT(cutShort, 0) << "no operation was still waiting when its service went";
    // The vault itself is whole: the password that opens it is the one the change left.
    auto verified = runTask(vault->verifyPassword(changed ? another : password));
    ASSERT_TRUE(verified.ok());
    EXPECT_TRUE(*verified.value);
}

// The server dies while a master-password change re-keys 1,000 entries: afterwards exactly one
// of the two passwords opens the vault, and every entry opens with it — no half re-keyed vault,
// no entry lost.
TEST(ReconnectTest, PasswordChangeCutByADyingServerLeavesOneWholeVault) {
    QUILLBOX_REQUIRE_SERVER();
    PrivateServer server;
    REQUIRE_RUNNING(server);
    PrivateVault vault({&server});
    MySQLService& service = vault.service();
    constexpr int kEntries = 1000;
    for (int i = 0; i < kEntries; ++i) {
        const QString id = QStringLiteral("%1").arg(i, 4, 10, QLatin1Char('0'));
        const Account account({.id = id,
                               .name = QStringLiteral("Site ") + id,
                               .password = "pw-" + id,
                               .totpSecret = QStringLiteral("JBSWY3DPEHPK3PXP"),
                               .notes = QString(400, QLatin1Char('n')),
                               .createdAt = kBase,
                               .updatedAt = kBase});
        ASSERT_TRUE(runTask(service.saveAccount(account, true)).ok());
    }

    // Killed once the re-keying transaction writes entries (seen from another connection of
    // the same user, which may read its own user's statements).
    bool killed = false;
    QTimer watch;
    watch.setInterval(1);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        const db::Result writing = server.exec(
            QStringLiteral("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE INFO LIKE "
                           "'UPDATE accounts SET password%'"));
        if (writing.value(0, 0).toLongLong() > 0) {
            watch.stop();
            server.stop(true);
            killed = true;
        }
    });
    watch.start();
    const QString next = QStringLiteral("a new and longer master password");
    auto changed = runTask(service.changePassword(kPassword, next));
    watch.stop();
    if (killed) {
        EXPECT_FALSE(changed.ok()) << "a change cut by the server's death is never reported done";
    }
    ASSERT_TRUE(server.running() || server.start()) << server.problem().toStdString();

    // Operations queued while the link was being opened again fail with the server away; the
    // next ones reconnect.
    auto withOld = runTask(service.unlock(kPassword));
    for (int attempt = 0; attempt < 3 && !withOld.ok(); ++attempt)
        withOld = runTask(service.unlock(kPassword));
    ASSERT_TRUE(withOld.ok()) << messageOf(withOld.error).toStdString();
    if (!withOld.value->has_value()) {
        auto withNew = runTask(service.unlock(next));
        ASSERT_TRUE(withNew.ok()) << messageOf(withNew.error).toStdString();
        ASSERT_TRUE(withNew.value->has_value()) << "neither password opens the vault";
    }
    auto all = runTask(service.getAllAccounts());
    ASSERT_TRUE(all.ok()) << messageOf(all.error).toStdString();
    ASSERT_EQ(all.value->size(), kEntries);
    for (const Account& account : *all.value) {
        ASSERT_FALSE(account.isUnreadable()) << account.id().toStdString();
        ASSERT_EQ(account.password().value_or(QString()), "pw-" + account.id());
    }
    std::cout << (killed ? "killed during the re-keying\n" : "the change ended before a kill\n");
}
