// Transactions as the server really ends them: a deadlock that the work swallowed, a
// transaction ended under the work, rows that are not there any more, bulk writes larger than
// the server's packet limit, and what the owner reads of each failure.
#include "models/errors.h"
#include "services/db/db.h"
#include "support/private_server.h"
#include "support/run_task.h"
#include "support/test_database.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace quillbox;
using namespace quillbox::test;

namespace {

int count(const TestDatabase& database, const QString& sql) {
    return database.exec(sql).value(0, 0).toInt();
}

template <typename T> unsigned errorNumber(const TaskEnd<T>& end) {
    try {
        std::rethrow_exception(end.error);
    } catch (const db::DbError& e) {
        return e.number();
    } catch (...) {
    }
    return 0;
}

} // namespace

// Two transactions take two rows in opposite order: the server undoes one (1213). Its work
// swallows the failure and goes on, as careless code would; nothing after the failure may
// run or be committed, and the whole transaction is run again and then succeeds.
TEST(DbTransactionTest, ADeadlockTheWorkSwallowedIsNeverCommittedAndTheTransactionRunsAgain) {
    QUILLBOX_REQUIRE_SERVER();
    TestDatabase database;
    database.exec("CREATE TABLE t (id INT PRIMARY KEY, v TEXT) ENGINE=InnoDB");
    database.exec("CREATE TABLE done (who VARCHAR(8)) ENGINE=InnoDB");
    database.exec("INSERT INTO t VALUES (1, 'x'), (2, 'x')");
    auto a = database.connect();
    auto b = database.connect();
    std::atomic<int> runs{0};
    std::atomic<bool> aHoldsOne{false};
    std::atomic<bool> bHoldsTwo{false};
    std::atomic<int> swallowed{0};
    const auto work = [&](const char* who, int first, int second) {
        return [&, who, first, second](db::Session& s) {
            ++runs;
            s.query("UPDATE t SET v = ? WHERE id = ?", {QString::fromLatin1(who), first});
            if (first == 2) {
                bHoldsTwo = true;
                while (!aHoldsOne)
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
            } else {
                aHoldsOne = true;
                while (!bHoldsTwo)
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                // b is now waiting for row 1, which this transaction holds
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
            }
            try {
                s.query("UPDATE t SET v = ? WHERE id = ?", {QString::fromLatin1(who), second});
            } catch (const db::DbError& e) {
                if (e.number() == 1213)
                    ++swallowed;
            }
            s.query("INSERT INTO done VALUES (?)", {QString::fromLatin1(who)});
            return Unit{};
        };
    };
    auto first = a->transaction<Unit>(work("a", 1, 2));
    auto second = b->transaction<Unit>(work("b", 2, 1));
    EXPECT_TRUE(runTask(std::move(first)).ok());
    EXPECT_TRUE(runTask(std::move(second)).ok());
    EXPECT_EQ(swallowed.load(), 1);
    EXPECT_EQ(runs.load(), 3); // the undone one ran twice
    // Each transaction is there once and whole: the last one wrote both rows.
    EXPECT_EQ(count(database, "SELECT COUNT(*) FROM done"), 2);
    EXPECT_EQ(count(database, "SELECT COUNT(DISTINCT v) FROM t"), 1);
}

// A transaction the server ended under the work (as a cluster node does when a write of
// another node wins): what came before is undone with it, nothing after it runs on its own,
// and the owner reads a plain text.
TEST(DbTransactionTest, ATransactionEndedUnderTheWorkCommitsNothingAndNothingRunsOutsideIt) {
    QUILLBOX_REQUIRE_SERVER();
    TestDatabase database;
    database.exec("CREATE TABLE t (id INT PRIMARY KEY) ENGINE=InnoDB");
    auto c = database.connect();
    int runs = 0;
    auto end = runTask(c->transaction<Unit>([&runs](db::Session& s) {
        ++runs;
        s.query("INSERT INTO t VALUES (?)", {1});
        s.query("ROLLBACK"); // the server ends it
        s.query("INSERT INTO t VALUES (?)", {2});
        return Unit{};
    }));
    ASSERT_FALSE(end.ok());
    EXPECT_EQ(errorNumber(end), 1213u);
    EXPECT_EQ(messageOf(end.error), "Another device saved at the same moment; try again.");
    EXPECT_GT(runs, 1);
    EXPECT_EQ(count(database, "SELECT COUNT(*) FROM t"), 0);
}

