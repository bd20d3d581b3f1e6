/*
 * Exercises database connections against a real server. Each test checks that a server is there,
 * makes its own TestDatabase and connects to it. Statements return tasks, which runTask drives to
 * their end; get() then hands out the result, while tests of failures look at ok() and the stored
 * exception instead. Transactions run a function on a Session, whose calls are plain blocking
 * calls without tasks.
 */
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
    // The TIMESTAMP column keeps no fraction, so the 890 ms are lost and the check below compares
    // whole seconds. The second read back must be 7, not 8 as rounding up would give.
    const QDateTime at(QDate(2026, 3, 4), QTime(5, 6, 7, 890), Qt::UTC);
    runTask(c->execute("INSERT INTO t VALUES (?, ?, ?, ?, ?, ?)",
                       {1, QStringLiteral("héllo 🔑"), true, at, qint64(1) << 40, QVariant()}))
        .get();
    const db::Result r = runTask(c->execute("SELECT * FROM t WHERE id = ?", {1})).get();
    ASSERT_EQ(r.rows.size(), 1);
    EXPECT_EQ(r.value(0, "s").toString(), QStringLiteral("héllo 🔑"));
    // BOOLEAN is a one-byte integer on the server, so true comes back as the number 1.
    EXPECT_EQ(r.value(0, "b").toLongLong(), 1);
    EXPECT_EQ(r.value(0, "ts").toDateTime().toSecsSinceEpoch(), at.toSecsSinceEpoch());
    // The column was created as "big", so lookup by name ignores case. The value 2^40 does not fit
    // in 32 bits and would show a narrowing on the way.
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
    // The rollback needs a transactional engine, so the table names InnoDB and does not rely on
    // the server's default.
    runTask(c->execute("CREATE TABLE t (id INT PRIMARY KEY) ENGINE=InnoDB")).get();
    // The batch succeeds with 1 and 2 before the second insert of 1 throws. The exception leaves
    // the function, which ends the transaction, so the count below must be 0 and not 2.
    auto end = runTask(c->transaction<Unit>([](db::Session& s) {
        s.batch("INSERT INTO t VALUES (?)", {{1}, {2}});
        s.query("INSERT INTO t VALUES (?)", {1}); // duplicate key
        return Unit{};
    }));
    ASSERT_FALSE(end.ok());
    try {
        std::rethrow_exception(end.error);
    } catch (const db::DbError& e) {
        // 1062 is the server's number for a duplicate key.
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

// A closed connection still runs what was queued before the close; the program's end waits for
// that instead of tearing the client library down under it.
TEST(DbConnectionTest, TheEndWaitsForClosedConnectionsToFinish) {
    QUILLBOX_REQUIRE_SERVER();
    TestDatabase database;
    auto c = database.connect();
    // The task is kept but not awaited until both waits are done, so the statement has to make
    // progress without runTask.
    auto queued = c->execute("SELECT SLEEP(0.4)");
    c->close();
    EXPECT_FALSE(db::waitForClosingConnections(0)) << "the queued statement still runs";
    EXPECT_TRUE(db::waitForClosingConnections(10000));
    EXPECT_TRUE(runTask(std::move(queued)).ok());
}

TEST(DbConnectionTest, BatchWritesEveryParameterListWithNullsAndMixedTypes) {
    QUILLBOX_REQUIRE_SERVER();
    TestDatabase database;
    auto c = database.connect();
    runTask(c->execute("CREATE TABLE t (id VARCHAR(20) PRIMARY KEY, n BIGINT NULL, s TEXT NULL, "
                       "at TIMESTAMP NULL, b BLOB NULL) ENGINE=InnoDB"))
        .get();
    const QDateTime at(QDate(2026, 1, 2), QTime(3, 4, 5), Qt::UTC);
    QList<QList<QVariant>> rows;
    // The remainders spread the nulls differently over the columns: row 3 lacks n, row 5 lacks s,
    // and row 105 lacks n, s and at together. The blob is 0 to 3 bytes long and is empty, not
    // null, when i divides by 4.
    for (int i = 0; i < 500; ++i)
        rows.append({QStringLiteral("id%1").arg(i), i % 3 == 0 ? QVariant() : QVariant(qint64(i)),
                     i % 5 == 0 ? QVariant() : QVariant(QStringLiteral("värde %1").arg(i)),
                     i % 7 == 0 ? QVariant() : QVariant(at.addSecs(i)),
                     QVariant(QByteArray(i % 4, char(i)))});
    // The number 77 matches no id, so three lists change two rows.
    EXPECT_EQ(runTask(c->executeBatch("INSERT INTO t VALUES (?, ?, ?, ?, ?)", rows)).get(), 500u);
    // An update batch whose second column mixes numbers and text is still applied row by row.
    EXPECT_EQ(runTask(c->executeBatch("UPDATE t SET s = ? WHERE id = ?",
                                      {{QStringLiteral("x"), QStringLiteral("id1")},
                                       {QVariant(), QStringLiteral("id2")},
                                       {QStringLiteral("z"), 77}}))
                  .get(),
              2u);
    const db::Result r = runTask(c->execute("SELECT id, n, s, at, b FROM t ORDER BY id")).get();
    ASSERT_EQ(r.rows.size(), 500);
    for (qsizetype row = 0; row < r.rows.size(); ++row) {
        // The ids sort as text (id0, id1, id10, id100), so the row number says nothing about i. It
        // is read back from the id after the two letters.
        const int i = r.value(row, "id").toString().mid(2).toInt();
        EXPECT_EQ(r.value(row, "n").isNull(), i % 3 == 0) << i;
        if (i % 3 != 0) {
            EXPECT_EQ(r.value(row, "n").toLongLong(), i);
        }
        if (i == 1) {
            EXPECT_EQ(r.value(row, "s").toString(), QStringLiteral("x"));
        } else if (i == 2) {
            EXPECT_TRUE(r.value(row, "s").isNull());
        } else if (i % 5 != 0) {
            EXPECT_EQ(r.value(row, "s").toString(), QStringLiteral("värde %1").arg(i));
        }
        EXPECT_EQ(r.value(row, "at").isNull(), i % 7 == 0) << i;
        if (i % 7 != 0) {
            EXPECT_EQ(r.value(row, "at").toDateTime(), at.addSecs(i)) << i;
        }
        EXPECT_EQ(r.value(row, "b").toByteArray(), QByteArray(i % 4, char(i))) << i;
    }

    // A failing list inside a transaction takes the whole batch back.
    auto end = runTask(c->transaction<Unit>([](db::Session& s) {
        // The ids id3 and id4 exist, so this batch succeeds. In the next one new1 is fresh but id5
        // breaks the primary key; without a rollback the count below could reach 3.
        s.batch("UPDATE t SET s = ? WHERE id = ?", {{"changed", "id3"}, {"changed", "id4"}});
        s.batch("INSERT INTO t (id) VALUES (?)", {{"new1"}, {"id5"}});
        return Unit{};
    }));
    EXPECT_FALSE(end.ok());
    EXPECT_EQ(runTask(c->execute("SELECT COUNT(*) FROM t WHERE s = 'changed' OR id = 'new1'"))
                  .get()
                  .value(0, 0)
                  .toInt(),
              0);
}
