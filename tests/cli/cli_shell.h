#pragma once

// The built quillbox-cli run as a user would: a separate process with a home folder of its
// own and a settings file naming a test database.
#include "services/server_config.h"
#include "support/test_database.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

// Each test file gets its own copy, as when these lived in the file itself.
namespace {

using namespace quillbox;
using namespace quillbox::test;

const QByteArray kMaster = "correct horse battery\n";

QString cliPath() {
    return QCoreApplication::applicationDirPath() + QStringLiteral("/../src/cli/quillbox-cli");
}

struct CliRun {
    int code = -1;
    QString out;
    QString err;
};

// A user's desktop: its own home folder and a settings file naming the test database.
class Shell {
public:
    explicit Shell(const TestDatabase& database)
        : m_config(m_home.filePath(QStringLiteral("server.json"))) {
        useServer(TestServer::get().plainPort, database.name());
    }

    // Points the settings file at another port or database of the test server.
    void useServer(int port, const QString& databaseName) const {
        const TestServer& s = TestServer::get();
        FileServerConfigStore(m_config).saveNow(
            ServerConfig({s.host}, port, databaseName, s.user, s.password, false));
    }

    QProcessEnvironment environment() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QUILLBOX_SERVER_CONFIG"), m_config);
        env.insert(QStringLiteral("HOME"), m_home.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_DATA_HOME"), m_home.filePath(QStringLiteral("data")));
        // No session bus: the OS secret store fails at once and its file fallback stays in here.
        env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
        env.remove(QStringLiteral("DISPLAY"));
        return env;
    }

    void start(QProcess& process, const QStringList& args, const QByteArray& input) const {
        process.setProcessEnvironment(environment());
        process.start(cliPath(), args);
        process.write(input);
        process.closeWriteChannel();
    }

    CliRun run(const QStringList& args, const QByteArray& input = kMaster) const {
        QProcess process;
        start(process, args, input);
        CliRun outcome;
        if (!process.waitForFinished(60000)) {
            process.kill();
            process.waitForFinished();
            return outcome;
        }
        outcome.code = process.exitCode();
        outcome.out = QString::fromUtf8(process.readAllStandardOutput());
        outcome.err = QString::fromUtf8(process.readAllStandardError());
        return outcome;
    }

private:
    QTemporaryDir m_home;
    QString m_config;
};

// A test on a fresh vault: a shell on a new test database in which `init` has run.
class VaultShellTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!TestServer::get().available)
            GTEST_SKIP() << "no test MariaDB (run through ctest)";
        if (!QFileInfo::exists(cliPath()))
            GTEST_SKIP() << "quillbox-cli is not built";
        shell = std::make_unique<Shell>(database);
        const CliRun init = shell->run({"init", "--password-stdin"});
        ASSERT_EQ(init.code, 0) << init.err.toStdString();
    }

    TestDatabase database;
    std::unique_ptr<Shell> shell;
};

} // namespace
