// The agent activity log: prompts from the reference agent client, followed to their end and
// kept sealed in the vault database.
#include "providers/agent_activity_hooks.h"
#include "providers/session_hooks.h"
#include "services/agent/agent_prompt_service.h"
#include "services/agent/agent_prompt_source.h"
#include "services/encryption_service.h"
#include "services/mysql_service.h"
#include "support/agent_module_client.h"
#include "support/run_task.h"
#include "support/unlocked_service.h"
#include "ui/features/agent_prompt/view_models/agent_prompt_view_model.h"
#include "utils/clock.h"

#include <QTemporaryDir>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>

using namespace quillbox;
using namespace quillbox::test;

namespace {

// Runs the whole path of a prompt: a client asks over a local socket, the prompt service makes it
// the current prompt, the test answers, and the log seals the line and writes it to the vault. The
// steps are asynchronous, so tests wait with ask() and written() before they look at a result.
struct ActivityFixture : testing::Test {
    void SetUp() override {
        QUILLBOX_REQUIRE_SERVER();
        ASSERT_TRUE(dir.isValid());
        vault = std::make_unique<UnlockedService>();
        prompts = std::make_unique<AgentPromptService>(dir.filePath("app.sock"), clock,
                                                       pairedWithThisProgram());
        ASSERT_TRUE(runTask(prompts->start()).get());
        // The vault is open, as the session's unlocked hook tells the bridge.
        QCoro::waitFor(prompts->sessionUnlocked(nullptr));
        // Connects the three parts: the prompt service as the source of the lines, the vault
        // service as the place they are written to, and the hooks whose unlocked run sends lines
        // that are still waiting.
        attachAgentActivityLog(hooks, *prompts, vault->service(), clock);
        log = agentActivityLogOf(*prompts);
        ASSERT_TRUE(log);
    }
    // The order matters: clients close their sockets while the prompt service still exists, and
    // the service goes before the vault its log writes to.
    void TearDown() override {
        clients.clear();
        prompts.reset();
        vault.reset();
    }

    // Returns once the request has become the current prompt, so the caller can answer at once.
    // The reference stays good when more clients are added, because the vector holds pointers and
    // only those move. A client stays connected until the test disconnects it or TearDown runs,
    // since a closed connection counts as an event of its own.
    AgentModuleClient& ask(AgentPromptKind kind, const QString& account) {
        clients.push_back(std::make_unique<AgentModuleClient>(dir.filePath("app.sock")));
        EXPECT_TRUE(clients.back()->connectToApp());
        if (kind == AgentPromptKind::approve)
            clients.back()->requestApprove(QStringLiteral("Claude"), account);
        else
            clients.back()->requestUnlock(QStringLiteral("Claude"), account);
        EXPECT_TRUE(waitUntil([&] { return prompts->current() != nullptr; }));
        return *clients.back();
    }
    // Both conditions are needed. An empty pending list alone is also true before a line has
    // reached the log, and the stored count alone could be met while another line is still
    // waiting. The count is exact, so an extra line makes the wait fail.
    bool written(int n) {
        return waitUntil([&] {
            return log->pending().isEmpty() &&
                   runTask(vault->service().readAgentActivity()).get().size() == n;
        });
    }

    QTemporaryDir dir;
    // Time moves only when a test advances it, so recorded times can be compared exactly.
    FixedClock clock{QDateTime(QDate(2026, 5, 6), QTime(7, 8, 9), Qt::UTC)};
    SessionHooks hooks;
    std::unique_ptr<UnlockedService> vault;
    std::unique_ptr<AgentPromptService> prompts;
    // Not owned: it is obtained from `prompts` and must not be used after that is reset.
    AgentActivityLog* log = nullptr;
    std::vector<std::unique_ptr<AgentModuleClient>> clients;
};

// Gives one short text for each line, such as "GitHub:approved", and keeps the order, so a single
// comparison checks entry, answer and order together.
QStringList answersOf(const QList<AgentActivity>& lines) {
    QStringList answers;
    for (const AgentActivity& line : lines)
        answers << line.entryName + ":" + agentAnswerName(line.answer);
    return answers;
}

} // namespace

