#include "services/db/db.h"
#include "support/run_task.h"
#include "support/test_database.h"

#include <gtest/gtest.h>

using namespace quillbox;
using namespace quillbox::test;

TEST(DbConnectionTest, ValuesRoundTripThroughBoundParameters) {
    QUILLBOX_REQUIRE_SERVER();
    TestDatabase database;
    auto c = database.connect();
    runTask(c->execute("CREATE TABLE t (id INT PRIMARY KEY, s TEXT, b BOOLEAN, ts TIMESTAMP NULL, "
                       "big BIGINT, m MEDIUMTEXT)"))
        .get();
    const QDateTime at(QDate(2026, 3, 4), QTime(5, 6, 7, 890), Qt::UTC);
    runTask(c->execute("INSERT INTO t VALUES (?, ?, ?, ?, ?, ?)",
                       {1, QStringLiteral("héllo 🔑"), true, at, qint64(1) << 40, QVariant()}))
        .get();
    const db::Result r = runTask(c->execute("SELECT * FROM t WHERE id = ?", {1})).get();
    ASSERT_EQ(r.rows.size(), 1);
    EXPECT_EQ(r.value(0, "s").toString(), QStringLiteral("héllo 🔑"));
    EXPECT_EQ(r.value(0, "b").toLongLong(), 1);
    EXPECT_EQ(r.value(0, "ts").toDateTime().toSecsSinceEpoch(), at.toSecsSinceEpoch());
    EXPECT_EQ(r.value(0, "BIG").toLongLong(), qint64(1) << 40);
    EXPECT_TRUE(r.value(0, "m").isNull());
    // The text protocol (no parameters) reads the same values.
    const db::Result plain = runTask(c->execute("SELECT s, big FROM t")).get();
    EXPECT_EQ(plain.value(0, 0).toString(), QStringLiteral("héllo 🔑"));
    EXPECT_EQ(plain.value(0, 1).toLongLong(), qint64(1) << 40);
}

TEST(DbConnectionTest, TransactionRollsBackWhenWorkFails) {
    QUILLBOX_REQUIRE_SERVER();
    TestDatabase database;
    auto c = database.connect();
    runTask(c->execute("CREATE TABLE t (id INT PRIMARY KEY) ENGINE=InnoDB")).get();
    auto end = runTask(c->transaction<Unit>([](db::Session& s) {
        s.batch("INSERT INTO t VALUES (?)", {{1}, {2}});
        s.query("INSERT INTO t VALUES (?)", {1}); // duplicate key
        return Unit{};
    }));
    ASSERT_FALSE(end.ok());
    try {
        std::rethrow_exception(end.error);
    } catch (const db::DbError& e) {
        EXPECT_EQ(e.number(), 1062u);
        EXPECT_TRUE(e.fromServer());
    }
    EXPECT_EQ(runTask(c->execute("SELECT COUNT(*) FROM t")).get().value(0, 0).toInt(), 0);
}

TEST(DbConnectionTest, ClosedConnectionFailsLaterStatementsAsClientError) {
    QUILLBOX_REQUIRE_SERVER();
    TestDatabase database;
    auto c = database.connect();
    c->close();
    auto end = runTask(c->execute("SELECT 1"));
    ASSERT_FALSE(end.ok());
    try {
        std::rethrow_exception(end.error);
    } catch (const db::DbError& e) {
        EXPECT_FALSE(e.fromServer());
    }
}
