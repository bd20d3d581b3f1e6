// The agent activity log: prompts from the reference agent client, followed to their end and
// kept sealed in the vault database.
#include "providers/agent_activity_hooks.h"
#include "providers/session_hooks.h"
#include "services/agent/agent_prompt_service.h"
#include "services/agent/agent_prompt_source.h"
#include "services/mysql_service.h"
#include "support/agent_module_client.h"
#include "support/run_task.h"
#include "support/unlocked_service.h"
#include "ui/features/agent_prompt/view_models/agent_prompt_view_model.h"
#include "utils/clock.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace quillbox;
using namespace quillbox::test;

namespace {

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
        attachAgentActivityLog(hooks, *prompts, vault->service(), clock);
        log = agentActivityLogOf(*prompts);
        ASSERT_TRUE(log);
    }
    void TearDown() override {
        clients.clear();
        prompts.reset();
        vault.reset();
    }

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
    bool written(int n) {
        return waitUntil([&] {
            return log->pending().isEmpty() &&
                   runTask(vault->service().readAgentActivity()).get().size() == n;
        });
    }

    QTemporaryDir dir;
    FixedClock clock{QDateTime(QDate(2026, 5, 6), QTime(7, 8, 9), Qt::UTC)};
    SessionHooks hooks;
    std::unique_ptr<UnlockedService> vault;
    std::unique_ptr<AgentPromptService> prompts;
    AgentActivityLog* log = nullptr;
    std::vector<std::unique_ptr<AgentModuleClient>> clients;
};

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
    EXPECT_EQ(lines[1].program, thisProgram().path);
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
    for (const auto& row : rows.rows)
        stranger.database().exec(
            QStringLiteral("INSERT INTO agent_activity (user_id, at, record) VALUES (?, "
                           "UTC_TIMESTAMP(), ?)"),
            {strangerUser, row.value(0)});
    const QList<AgentActivity> foreign = runTask(stranger->readAgentActivity()).get();
    ASSERT_EQ(foreign.size(), 2);
    for (const AgentActivity& line : foreign) {
        EXPECT_TRUE(line.unreadable);
        EXPECT_TRUE(line.agent.isEmpty() && line.entryName.isEmpty());
    }
}

TEST_F(ActivityFixture, UnlockPromptsLogWrongPasswordsAndTheUnlockButNeverThePassword) {
    AgentModuleClient& client = ask(AgentPromptKind::unlock, QStringLiteral("GitHub"));
    ServiceAgentPromptSource source(*prompts);
    AgentPromptViewModel model(source.current());
    model.submitPassword(QStringLiteral("not-it-Secret-1"));
    ASSERT_TRUE(client.waitForLines(1));
    client.reportWrongPassword();
    ASSERT_TRUE(written(1));
    model.submitPassword(QStringLiteral("the-right-Secret-2"));
    ASSERT_TRUE(client.waitForLines(2));
    client.disconnect(); // the module closes once the vault opened
    ASSERT_TRUE(written(2));
    // A withdrawn request.
    AgentModuleClient& gone = ask(AgentPromptKind::approve, QStringLiteral("Mail"));
    gone.disconnect();
    ASSERT_TRUE(written(3));

    const QList<AgentActivity> lines = runTask(vault->service().readAgentActivity()).get();
    EXPECT_EQ(answersOf(lines),
              QStringList({"Mail:withdrawn", "GitHub:unlocked", "GitHub:wrongPassword"}));
    for (const AgentActivity& line : lines) {
        const QString text = encodeJson(line.toJson());
        EXPECT_FALSE(text.contains("Secret")) << text.toStdString();
    }
}

TEST_F(ActivityFixture, LinesWaitWhileTheVaultIsLockedAndGoAtTheNextTry) {
    bool open = false;
    QList<AgentActivity> stored;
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
    EXPECT_TRUE(waitUntil([&] { return log->pending().size() == 2; }));
    EXPECT_TRUE(stored.isEmpty());
    open = true; // the unlocked hook flushes
    runTask(hooks.unlocked.run()).get();
    EXPECT_TRUE(log->pending().isEmpty());
    EXPECT_EQ(answersOf(stored), QStringList({"GitHub:denied", "Bank:approved"}));
}

TEST_F(ActivityFixture, LinesStillOpenAfterAMasterPasswordChange) {
    AgentActivity line;
    line.at = clock.nowUtc();
    line.agent = QStringLiteral("Claude");
    line.entryName = QStringLiteral("GitHub");
    line.kind = QStringLiteral("approve");
    line.answer = AgentAnswer::approved;
    runTask(vault->service().addAgentActivity({line, line})).get();
    const auto changed = runTask(vault->service().changePassword(
        vault->password(), QStringLiteral("an entirely new master password")));
    ASSERT_TRUE(changed.ok());
    ASSERT_TRUE(*changed.value);
    const QList<AgentActivity> lines = runTask(vault->service().readAgentActivity()).get();
    ASSERT_EQ(lines.size(), 2);
    EXPECT_EQ(lines[0], line);
    EXPECT_EQ(runTask(vault->service().pruneAgentActivity(clock.nowUtc().addSecs(1))).get(), 2);
    EXPECT_TRUE(runTask(vault->service().readAgentActivity()).get().isEmpty());
}