TEST_F(ActivityFixture, ApproveAndDenyAreKeptSealedAndReadOnASecondDesktop) {
    ask(AgentPromptKind::approve, QStringLiteral("GitHub"));
    prompts->current()->answer(true);
    ASSERT_TRUE(written(1));
    // A minute between the two prompts gives the lines different times, on which both the expected
    // order and the time filter below depend.
    clock.advanceMs(60 * 1000);
    ask(AgentPromptKind::approve, QStringLiteral("Bank"));
    prompts->current()->deny();
    ASSERT_TRUE(written(2));

    // Another desktop of the owner reads them, newest first.
    const std::unique_ptr<MySQLService> second = vault->another();
    const QList<AgentActivity> lines = runTask(second->readAgentActivity()).get();
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(answersOf(lines), QStringList({"Bank:denied", "GitHub:approved"}));
    EXPECT_EQ(lines[1].agent, QStringLiteral("Claude"));
    EXPECT_EQ(lines[1].kind, QStringLiteral("approve"));
    EXPECT_EQ(lines[1].at, clock.nowUtc().addSecs(-60));
    // The client runs inside the test process, so the program recorded for the request is the
    // test's own.
    EXPECT_EQ(lines[1].program, thisProgram().path);
    // The bound is inclusive: Bank was written at exactly this time and is returned, while GitHub
    // is 60 seconds older and is not.
    const auto since = runTask(second->readAgentActivity(clock.nowUtc())).get();
    EXPECT_EQ(answersOf(since), QStringList({"Bank:denied"}));

    // In the database nothing is readable without the key.
    const db::Result rows =
        vault->database().exec(QStringLiteral("SELECT record FROM agent_activity"));
    ASSERT_EQ(rows.rows.size(), 2);
    for (const auto& row : rows.rows) {
        const QString stored = row.value(0).toString();
        EXPECT_TRUE(stored.startsWith(QStringLiteral("QB_EV1:")));
        EXPECT_FALSE(stored.contains(QStringLiteral("GitHub")) || stored.contains("Claude"));
    }
    // A vault opened with another key (another owner's database) sees unreadable lines.
    UnlockedService stranger(QStringLiteral("a different master password"));
    const int strangerUser = *stranger->userId();
    // The sealed rows are copied under the stranger's own user id, so its read does find them.
    // What fails is the opening with the other key.
    for (const auto& row : rows.rows)
        stranger.database().exec(
            QStringLiteral("INSERT INTO agent_activity (user_id, at, record) VALUES (?, "
                           "UTC_TIMESTAMP(), ?)"),
            {strangerUser, row.value(0)});
    const QList<AgentActivity> foreign = runTask(stranger->readAgentActivity()).get();
    ASSERT_EQ(foreign.size(), 2);
    // Lines that do not open are returned and marked, not dropped, so the reader learns that
    // something is there. Their text fields stay empty.
    for (const AgentActivity& line : foreign) {
        EXPECT_TRUE(line.unreadable);
        EXPECT_TRUE(line.agent.isEmpty() && line.entryName.isEmpty());
    }
}

// The outcome of an unlock prompt is known only to the client, which tries the password. The log
// therefore follows what the client does after each password, not what the user typed.
TEST_F(ActivityFixture, UnlockPromptsLogWrongPasswordsAndTheUnlockButNeverThePassword) {
    AgentModuleClient& client = ask(AgentPromptKind::unlock, QStringLiteral("GitHub"));
    ServiceAgentPromptSource source(*prompts);
    AgentPromptViewModel model(source.current());
    model.submitPassword(QStringLiteral("not-it-Secret-1"));
    // The count covers all lines the client has received: the first password makes it 1, the
    // second 2. Waiting here ensures that the client's report follows the password it is about.
    ASSERT_TRUE(client.waitForLines(1));
    client.reportWrongPassword();
    ASSERT_TRUE(written(1));
    model.submitPassword(QStringLiteral("the-right-Secret-2"));
    ASSERT_TRUE(client.waitForLines(2));
    // Closing after a password, with no report of a wrong one, is taken as success and logged as
    // unlocked. The approve request further down closes before any answer and is logged as
    // withdrawn instead.
    client.disconnect(); // the module closes once the vault opened
    ASSERT_TRUE(written(2));
    // A withdrawn request.
    AgentModuleClient& gone = ask(AgentPromptKind::approve, QStringLiteral("Mail"));
    gone.disconnect();
    ASSERT_TRUE(written(3));

    const QList<AgentActivity> lines = runTask(vault->service().readAgentActivity()).get();
    EXPECT_EQ(answersOf(lines),
              QStringList({"Mail:withdrawn", "GitHub:unlocked", "GitHub:wrongPassword"}));
    // Both passwords contain "Secret", so one search through the whole encoded line finds either
    // of them in any field.
    for (const AgentActivity& line : lines) {
        const QString text = encodeJson(line.toJson());
        EXPECT_FALSE(text.contains("Secret")) << text.toStdString();
    }
}

