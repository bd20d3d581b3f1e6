#include "services/agent/agent_paths.h"
#include "services/agent/agent_prompt_service.h"
#include "utils/clock.h"

#include "agent_test_support.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace quillbox;
using namespace quillbox::test;

namespace {

const QString kStatus =
    QStringLiteral("Name:\tquillbox\nUmask:\t0022\nUid:\t1000\t1000\t1000\t1000\n"
                   "Gid:\t1000\t1000\t1000\t1000\n");

struct PathCase {
    const char* name;
    QString appSocket;
    QString runtimeDir;
    std::optional<QString> status;
    std::optional<QString> expected;
};

// Named in test output by its case name (not by its bytes).
void PrintTo(const PathCase& c, std::ostream* out) {
    *out << c.name;
}

class AgentSocketPathRuleTest : public testing::TestWithParam<PathCase> {};

TEST_P(AgentSocketPathRuleTest, FollowsTheOrderOfTheRule) {
    const auto& c = GetParam();
    EXPECT_EQ(agentSocketPathFrom(c.appSocket, c.runtimeDir, c.status), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    AgentPaths, AgentSocketPathRuleTest,
    testing::Values(
        PathCase{"AppSocketWinsOverRuntimeDir", "/tmp/p.sock", "/run/user/1000", kStatus,
                 QStringLiteral("/tmp/p.sock")},
        PathCase{"RuntimeDirWithUid", "", "/run/user/1000", kStatus,
                 QStringLiteral("/run/user/1000/quillbox-app-1000.sock")},
        // The real user id is the first number after "Uid:", and the first such line counts.
        PathCase{"FirstUidLineAndFirstNumber", "", "/r",
                 QStringLiteral("Name:\tx\nUid:\t42\t0\t0\t0\nUid:\t7\n"),
                 QStringLiteral("/r/quillbox-app-42.sock")},
        // "Uid:" must start a line.
        PathCase{"UidNotAtLineStartIsNotRead", "", "/r", QStringLiteral("Name:\tx Uid: 5\n"),
                 std::nullopt},
        PathCase{"NoStatusNoPath", "", "/r", std::nullopt, std::nullopt},
        PathCase{"NeitherVariableNoPath", "", "", kStatus, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AgentSocketPathTest, ReadsTheEnvironmentAndProcSelfStatus) {
    {
        ScopedEnv app("QUILLBOX_APP_SOCKET", QByteArray("/tmp/given.sock"));
        ScopedEnv runtime("XDG_RUNTIME_DIR", QByteArray("/run/user/77"));
        EXPECT_EQ(agentSocketPath(), QStringLiteral("/tmp/given.sock"));
    }
    {
        ScopedEnv app("QUILLBOX_APP_SOCKET", QByteArray(""));
        ScopedEnv runtime("XDG_RUNTIME_DIR", QByteArray("/run/user/77"));
        EXPECT_EQ(agentSocketPath(),
                  QStringLiteral("/run/user/77/quillbox-app-%1.sock").arg(::getuid()));
    }
    {
        ScopedEnv app("QUILLBOX_APP_SOCKET", std::nullopt);
        ScopedEnv runtime("XDG_RUNTIME_DIR", std::nullopt);
        EXPECT_EQ(agentSocketPath(), std::nullopt);
    }
}

QByteArray contentsOf(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// The marker belongs to the socket path of the environment: with QUILLBOX_APP_SOCKET set it
// sits beside that path, whatever XDG_RUNTIME_DIR says; a manual lock writes it, a lock that
// is not manual leaves it alone, the next unlock removes it.
TEST(AgentManualLockMarkerTest, ManualLockWritesMarkerBesideTheGivenSocketAndUnlockRemovesIt) {
    QTemporaryDir given, runtime;
    const QString socket = given.filePath(QStringLiteral("app.sock"));
    ScopedEnv app("QUILLBOX_APP_SOCKET", socket.toUtf8());
    ScopedEnv runtimeDir("XDG_RUNTIME_DIR", runtime.path().toUtf8());
    AgentPromptService service(agentSocketPath(), Clock::system());
    const QString marker = socket + QStringLiteral(".locked");

    service.sessionLocking(false);
    EXPECT_FALSE(QFile::exists(marker));

    service.sessionLocking(true);
    EXPECT_EQ(contentsOf(marker), QByteArray("locked\n"));
    EXPECT_TRUE(QDir(runtime.path()).isEmpty());

    QCoro::waitFor(service.sessionUnlocked([]() -> QCoro::Task<StoredPolicy> { co_return {}; }));
    EXPECT_FALSE(QFile::exists(marker));
}

TEST(AgentManualLockMarkerTest, MarkerErrorsAndAMissingPathAreIgnored) {
    QTemporaryDir dir;
    // A socket path in a folder that does not exist: writing fails quietly.
    AgentPromptService nowhere(dir.filePath(QStringLiteral("gone/app.sock")), Clock::system());
    nowhere.markManualLock();
    nowhere.clearManualLock();
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("gone/app.sock.locked"))));

    // No socket path: no marker, not even a ".locked" in the working folder.
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    AgentPromptService none(std::nullopt, Clock::system());
    none.sessionLocking(true);
    EXPECT_TRUE(QDir(dir.path()).isEmpty());
    none.clearManualLock();
    QDir::setCurrent(before);
}

} // namespace
