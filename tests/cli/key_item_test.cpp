// The vault key item in a real Secret Service (gnome-keyring on a bus of the test's own) as
// the programs leave it: the window and `watch` ended by signals, a program killed outright
// and the next start.
#include "cli_shell.h"

#include "services/secure_storage_service.h"
#include "support/private_session_bus.h"

#include <QElapsedTimer>
#include <QTest>
#include <csignal>

namespace {

const QString kMaterial = SecureStorageService::kDataKeyMaterial;
const QString kKept = SecureStorageService::kDataKeyKept;

class KeyItemTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!TestServer::get().available)
            GTEST_SKIP() << "no test MariaDB (run through ctest)";
        if (!QFileInfo::exists(cliPath()))
            GTEST_SKIP() << "quillbox-cli is not built";
        if (!bus.start())
            GTEST_SKIP() << bus.problem().toStdString();
        ASSERT_TRUE(bus.startSecretService("known keyring password"))
            << bus.problem().toStdString();
        shell = std::make_unique<Shell>(database);
        QProcess init;
        start(init, cliPath(), {"init", "--password-stdin"});
        ASSERT_TRUE(init.waitForFinished(60000));
        ASSERT_EQ(init.exitCode(), 0) << init.readAllStandardError().toStdString();
    }

    // The shell's desktop with the private bus, offscreen.
    void start(QProcess& process, const QString& program, const QStringList& args,
               bool endInput = true) const {
        QProcessEnvironment env = shell->environment();
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        process.setProcessEnvironment(env);
        process.start(program, args);
        process.waitForStarted();
        process.write(kMaster);
        if (endInput)
            process.closeWriteChannel();
    }

    // The keyring's items, through a program of their own on the same bus.
    QByteArray keyItem(const QStringList& args) const {
        QProcess process;
        start(process, QStringLiteral(QUILLBOX_TEST_KEY_ITEM), args);
        process.waitForFinished(30000);
        return process.readAllStandardOutput().trimmed();
    }
    std::optional<QString> item(const QString& key) const {
        const QByteArray answer = keyItem({"read", key});
        EXPECT_TRUE(answer == "none" || answer.startsWith('=')) << answer.toStdString();
        if (!answer.startsWith('='))
            return std::nullopt;
        return QString::fromUtf8(answer.mid(1));
    }
    void write(const QString& key, const QString& value) const { keyItem({"write", key, value}); }

    // Waits until `text` showed on the stream and the key item is there.
    bool waitUnlocked(QProcess& process, QProcess::ProcessChannel channel, const QByteArray& text) {
        process.setReadChannel(channel);
        seen.clear();
        QElapsedTimer waited;
        waited.start();
        while (!seen.contains(text) && waited.elapsed() < 60000 &&
               process.state() == QProcess::Running) {
            process.waitForReadyRead(200);
            seen += channel == QProcess::StandardOutput ? process.readAllStandardOutput()
                                                        : process.readAllStandardError();
        }
        return seen.contains(text) &&
               QTest::qWaitFor([&] { return item(kMaterial).has_value(); }, 10000);
    }

    QByteArray seen; // what the last wait read
    TestDatabase database;
    PrivateSessionBus bus;
    std::unique_ptr<Shell> shell;
};

// SIGTERM (log-out, shut-down), SIGINT (Ctrl+C) and SIGHUP lock first: no key item stays, and
// the program ends by itself (the window normally, the command line with 128 + the signal):
// `watch` between two looks, `passwd` while it waits for the new password.
TEST_F(KeyItemTest, TerminationSignalsLockBeforeTheProgramEnds) {
    const QString window = QStringLiteral(QUILLBOX_TEST_UNLOCKED_WINDOW);
    const QStringList watch{"watch", "--password-stdin", "--interval", "60000"};
    const struct {
        const char* name;
        QStringList cliArgs; // none: the window
        int signal;
        int exitCode;
        QByteArray shown; // on standard output for the window, standard error for the CLI
    } cases[] = {
        {"window, SIGTERM", {}, SIGTERM, 0, "unlocked"},
        {"window, SIGINT", {}, SIGINT, 0, "unlocked"},
        {"watch, SIGINT", watch, SIGINT, 128 + SIGINT, "Watching"},
        {"watch, SIGTERM", watch, SIGTERM, 128 + SIGTERM, "Watching"},
        {"watch, SIGHUP", watch, SIGHUP, 128 + SIGHUP, "Watching"},
        {"passwd at its prompt, SIGINT", {"passwd", "--password-stdin"}, SIGINT, 128 + SIGINT, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QProcess process;
        const bool isWindow = c.cliArgs.isEmpty();
        // Standard input stays open: passwd waits on it.
        start(process, isWindow ? window : cliPath(), c.cliArgs, false);
        ASSERT_TRUE(waitUnlocked(
            process, isWindow ? QProcess::StandardOutput : QProcess::StandardError, c.shown))
            << seen.toStdString() << process.readAllStandardError().toStdString();
        ::kill(pid_t(process.processId()), c.signal);
        ASSERT_TRUE(process.waitForFinished(30000));
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << "it ended by itself";
        EXPECT_EQ(process.exitCode(), c.exitCode) << process.readAllStandardError().toStdString();
        EXPECT_EQ(item(kMaterial), std::nullopt);
        EXPECT_EQ(item(kKept), std::nullopt);
    }
}

// A program killed outright leaves the item; the next start removes it, unless the flag beside
// it says the agent rules keep the key.
TEST_F(KeyItemTest, NextStartRemovesAnItemLeftBehindUnlessItIsKept) {
    QProcess watch;
    start(watch, cliPath(), {"watch", "--password-stdin", "--interval", "60000"});
    ASSERT_TRUE(waitUnlocked(watch, QProcess::StandardError, "Watching")) << seen.toStdString();
    watch.kill();
    ASSERT_TRUE(watch.waitForFinished(30000));
    ASSERT_TRUE(item(kMaterial).has_value()) << "SIGKILL cannot be acted on";

    const auto status = [&] {
        QProcess process;
        start(process, cliPath(), {"status"});
        EXPECT_TRUE(process.waitForFinished(60000));
        EXPECT_EQ(process.readAllStandardOutput(), "locked\n");
    };
    status();
    EXPECT_EQ(item(kMaterial), std::nullopt);

    write(kMaterial, QStringLiteral("kept material"));
    write(kKept, QStringLiteral("true"));
    status();
    EXPECT_EQ(item(kMaterial), QStringLiteral("kept material"));
    EXPECT_EQ(item(kKept), QStringLiteral("true"));
}

} // namespace