TEST_F(ActivityFixture, LinesWaitWhileTheVaultIsLockedAndGoAtTheNextTry) {
    bool open = false;
    QList<AgentActivity> stored;
    // Replaces the writer to the vault, so the test decides when writing works. Returning false
    // keeps the lines pending for a later try; returning true tells the log that they are stored
    // and may be let go.
    log->setWriter([&](QList<AgentActivity> lines) -> QCoro::Task<bool> {
        if (!open)
            co_return false;
        stored += lines;
        co_return true;
    });
    ask(AgentPromptKind::approve, QStringLiteral("GitHub"));
    prompts->current()->answer(false);
    ask(AgentPromptKind::approve, QStringLiteral("Bank"));
    prompts->current()->answer(true);
    // Both lines must be kept, the second one too, although a write has already been refused.
    EXPECT_TRUE(waitUntil([&] { return log->pending().size() == 2; }));
    EXPECT_TRUE(stored.isEmpty());
    open = true; // the unlocked hook flushes
    runTask(hooks.unlocked.run()).get();
    EXPECT_TRUE(log->pending().isEmpty());
    // The writer gets the lines oldest first, in the order of the answers. Reading the log from
    // the vault gives them newest first.
    EXPECT_EQ(answersOf(stored), QStringList({"GitHub:denied", "Bank:approved"}));
}

TEST_F(ActivityFixture, LinesStillOpenAfterAMasterPasswordChange) {
    AgentActivity line;
    line.at = clock.nowUtc();
    line.agent = QStringLiteral("Claude");
    line.entryName = QStringLiteral("GitHub");
    line.kind = QStringLiteral("approve");
    line.answer = AgentAnswer::approved;
    // The same line twice in one call must give two records: equal content is not treated as a
    // duplicate.
    runTask(vault->service().addAgentActivity({line, line})).get();
    const auto changed = runTask(vault->service().changePassword(
        vault->password(), QStringLiteral("an entirely new master password")));
    // Two separate checks: the call ended without an error, and it reported that the password was
    // really changed.
    ASSERT_TRUE(changed.ok());
    ASSERT_TRUE(*changed.value);
    const QList<AgentActivity> lines = runTask(vault->service().readAgentActivity()).get();
    ASSERT_EQ(lines.size(), 2);
    // Compares the whole line, so every field that takes part in the equality has to survive the
    // new sealing.
    EXPECT_EQ(lines[0], line);
    // Pruning drops records older than the bound and keeps one exactly at it, hence the extra
    // second.
    EXPECT_EQ(runTask(vault->service().pruneAgentActivity(clock.nowUtc().addSecs(1))).get(), 2);
    EXPECT_TRUE(runTask(vault->service().readAgentActivity()).get().isEmpty());
}

// --- The chain of the log -------------------------------------------------------------------

namespace {

const QDateTime kStart(QDate(2026, 5, 6), QTime(7, 0), Qt::UTC);

// The time of the `i`-th record the chain test writes.
QDateTime timeOf(int i) {
    // One minute for each step, so timeOf(3) is 07:03. Negative numbers are allowed and lie before
    // the start: timeOf(-5) is 06:55.
    return kStart.addSecs(60 * i);
}

// Works directly on the vault service, without prompts or sockets, and changes the tables by SQL
// to imitate damage from outside. Reading the log gives the records, newest first, and the breaks
// found in their chain.
struct ChainTest : testing::Test {
    void SetUp() override {
        QUILLBOX_REQUIRE_SERVER();
        vault = std::make_unique<UnlockedService>();
        vault->service().setClock(clock); // the owner's restarts come between records
    }

