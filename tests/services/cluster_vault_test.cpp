// The vault on a real three-node Galera cluster: a password change while another desktop
// writes through another node, two desktops saving one entry at the same moment, a node cut
// off while listed first, and a read-only server.
#include "models/errors.h"
#include "services/mysql_service.h"
#include "support/fake_server_config_store.h"
#include "support/galera_cluster.h"
#include "support/private_server.h"
#include "support/run_task.h"
#include "support/test_database.h"

#include <gtest/gtest.h>

using namespace quillbox;
using namespace quillbox::test;

namespace {

const QString kPassword = QStringLiteral("correct horse battery");
const QString kNewPassword = QStringLiteral("a new master password");

Timings clusterTimings() {
    Timings t;
    t.hostStaggerMs = 200;
    t.hostAttemptMs = 3000;
    t.sessionConnectMs = 8000;
    return t;
}

// One desktop: its settings and its service, connected.
struct Desktop {
    explicit Desktop(const ServerConfig& config)
        : settings(std::make_unique<MemoryServerConfigStore>(config)),
          service(settings, clusterTimings()) {
        runTask(settings.load()).get();
        runTask(service.connect(8000)).get();
    }
    bool unlock(const QString& password) {
        auto end = runTask(service.unlock(password));
        return end.ok() && end.value && *end.value;
    }
    ServerSettings settings;
    MySQLService service;
};

Account entry(const QString& id, const QString& password) {
    return Account({.id = id, .name = QStringLiteral("Entry ") + id, .password = password});
}

// Writes through `desktop` until `stop` holds (and a few more after), each add or edit
// awaited; the ids of the adds that reported success are kept.
QCoro::Task<> keepWriting(MySQLService* service, const bool* stop, QStringList* added,
                          int* failures) {
    for (int i = 0, after = 0; i < 400 && after < 6; ++i) {
        if (*stop)
            ++after;
        if (!service->isUnlocked())
            co_return; // it noticed the change and locked itself
        const QString id = QStringLiteral("w%1").arg(i);
        try {
            co_await service->saveAccount(entry(id, QStringLiteral("pw-") + id), true);
            added->append(id);
        } catch (...) {
            ++*failures;
        }
        try {
            co_await service->setFavorite(QStringLiteral("e%1").arg(i % 40), i % 2 == 0);
        } catch (...) {
            ++*failures;
        }
    }
}

QCoro::Task<std::optional<SecretKey>> changeAndMark(MySQLService* service, bool* done) {
    std::optional<SecretKey> key;
    try {
        key = co_await service->changePassword(kPassword, kNewPassword);
    } catch (...) {
        *done = true;
        throw;
    }
    *done = true;
    co_return key;
}

} // namespace

// Whatever the timing, a password change either fails and leaves everything under the old
// password, or succeeds and leaves every entry, each add that reported success included, under
// the new one.
TEST(ClusterVaultTest, APasswordChangeNeverLeavesTheVaultHalfReKeyed) {
    QUILLBOX_REQUIRE_CLUSTER();
    int succeeded = 0;
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        ClusterDatabase database;
        Desktop one(database.nodeConfig(1));
        runTask(one.service.ensureSchema()).get();
        ASSERT_TRUE(runTask(one.service.createUser(kPassword)).get());
        ASSERT_TRUE(one.unlock(kPassword));
        for (int i = 0; i < 40; ++i)
            runTask(one.service.saveAccount(entry(QStringLiteral("e%1").arg(i), "old"), true))
                .get();
        Desktop two(database.nodeConfig(2));
        ASSERT_TRUE(two.unlock(kPassword));

        bool changeDone = false;
        QStringList added;
        int failures = 0;
        auto writes = keepWriting(&two.service, &changeDone, &added, &failures);
        auto change = runTask(changeAndMark(&one.service, &changeDone));
        runTask(std::move(writes)).get();
        const bool changed = change.ok() && change.value && *change.value;
        succeeded += changed;
        if (!changed)
            qWarning().noquote() << "round" << round << "change failed:" << messageOf(change.error)
                                 << "writes:" << added.size() << "failures:" << failures;

        Desktop three(database.nodeConfig(3));
        ASSERT_TRUE(three.unlock(changed ? kNewPassword : kPassword))
            << "the vault does not open with the password it should have";
        const QList<Account> all = runTask(three.service.getAllAccounts()).get();
        const int rows = database.exec(3, "SELECT COUNT(*) FROM accounts").value(0, 0).toInt();
        EXPECT_EQ(all.size(), rows);
        QStringList ids;
        for (const Account& a : all) {
            EXPECT_FALSE(a.isUnreadable()) << a.id().toStdString() << " is under another key";
            ids << a.id();
        }
        for (const QString& id : std::as_const(added))
            EXPECT_TRUE(ids.contains(id)) << id.toStdString() << " was reported saved";
    }
    EXPECT_GT(succeeded, 0) << "no password change got through at all";
}

