// `health` on a seeded vault, run as a user would.
#include "cli/cli_shell.h"

#include "models/json_reader.h"
#include "support/run_task.h"
#include "support/unlocked_service.h"

#include <QDate>
#include <gtest/gtest.h>

namespace {

// Adds entries with chosen passwords, because the findings of health depend on which passwords are
// equal or weak.
class HealthCommandsTest : public VaultShellTest {
protected:
    QString add(const QStringList& args, const QByteArray& password) {
        // Both password options are always passed, so the input is exactly two lines: the master
        // password, then the entry's own. The arguments must not bring another value to read from
        // standard input.
        const CliRun added =
            shell->run(QStringList{"add", "--password-stdin", "--password-from-stdin"} + args,
                       kMaster + password + "\n");
        EXPECT_EQ(added.code, 0) << added.err.toStdString();
        return added.out.trimmed();
    }
};

} // namespace

TEST_F(HealthCommandsTest, FindsTheReusedPairAndTheExpiringEntryWithoutShowingAPassword) {
    const QString reused = QStringLiteral("Tr0ub4dor&3-horse-staple");
    const QString shop =
        add({"--template", "login", "--name", "Shop", "--access", "ask"}, reused.toUtf8());
    const QString forum =
        add({"--template", "login", "--name", "Forum", "--access", "ask"}, reused.toUtf8());
    // Counted from today, so the entry is close to expiring whenever the test runs; a fixed date
    // would one day lie in the past.
    const QString soon = QDate::currentDate().addDays(10).toString(Qt::ISODate);
    const QString card =
        add({"--template", "login", "--name", "Card", "--access", "ask", "--expires", soon},
            "x7#Kq!vR2m$Lp9@Zt4&Wn");
    // This entry shares no password and has no expiry date, so it must not appear in the findings.
    add({"--template", "login", "--name", "Fine", "--access", "ask"}, "Qm9!vT3#pLx8@Rw2$Zk5");

    const CliRun run = shell->run({"health", "--json", "--password-stdin"});
    ASSERT_EQ(run.code, 0) << run.err.toStdString();
    EXPECT_FALSE(run.out.contains(reused));
    const std::optional<Json> json = decodeJson(run.out.toStdString());
    ASSERT_TRUE(json && json->is_object()) << run.out.toStdString();
    // Each finding becomes "kind:id", so that one comparison checks the kinds, the entries and
    // their order.
    QStringList seen;
    for (const Json& f : json->at("findings"))
        seen << QString::fromStdString(f.at("kind").get<std::string>() + ":" +
                                       f.at("id").get<std::string>());
    // The reused pair comes before the expiring entry, and Forum comes before Shop although Shop
    // was added first.
    EXPECT_EQ(seen, QStringList({"reused:" + forum, "reused:" + shop, "expiring:" + card}));
    // The count is of entries, not of groups, so one shared password gives 2.
    EXPECT_EQ(json->at("counts").at("reused"), 2);
    EXPECT_EQ(json->at("counts").at("weak"), 0);

    const CliRun text = shell->run({"health", "--password-stdin"});
    ASSERT_EQ(text.code, 0);
    EXPECT_TRUE(
        text.out.contains(QString("reused\t%1\tForum\tSame password as 1 other entry").arg(forum)))
        << text.out.toStdString();
}

TEST_F(HealthCommandsTest, AgentLogWarnsOfABrokenChainUntilTheOwnerStartsANewOne) {
    // A fixed time in UTC lets the warning below be compared as literal text in every time zone.
    const QDateTime start(QDate(2026, 5, 6), QTime(7, 0), Qt::UTC);
    {
        // The block ends this session inside the test process before the first command runs, so
        // the commands work from what is stored in the database.
        UnlockedDatabase desktop(database);
        QList<AgentActivity> lines;
        for (int i = 0; i < 3; ++i) {
            AgentActivity line;
            // The records R0, R1 and R2 are one minute apart, at 07:00, 07:01 and 07:02.
            line.at = start.addSecs(60 * i);
            line.agent = QStringLiteral("Claude");
            line.entryName = QStringLiteral("R%1").arg(i);
            line.kind = QStringLiteral("approve");
            line.answer = AgentAnswer::approved;
            lines << line;
        }
        runTask(desktop.service().addAgentActivity(lines)).get();
    }
    const CliRun whole = shell->run({"agent-log", "--password-stdin"});
    ASSERT_EQ(whole.code, 0) << whole.err.toStdString();
    EXPECT_FALSE(whole.err.contains("WARNING")) << whole.err.toStdString();
    EXPECT_EQ(whole.out.count('\n'), 3);

    // Removes R1, the middle record, behind the program's back. The gap can only be noticed at the
    // record after it, so the warning names 07:02 and not the time of the deleted one.
    database.exec("DELETE FROM agent_activity WHERE at = ?", {start.addSecs(60)});
    const CliRun text = shell->run({"agent-log", "--password-stdin"});
    // A broken chain is a warning and not a failure: the log is still printed and the exit code
    // stays 0.
    ASSERT_EQ(text.code, 0) << text.err.toStdString();
    EXPECT_TRUE(text.err.contains("WARNING: the agent activity log has been tampered with"));
    EXPECT_TRUE(
        text.err.contains("The record of 2026-05-06 07:02:00 UTC: a record before it is missing."))
        << text.err.toStdString();
    EXPECT_TRUE(text.err.contains("agent-log --new-chain"));
    const CliRun json = shell->run({"agent-log", "--json", "--password-stdin"});
    ASSERT_EQ(json.code, 0);
    const std::optional<Json> rows = decodeJson(json.out.toStdString());
    // The newest record comes first, so index 0 is R2, which lost its predecessor, and index 1 is
    // R0, which has no chainBreaks key at all.
    ASSERT_TRUE(rows && rows->is_array() && rows->size() == 2) << json.out.toStdString();
    EXPECT_EQ(rows->at(0).at("entryName"), "R2");
    EXPECT_EQ(rows->at(0).at("chainBreaks"), Json::array({"missing"}));
    EXPECT_FALSE(rows->at(1).contains("chainBreaks"));

    const CliRun restart = shell->run({"agent-log", "--new-chain", "--password-stdin"});
    ASSERT_EQ(restart.code, 0) << restart.err.toStdString();
    EXPECT_TRUE(restart.out.contains("Started a new chain"));
    const CliRun after = shell->run({"agent-log", "--password-stdin"});
    ASSERT_EQ(after.code, 0);
    // The deleted record is still missing, but the new chain makes the log readable without a
    // warning, and the listing marks where that chain starts.
    EXPECT_FALSE(after.err.contains("WARNING")) << after.err.toStdString();
    EXPECT_TRUE(after.out.contains("(a new chain starts here)")) << after.out.toStdString();
}