    // Records differ only in time and name. The time must be unique within a test, because idOf()
    // finds the row by it.
    static AgentActivity record(int i) {
        AgentActivity line;
        line.at = timeOf(i);
        line.program = QStringLiteral("/usr/lib/quillbox-agent/agent-module");
        line.agent = QStringLiteral("Claude");
        line.entryName = QStringLiteral("R%1").arg(i);
        line.kind = QStringLiteral("approve");
        line.answer = AgentAnswer::approved;
        return line;
    }
    // A fresh chain of five records, written in two appends.
    void seed() {
        // Rows and head have to be cleared together. With the old head left in place, an empty
        // table would read as a log whose newest records are missing.
        sql("DELETE FROM agent_activity");
        sql("UPDATE users SET agent_log_head = NULL");
        // Two calls, so the chain also has a link between separate appends, from record 1 to
        // record 2, and not only links made within one call.
        runTask(vault->service().addAgentActivity({record(0), record(1)})).get();
        runTask(vault->service().addAgentActivity({record(2), record(3), record(4)})).get();
    }
    db::Result sql(const QString& statement, const QList<QVariant>& params = {}) {
        return vault->database().exec(statement, params);
    }
    // The row id of the `i`-th record.
    QVariant idOf(int i) {
        // Looks the row up by its present time. A case that changes times must therefore fetch the
        // ids it needs first.
        return sql("SELECT id FROM agent_activity WHERE at = ?", {timeOf(i)}).value(0, 0);
    }
    AgentLog read() { return runTask(vault->service().readAgentLog()).get(); }

    // Later than the seeded records 0 to 4 and earlier than record 9, so a restart made at this
    // time falls between them.
    FixedClock clock{timeOf(8)};
    std::unique_ptr<UnlockedService> vault;
};

// Used for failure messages, for instance "missing@" followed by the time. A break that belongs to
// no record has nothing after the @.
QString describe(const AgentLog& log) {
    QStringList breaks;
    for (const AgentLogBreak& b : log.breaks)
        breaks << agentLogFaultName(b.fault) + "@" + b.at.toString(Qt::ISODate);
    return breaks.join(", ");
}

} // namespace