// Two desktops on two nodes change different fields of one entry at the same moment: each save
// reports success and both changes are kept.
TEST(ClusterVaultTest, TwoDesktopsSavingOneEntryAtOnceKeepBothChanges) {
    QUILLBOX_REQUIRE_CLUSTER();
    ClusterDatabase database;
    Desktop one(database.nodeConfig(1));
    runTask(one.service.ensureSchema()).get();
    ASSERT_TRUE(runTask(one.service.createUser(kPassword)).get());
    ASSERT_TRUE(one.unlock(kPassword));
    Desktop two(database.nodeConfig(2));
    ASSERT_TRUE(two.unlock(kPassword));
    runTask(one.service.saveAccount(entry("x", "secret"), true)).get();
    for (int i = 0; i < 12; ++i) {
        SCOPED_TRACE(i);
        const std::optional<Account> opened = runTask(one.service.getAccount("x")).get();
        ASSERT_TRUE(opened);
        auto byOne = opened->fields();
        byOne.username = QStringLiteral("user %1").arg(i);
        auto byTwo = opened->fields();
        byTwo.notes = QStringLiteral("notes %1").arg(i);
        auto first = one.service.saveMerged(Account(byOne), *opened, Clock::system());
        auto second = two.service.saveMerged(Account(byTwo), *opened, Clock::system());
        const auto a = runTask(std::move(first));
        const auto b = runTask(std::move(second));
        EXPECT_TRUE(a.ok()) << messageOf(a.error).toStdString();
        EXPECT_TRUE(b.ok()) << messageOf(b.error).toStdString();
        const std::optional<Account> stored = runTask(two.service.getAccount("x")).get();
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->username(), QStringLiteral("user %1").arg(i));
        EXPECT_EQ(stored->notes(), QStringLiteral("notes %1").arg(i));
    }
}

// Two desktops on two nodes add to the agent activity log at the same moment: each append
// reports success, and a third desktop reads one whole chain holding every record.
TEST(ClusterVaultTest, TwoDesktopsLoggingAgentActivityAtOnceKeepOneChain) {
    QUILLBOX_REQUIRE_CLUSTER();
    ClusterDatabase database;
    Desktop one(database.nodeConfig(1));
    runTask(one.service.ensureSchema()).get();
    ASSERT_TRUE(runTask(one.service.createUser(kPassword)).get());
    ASSERT_TRUE(one.unlock(kPassword));
    Desktop two(database.nodeConfig(2));
    ASSERT_TRUE(two.unlock(kPassword));
    const QDateTime start(QDate(2026, 5, 6), QTime(7, 0), Qt::UTC);
    const auto record = [&](int i) {
        AgentActivity line;
        line.at = start.addSecs(i);
        line.entryName = QStringLiteral("R%1").arg(i);
        line.kind = QStringLiteral("approve");
        line.answer = AgentAnswer::approved;
        return line;
    };
    constexpr int kRounds = 10;
    for (int i = 0; i < kRounds; ++i) {
        auto first = one.service.addAgentActivity({record(2 * i)});
        auto second = two.service.addAgentActivity({record(2 * i + 1)});
        const auto a = runTask(std::move(first));
        const auto b = runTask(std::move(second));
        EXPECT_TRUE(a.ok()) << messageOf(a.error).toStdString();
        EXPECT_TRUE(b.ok()) << messageOf(b.error).toStdString();
    }
    Desktop three(database.nodeConfig(3));
    ASSERT_TRUE(three.unlock(kPassword));
    const AgentLog log = runTask(three.service.readAgentLog()).get();
    EXPECT_EQ(log.records.size(), 2 * kRounds);
    for (const AgentLogBreak& broken : log.breaks)
        ADD_FAILURE() << broken.text().toStdString();
}

