/*
 * Checks that the session's hooks drive the agent prompt service: it listens from program start,
 * follows locks and unlocks, and passes policy changes on to a connected module. Each test has a
 * fresh service instance with its socket in a temporary folder, named through QUILLBOX_APP_SOCKET.
 * Events come from an AuthProvider on the same hooks or from running a hook directly, and their
 * effect is read from the service, from the marker file beside the socket or from a module client.
 */
#include "providers/agent_prompt_hooks.h"
#include "providers/auth_provider.h"
#include "services/agent/agent_bridge.h"
#include "services/agent_test_support.h"
#include "support/agent_module_client.h"
#include "support/fake_server_config_store.h"
#include "support/run_task.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace quillbox;
using namespace quillbox::test;

namespace {

// The program's service instance on a socket of the test's own, attached to a session that
// has no server (so that nothing waits on a database).
class AgentPromptHooksTest : public testing::Test {
protected:
    // The path has to be in the environment before an instance is made, since the service takes
    // its socket from there. The reset drops an instance that an earlier test may have left.
    void SetUp() override {
        m_previous = qgetenv("QUILLBOX_APP_SOCKET");
        qputenv("QUILLBOX_APP_SOCKET", socketPath().toUtf8());
        AgentPromptService::resetInstance();
        // Takes the place of reading the stored policy: it counts its calls and answers week, so a
        // test can tell when the limit was fetched.
        attachAgentPromptService(hooks, [this]() -> QCoro::Task<StoredPolicy> {
            ++policyReads;
            co_return StoredPolicy(PolicyState::ok, OpenPolicy(OpenRule::week), 7);
        });
    }
    void TearDown() override {
        // The instance goes while the fixture and its temporary folder still exist.
        AgentPromptService::resetInstance();
        qputenv("QUILLBOX_APP_SOCKET", m_previous);
    }

    QString socketPath() const { return m_dir.filePath(QStringLiteral("app.sock")); }
    QString markerPath() const { return socketPath() + QStringLiteral(".locked"); }
    static AgentPromptService& service() { return AgentPromptService::instance(); }

    SessionHooks hooks;
    ServerSettings settings{std::make_unique<MemoryServerConfigStore>(std::nullopt)};
    // Must stay below settings and hooks: members are built in the order they are declared, and
    // this one is built from both.
    AuthProvider auth{settings, hooks};
    int policyReads = 0;
    QTemporaryDir m_dir;

private:
    QByteArray m_previous;
};

TEST_F(AgentPromptHooksTest, ProgramStartListensAndSessionStartMakesTheInstance) {
    runTask(hooks.programStart.run()).get();
    ASSERT_TRUE(AgentPromptService::hasInstance());
    EXPECT_TRUE(service().isListening());
    EXPECT_EQ(service().socketPath(), socketPath());

    // Dropped again, so that the check below shows the session start making an instance by itself.
    AgentPromptService::resetInstance();
    runTask(auth.initialize()).get();
    EXPECT_TRUE(AgentPromptService::hasInstance());
}

TEST_F(AgentPromptHooksTest, LockLeavesTheMarkerAndUnlockReadsTheLimitAndRemovesIt) {
    runTask(auth.lock()).get(); // every lock in the program is manual
    QFile marker(markerPath());
    ASSERT_TRUE(marker.open(QIODevice::ReadOnly));
    EXPECT_EQ(marker.readAll(), QByteArray("locked\n"));

    // Run by hand, because a real unlock would need a server.
    runTask(hooks.unlocked.run()).get();
    EXPECT_FALSE(QFile::exists(markerPath()));
    EXPECT_EQ(policyReads, 1);
    EXPECT_EQ(service().session().openLimit, OpenRule::week);
    EXPECT_TRUE(service().session().isOpen());

    // A password change fetches the policy once more.
    runTask(hooks.passwordChanged.run()).get();
    EXPECT_EQ(policyReads, 2);

    // Closes the session just the same but leaves no marker: the marker belongs to manual locks.
    runTask(auth.lock(false)).get();
    EXPECT_FALSE(QFile::exists(markerPath()));
    EXPECT_FALSE(service().session().isOpen());

    // Each round unlocks first, so that there is an open session and a limit for the hook to
    // clear. A lock, by contrast, was only checked to close the session.
    for (const Hook<>* clearing : {&hooks.serverLeaving, &hooks.resetting}) {
        runTask(hooks.unlocked.run()).get();
        runTask(clearing->run()).get();
        EXPECT_FALSE(service().session().isOpen());
        EXPECT_FALSE(service().session().openLimit.has_value());
    }
}

TEST_F(AgentPromptHooksTest, PolicyChangesReachTheModuleAndItsVersionIsJudged) {
    // The program's instance keeps its pairings in the settings folder: a private one here.
    {
        // Set before the program start, so that the pairing made here does not land in the real
        // settings folder.
        ScopedEnv dataHome("XDG_DATA_HOME", m_dir.filePath(QStringLiteral("data")).toUtf8());
        runTask(hooks.programStart.run()).get();
        EXPECT_TRUE(service().pairings().pair(thisProgram()));
    }
    AgentModuleClient module(socketPath());
    ASSERT_TRUE(module.connectToApp());
    // One below the current protocol number, which makes the module count as outdated.
    module.hello(agent_bridge::kProtocol - 1);
    // Waits for the answer, so the greeting has been handled before the flag is read.
    ASSERT_TRUE(module.waitForLines(1));
    EXPECT_TRUE(auth.agentModuleOutdated());

    // A default policy reaches the module as absent, with no revision and the limit day. It is the
    // second message, after the answer to the greeting, hence index 1 below.
    auth.policyChanged(StoredPolicy());
    ASSERT_TRUE(module.waitForLines(2));
    const auto state = module.messages().at(1);
    EXPECT_EQ(state["event"], "policy");
    EXPECT_EQ(state["policy"].dump(),
              R"({"state":"absent","rev":null,"limit":"day","folders":{}})");

    module.hello(agent_bridge::kProtocol);
    // No further message is awaited here, so the flag is polled until the new greeting has been
    // judged.
    EXPECT_TRUE(waitUntil([&] { return !auth.agentModuleOutdated(); }));
}

} // namespace