TEST_F(ChainTest, EveryTamperingShowsAsABreakAtItsRecord) {
    struct Case {
        const char* name;
        std::function<void(ChainTest&)> tamper;
        AgentLogFault fault;
        QDateTime at; // where it shows (invalid: at no record)
    };
    // A deletion shows at a neighbour that is still there: with record 2 gone the break is at
    // record 3, with the newest gone at record 3, and with the oldest gone at record 1. If all are
    // gone, no record is left to point at, so the time is invalid. The head in the users row is
    // what gives away a missing end, and removing the head itself is reported in the same way, at
    // record 4.
    const Case cases[] = {
        {"a middle record deleted",
         [](ChainTest& t) { t.sql("DELETE FROM agent_activity WHERE id = ?", {t.idOf(2)}); },
         AgentLogFault::missing, timeOf(3)},
        {"the newest record deleted",
         [](ChainTest& t) { t.sql("DELETE FROM agent_activity WHERE id = ?", {t.idOf(4)}); },
         AgentLogFault::missingNewest, timeOf(3)},
        {"the oldest record deleted",
         [](ChainTest& t) { t.sql("DELETE FROM agent_activity WHERE id = ?", {t.idOf(0)}); },
         AgentLogFault::missingOldest, timeOf(1)},
        {"every record deleted", [](ChainTest& t) { t.sql("DELETE FROM agent_activity"); },
         AgentLogFault::missingNewest, QDateTime()},
        {"a record's time moved",
         [](ChainTest& t) {
             // Only the time column changes and the sealed record stays as it was. The break
             // carries the time now in the row, 07:02:30, not the original one.
             t.sql("UPDATE agent_activity SET at = ? WHERE id = ?",
                   {timeOf(2).addSecs(30), t.idOf(2)});
         },
         AgentLogFault::timeChanged, timeOf(2).addSecs(30)},
        {"two records' times swapped",
         [](ChainTest& t) {
             // Both ids are fetched before the first update. After it two rows have the time of
             // record 3, and a lookup by time would no longer be clear.
             const QVariant first = t.idOf(1), second = t.idOf(3);
             t.sql("UPDATE agent_activity SET at = ? WHERE id = ?", {timeOf(3), first});
             t.sql("UPDATE agent_activity SET at = ? WHERE id = ?", {timeOf(1), second});
         },
         AgentLogFault::timeChanged, timeOf(1)},
        {"two records swapped whole (time and content)",
         [](ChainTest& t) {
             // Time and content move together here, so each row still agrees with itself. Only the
             // position of the rows gives the swap away, which is why the expected fault is the
             // order and not the time.
             const QVariant first = t.idOf(1), second = t.idOf(3);
             const QVariant one =
                 t.sql("SELECT record FROM agent_activity WHERE id = ?", {first}).value(0, 0);
             const QVariant three =
                 t.sql("SELECT record FROM agent_activity WHERE id = ?", {second}).value(0, 0);
             t.sql("UPDATE agent_activity SET at = ?, record = ? WHERE id = ?",
                   {timeOf(3), three, first});
             t.sql("UPDATE agent_activity SET at = ?, record = ? WHERE id = ?",
                   {timeOf(1), one, second});
         },
         AgentLogFault::orderChanged, timeOf(3)},
        {"a record copied in again",
         [](ChainTest& t) {
             // The copy is a true record with its right time and opens normally. What is wrong is
             // that it stands in a second place, so the fault is the order and not the content.
             t.sql("INSERT INTO agent_activity (user_id, at, record) SELECT user_id, at, record "
                   "FROM agent_activity WHERE id = ?",
                   {t.idOf(1)});
         },
         AgentLogFault::orderChanged, timeOf(1)},
        {"a record's content edited",
         [](ChainTest& t) {
             const QVariant id = t.idOf(2);
             QString sealed = t.sql("SELECT record FROM agent_activity WHERE id = ?", {id})
                                  .value(0, 0)
                                  .toString();
             // Changes one character in the middle, well past the prefix. Choosing B when the
             // character is already A makes sure that the text really differs.
             const qsizetype middle = sealed.size() / 2;
             sealed[middle] =
                 sealed[middle] == QLatin1Char('A') ? QLatin1Char('B') : QLatin1Char('A');
             t.sql("UPDATE agent_activity SET record = ? WHERE id = ?", {sealed, id});
         },
         AgentLogFault::contentChanged, timeOf(2)},
        {"the chain's head removed",
         [](ChainTest& t) { t.sql("UPDATE users SET agent_log_head = NULL"); },
         AgentLogFault::missingNewest, timeOf(4)},
    };
    // Each case starts from a new seed, because the one before left a damaged and restarted log.
    // The check before the tampering proves that the break comes from the tampering alone.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        seed();
        ASSERT_TRUE(read().whole()) << describe(read()).toStdString();
        c.tamper(*this);
        const AgentLog log = read();
        // One change may cause several breaks, so the test asks only that the expected one is
        // among them. Two invalid times compare equal, which lets the case with every record
        // deleted match as well.
        const auto found =
            std::find_if(log.breaks.begin(), log.breaks.end(), [&](const AgentLogBreak& b) {
                return b.fault == c.fault && b.at == c.at;
            });
        ASSERT_NE(found, log.breaks.end()) << describe(log).toStdString();
        if (c.at.isValid()) {
            // `record` is an index into the records just read. A negative one would mean that the
            // break belongs to no record, so it is ruled out before it is used.
            ASSERT_GE(found->record, 0);
            EXPECT_EQ(log.records[found->record].at, c.at);
        }
        // The owner starts a new chain: whole again, and so after the next record.
        runTask(vault->service().restartAgentActivityChain()).get();
        EXPECT_TRUE(read().whole()) << describe(read()).toStdString();
        runTask(vault->service().addAgentActivity({record(9)})).get();
        const AgentLog restarted = read();
        EXPECT_TRUE(restarted.whole()) << describe(restarted).toStdString();
        // The new record comes first and the restart mark second, since 9 minutes past the start
        // is later than the clock's 8. Older records may follow, so only a lower limit is set.
        ASSERT_GE(restarted.records.size(), 2);
        EXPECT_EQ(restarted.records[0].entryName, QStringLiteral("R9"));
        EXPECT_TRUE(restarted.records[1].chainRestart);
        EXPECT_EQ(restarted.records[1].at, timeOf(8));
    }
}