// Node 1 is cut off while listed first: it still answers, but the desktop goes on through the
// other nodes, at connect and on a link it had open.
TEST(ClusterVaultTest, ANodeCutOffWhileListedFirstIsSkipped) {
    QUILLBOX_REQUIRE_CLUSTER();
    ClusterDatabase database;
    Desktop desktop(database.config({1, 2, 3}));
    runTask(desktop.service.ensureSchema()).get();
    ASSERT_TRUE(runTask(desktop.service.createUser(kPassword)).get());
    ASSERT_TRUE(desktop.unlock(kPassword));
    runTask(desktop.service.saveAccount(entry("before", "one"), true)).get();
    {
        IsolatedNode cut(1);
        ASSERT_TRUE(cut.isolated());
        // The open link meets 1047 and moves on to a node that serves.
        const auto saved = runTask(desktop.service.saveAccount(entry("during", "two"), true));
        EXPECT_TRUE(saved.ok()) << messageOf(saved.error).toStdString();
        // A new desktop skips the node at connect.
        Desktop late(database.config({1, 2, 3}));
        ASSERT_TRUE(late.unlock(kPassword));
        EXPECT_EQ(runTask(late.service.getAllAccounts()).get().size(), 2);
        EXPECT_EQ(runTask(late.service.getChangeMark()).get().count, 2);
    }
    EXPECT_EQ(database.exec(1, "SELECT COUNT(*) FROM accounts").value(0, 0).toInt(), 2);
}

// A read-only server: read, but a save fails with a plain text and changes nothing.
TEST(ReadOnlyServerTest, IsReadAndRefusesSavesPlainly) {
    QUILLBOX_REQUIRE_SERVER();
    PrivateServer server;
    ASSERT_TRUE(server.start()) << server.problem().toStdString();
    server.exec("CREATE DATABASE vault");
    // A user with rights on the vault's database only: read_only binds it.
    ASSERT_TRUE(server.runAsRoot("CREATE USER 'owner'@'%' IDENTIFIED BY 'owner password'; GRANT "
                                 "ALL PRIVILEGES ON vault.* TO 'owner'@'%';"));
    const ServerConfig config({server.address()}, server.port(), "vault", "owner", "owner password",
                              false);
    {
        Desktop writer(config);
        runTask(writer.service.ensureSchema()).get();
        ASSERT_TRUE(runTask(writer.service.createUser(kPassword)).get());
        ASSERT_TRUE(writer.unlock(kPassword));
        runTask(writer.service.saveAccount(entry("kept", "one"), true)).get();
    }
    server.exec("SET GLOBAL read_only = 1");
    Desktop reader(config);
    EXPECT_TRUE(reader.service.isReadOnly());
    ASSERT_TRUE(reader.unlock(kPassword));
    EXPECT_EQ(runTask(reader.service.getAllAccounts()).get().size(), 1);
    const auto refused = runTask(reader.service.saveAccount(entry("new", "two"), true));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(messageOf(refused.error),
              "The server is read-only right now; changes can't be saved.");
    server.exec("SET GLOBAL read_only = 0");
    EXPECT_EQ(server.exec("SELECT COUNT(*) FROM accounts", {}, "vault").value(0, 0).toInt(), 1);
}