// Writing back rows read before: one of them gone by now fails the whole write, and it is
// undone; a statement the server refused on its own, caught by the work, leaves the
// transaction usable.
TEST(DbTransactionTest, RowsWrittenBackMustAllBeThereWhileAStatementRefusedAloneMayBeCaught) {
    QUILLBOX_REQUIRE_SERVER();
    TestDatabase database;
    database.exec("CREATE TABLE t (id INT PRIMARY KEY, v INT) ENGINE=InnoDB");
    database.exec("INSERT INTO t VALUES (1, 0), (2, 0), (3, 0)");
    auto c = database.connect();
    auto missing = runTask(c->transaction<Unit>([](db::Session& s) {
        // An unchanged value counts as found: only a missing row fails.
        s.batchEach("UPDATE t SET v = ? WHERE id = ?", {{0, 1}, {7, 2}, {7, 4}});
        return Unit{};
    }));
    EXPECT_EQ(errorNumber(missing), 1213u);
    EXPECT_EQ(count(database, "SELECT SUM(v) FROM t"), 0);

    auto tolerated = runTask(c->transaction<Unit>([](db::Session& s) {
        s.batchEach("UPDATE t SET v = ? WHERE id = ?", {{1, 1}, {1, 2}, {1, 3}});
        try {
            s.query("SELECT * FROM no_such_table");
        } catch (const db::DbError& e) {
            EXPECT_EQ(e.number(), 1146u);
        }
        s.query("UPDATE t SET v = v + 1 WHERE id = ?", {1});
        return Unit{};
    }));
    EXPECT_TRUE(tolerated.ok()) << messageOf(tolerated.error).toStdString();
    EXPECT_EQ(count(database, "SELECT SUM(v) FROM t"), 4);
}

// A bulk write far larger than the server's packet limit is split below it, inside the same
// transaction.
TEST(DbTransactionTest, BulkWritesLargerThanThePacketLimitAreSplitBelowIt) {
    QUILLBOX_REQUIRE_SERVER();
    PrivateServer server(QStringLiteral("127.0.0.1"), 0, {"--max-allowed-packet=1M"});
    ASSERT_TRUE(server.start()) << server.problem().toStdString();
    server.exec("CREATE DATABASE big");
    auto c = server.connect(QStringLiteral("big"));
    runTask(c->execute("CREATE TABLE t (id INT PRIMARY KEY, v MEDIUMTEXT) ENGINE=InnoDB")).get();
    EXPECT_EQ(c->facts().maxPacketBytes, 1024u * 1024u);
    QList<QList<QVariant>> rows;
    const QString value(20000, u'é'); // 40,000 bytes of UTF-8
    for (int i = 0; i < 200; ++i)     // 8 MB in all
        rows.append({i, value});
    auto end = runTask(c->transaction<Unit>([rows](db::Session& s) {
        s.batch("INSERT INTO t VALUES (?, ?)", rows);
        s.batchEach("UPDATE t SET v = CONCAT(v, ?) WHERE id = ?", [&] {
            QList<QList<QVariant>> updates;
            for (int i = 0; i < 200; ++i)
                updates.append({QStringLiteral("!"), i});
            return updates;
        }());
        return Unit{};
    }));
    ASSERT_TRUE(end.ok()) << messageOf(end.error).toStdString();
    const db::Result r = runTask(c->execute("SELECT COUNT(*), MIN(CHAR_LENGTH(v)) FROM t")).get();
    EXPECT_EQ(r.value(0, 0).toInt(), 200);
    EXPECT_EQ(r.value(0, 1).toInt(), 20001);
}

// No text of the server or the client library reaches the owner: each failure an owner may
// meet reads as what happened and what to do.
TEST(DbTransactionTest, EveryFailureReadsAsAnOwnerText) {
    const struct {
        unsigned number;
        const char* says;
    } cases[] = {
        {1213, "Another device saved at the same moment; try again."},
        {1205, "busy"},
        {1047, "not ready"},
        {1180, "not ready"},
        {1290, "The server is read-only right now; changes can't be saved."},
        {1153, "max_allowed_packet"},
        {1366, "nothing was saved"},
        {1044, "no access"},
        {2013, "connection to the server was lost"},
        {9999, "error 9999"},
        {2999, "client error 2999"},
    };
    for (const auto& c : cases) {
        const db::DbError error(c.number, QStringLiteral("raw server words"));
        const QString shown = errorText(std::make_exception_ptr(error));
        EXPECT_TRUE(shown.contains(QLatin1String(c.says), Qt::CaseInsensitive))
            << c.number << ": " << shown.toStdString();
        EXPECT_FALSE(shown.contains(QLatin1String("raw server words"))) << c.number;
        EXPECT_FALSE(shown.contains(QLatin1String("DbError"))) << c.number;
    }
}