TEST_F(ChainTest, UntouchedLogReadsWholeAcrossOldRecordsRetentionAndAPasswordChange) {
    // Records of an older version, sealed alone before the chain began, stay readable.
    sql("DELETE FROM agent_activity");
    const EncryptionService crypto;
    // Its time, 06:55, is before all the chained records, so it must come last in a list that runs
    // from newest to oldest.
    AgentActivity old = record(-5);
    sql("INSERT INTO agent_activity (user_id, at, record) VALUES (?, ?, ?)",
        {*vault->service().userId(), old.at,
         *crypto.encryptValue(encodeJson(old.toJson()), vault->service().vaultKey())});
    runTask(vault->service().addAgentActivity({record(0), record(1), record(2)})).get();
    AgentLog log = read();
    EXPECT_TRUE(log.whole()) << describe(log).toStdString();
    ASSERT_EQ(log.records.size(), 4);
    EXPECT_EQ(log.records.last(), old);

    // Nothing old enough: nothing is written (the vault's revision stays, so no other desktop
    // reads a change).
    const auto revision = [&] {
        return sql("SELECT revision FROM users").value(0, 0).toLongLong();
    };
    // The bound used next is 06:50 and the oldest record is from 06:55, so there is nothing to
    // drop.
    const qint64 unchanged = revision();
    EXPECT_EQ(runTask(vault->service().pruneAgentActivity(timeOf(-10))).get(), 0);
    EXPECT_EQ(revision(), unchanged);
    // Old records dropped by the retention leave a whole chain.
    EXPECT_EQ(runTask(vault->service().pruneAgentActivity(timeOf(1))).get(), 2);
    // The bound was the time of record 1. The old record and record 0 are older and go, while
    // records 1 and 2 stay. Deleting the same rows by plain SQL would be reported as missing, so
    // pruning has to leave the chain in a state that accounts for them.
    log = read();
    EXPECT_TRUE(log.whole()) << describe(log).toStdString();
    EXPECT_EQ(log.records.size(), 2);
    // And so does a master password change, which seals everything again.
    ASSERT_TRUE(*runTask(vault->service().changePassword(vault->password(),
                                                         QStringLiteral("a brand new master "
                                                                        "password")))
                     .value);
    runTask(vault->service().addAgentActivity({record(3)})).get();
    log = read();
    EXPECT_TRUE(log.whole()) << describe(log).toStdString();
    // Records 1 and 2 from before the password change, and record 3 linked to them after it.
    EXPECT_EQ(log.records.size(), 3);
    // Everything dropped, then written again: whole.
    runTask(vault->service().pruneAgentActivity(timeOf(10))).get();
    // An empty log counts as whole when pruning emptied it, unlike one emptied by plain SQL, which
    // reports its newest record as missing.
    EXPECT_TRUE(read().whole());
    runTask(vault->service().addAgentActivity({record(11)})).get();
    EXPECT_TRUE(read().whole()) << describe(read()).toStdString();
}

// Two desktops appending at once never fork the chain: each append links to the other's.
TEST_F(ChainTest, TwoDesktopsAppendingAtOnceKeepOneChain) {
    // A second service for the same owner and the same database, as another desktop would have.
    const std::unique_ptr<MySQLService> second = vault->another();
    for (int round = 0; round < 8; ++round) {
        // Both appends are requested before either is waited for, so they can overlap. Which one
        // is stored first is left open: in round 3 record 7 may come before record 6, and the log
        // must still read as whole. Several rounds give a clash more chances to happen.
        auto first = vault->service().addAgentActivity({record(2 * round)});
        auto other = second->addAgentActivity({record(2 * round + 1)});
        runTask(std::move(first)).get();
        runTask(std::move(other)).get();
    }
    // Eight rounds of two records make 16. Each desktop has to see them all, its own and the
    // other's, so a lost append would show in the count even if the rest of the chain held
    // together.
    for (MySQLService* desktop : {&vault->service(), second.get()}) {
        const AgentLog log = runTask(desktop->readAgentLog()).get();
        EXPECT_TRUE(log.whole()) << describe(log).toStdString();
        EXPECT_EQ(log.records.size(), 16);
    }
}
