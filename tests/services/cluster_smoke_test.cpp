// The private three-node Galera cluster as the database layer meets it: every node answers on
// its own address as a synced member, a row committed on one node is read on another, two
// nodes that change one row at once end with one commit refused (1213), and a node cut off
// refuses ordinary queries (1047) until it rejoins. What holds here is what the vault's
// cluster behaviour builds on.
#include "services/db/db.h"
#include "support/galera_cluster.h"
#include "support/run_task.h"

#include <gtest/gtest.h>

using namespace quillbox;
using namespace quillbox::test;

namespace {

// The server's error number of a failed statement; 0 when it did not fail that way.
unsigned dbErrorNumber(const std::exception_ptr& error) {
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const db::DbError& e) {
        return e.number();
    } catch (...) {
    }
    return 0;
}

db::Result run(const std::shared_ptr<db::Connection>& connection, const QString& sql,
               const QList<QVariant>& params = {}) {
    return runTask(connection->execute(sql, params)).get();
}

class ClusterSmoke : public ::testing::Test {
protected:
    void SetUp() override {
        QUILLBOX_REQUIRE_CLUSTER();
        database = std::make_unique<ClusterDatabase>();
        database->exec(1, QStringLiteral("CREATE TABLE t (id INT PRIMARY KEY, v VARCHAR(40)) "
                                         "DEFAULT CHARSET=utf8mb4"));
        database->exec(1, QStringLiteral("INSERT INTO t VALUES (1, 'start')"));
    }

    // The row's value as node N reads it once it has applied every commit made so far.
    QString valueOn(int node) {
        auto connection = database->connect(node);
        run(connection, QStringLiteral("SET SESSION wsrep_sync_wait=1"));
        const db::Result rows = run(connection, QStringLiteral("SELECT v FROM t WHERE id = 1"));
        return rows.isEmpty() ? QString() : rows.value(0, 0).toString();
    }

    std::unique_ptr<ClusterDatabase> database;
};

TEST_F(ClusterSmoke, EveryNodeIsASyncedMemberOnItsOwnAddress) {
    const GaleraCluster& cluster = GaleraCluster::get();
    ASSERT_EQ(cluster.hosts(), QStringList({"127.0.0.1", "127.0.0.2", "127.0.0.3"}));
    for (int node = 1; node <= GaleraCluster::kNodes; ++node) {
        SCOPED_TRACE(node);
        auto connection = database->connect(node);
        const db::Result status =
            run(connection,
                QStringLiteral("SELECT @@wsrep_node_address, @@bind_address, "
                               "(SELECT VARIABLE_VALUE FROM information_schema.GLOBAL_STATUS"
                               " WHERE VARIABLE_NAME = 'WSREP_LOCAL_STATE_COMMENT'), "
                               "(SELECT VARIABLE_VALUE FROM information_schema.GLOBAL_STATUS"
                               " WHERE VARIABLE_NAME = 'WSREP_CLUSTER_SIZE')"));
        ASSERT_EQ(status.rows.size(), 1);
        EXPECT_TRUE(status.value(0, 0).toString().startsWith(cluster.host(node) + u':'));
        EXPECT_EQ(status.value(0, 1).toString(), cluster.host(node));
        EXPECT_EQ(status.value(0, 2).toString(), QStringLiteral("Synced"));
        EXPECT_EQ(status.value(0, 3).toString(), QStringLiteral("3"));
    }
}

TEST_F(ClusterSmoke, RowCommittedOnNodeOneIsReadOnNodeThree) {
    database->exec(1, QStringLiteral("INSERT INTO t VALUES (2, ?)"), {QStringLiteral("Café ☕")});
    auto third = database->connect(3);
    run(third, QStringLiteral("SET SESSION wsrep_sync_wait=1"));
    const db::Result rows = run(third, QStringLiteral("SELECT v FROM t WHERE id = 2"));
    ASSERT_EQ(rows.rows.size(), 1);
    EXPECT_EQ(rows.value(0, 0).toString(), QStringLiteral("Café ☕"));
}

// Row locks are each node's own: both updates go through at once, and certification refuses
// the later commit as a deadlock. Only the first commit's value remains, on every node.
TEST_F(ClusterSmoke, SameRowChangedOnTwoNodesRefusesTheLaterCommitWith1213) {
    auto first = database->connect(1);
    auto second = database->connect(2);
    run(first, QStringLiteral("START TRANSACTION"));
    run(second, QStringLiteral("START TRANSACTION"));
    EXPECT_EQ(run(first, QStringLiteral("UPDATE t SET v = 'first' WHERE id = 1")).affectedRows, 1u);
    EXPECT_EQ(run(second, QStringLiteral("UPDATE t SET v = 'second' WHERE id = 1")).affectedRows,
              1u);
    run(first, QStringLiteral("COMMIT"));
    const auto refused = runTask(second->execute(QStringLiteral("COMMIT")));
    ASSERT_FALSE(refused.ok()) << "both commits went through";
    EXPECT_EQ(dbErrorNumber(refused.error), 1213u) << messageOf(refused.error).toStdString();
    for (int node = 1; node <= GaleraCluster::kNodes; ++node)
        EXPECT_EQ(valueOn(node), QStringLiteral("first")) << "node " << node;
}

TEST_F(ClusterSmoke, IsolatedNodeRefusesQueriesUntilItRejoins) {
    {
        // A link opened before the cut meets 1047; a new one is refused at connect, since the
        // node answers but cannot serve.
        auto before = database->connect(1);
        IsolatedNode cut(1);
        ASSERT_TRUE(cut.isolated());
        const auto refused = runTask(before->execute(QStringLiteral("SELECT v FROM t")));
        EXPECT_EQ(dbErrorNumber(refused.error), 1047u) << messageOf(refused.error).toStdString();
        auto late = db::Connection::start(GaleraCluster::get().connectOptions(1, database->name()));
        QFuture<Outcome<Unit>> ready = late->ready();
        ASSERT_TRUE(waitUntil([&] { return ready.isFinished(); }, 15000));
        const Outcome<Unit> connected = ready.result();
        ASSERT_FALSE(connected.ok());
        try {
            std::rethrow_exception(connected.error());
        } catch (const db::DbError& e) {
            EXPECT_EQ(e.number(), 1047u);
        }
        late->close();
        // The other two go on as a cluster and keep what they commit.
        database->exec(2, QStringLiteral("UPDATE t SET v = 'while cut off' WHERE id = 1"));
        EXPECT_EQ(valueOn(3), QStringLiteral("while cut off"));
    }
    EXPECT_EQ(valueOn(1), QStringLiteral("while cut off"));
}

} // namespace
