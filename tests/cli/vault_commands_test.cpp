#include "support/test_database.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace quillbox::test;

namespace {

// The program sits beside the test output folder in the build tree.
const QString kCli =
    QDir::cleanPath(QStringLiteral(QUILLBOX_TEST_OUTPUT_DIR "/../src/cli/quillbox-cli"));

struct Outcome {
    int code = -1;
    QString out;
    QString err;
};

// Runs the command line against the settings file in `home`, with `input` on stdin.
class CliTest : public testing::Test {
protected:
    void SetUp() override {
        if (!QFile::exists(kCli))
            GTEST_SKIP() << "quillbox-cli is not built";
        QUILLBOX_REQUIRE_SERVER();
        const TestServer& s = TestServer::get();
        useServer(s.plainPort, database.name());
    }

    void useServer(int port, const QString& name) {
        const TestServer& s = TestServer::get();
        QFile file(home.path() + "/server.json");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QStringLiteral(R"({"hosts":["%1"],"port":%2,"database":"%3","user":"%4",)"
                                  R"("password":"%5","tls":false})")
                       .arg(s.host)
                       .arg(port)
                       .arg(name, s.user, s.password)
                       .toUtf8());
    }

    Outcome run(const QStringList& args, const QByteArray& input = {}) {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", home.path());
        env.insert("XDG_CONFIG_HOME", home.path() + "/config");
        env.insert("QUILLBOX_SERVER_CONFIG", home.path() + "/server.json");
        env.remove("DBUS_SESSION_BUS_ADDRESS"); // never the developer's own keyring
        process.setProcessEnvironment(env);
        process.start(kCli, args);
        process.write(input);
        process.closeWriteChannel();
        EXPECT_TRUE(process.waitForFinished(60000));
        return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
                QString::fromUtf8(process.readAllStandardError())};
    }

    TestDatabase database;
    QTemporaryDir home;
};

} // namespace

TEST_F(CliTest, InitUnlockPasswdAndResetWithExitCodes) {
    const struct {
        QStringList args;
        QByteArray input;
        int code;
        const char* says; // on stdout for 0, on stderr otherwise
    } steps[] = {
        {{"status"}, {}, 0, "uninitialized"},
        {{"init", "--password-stdin"}, "short\n", 1, "at least 8 characters"},
        {{"init", "--password-stdin"}, "first password\n", 0, "Vault created."},
        {{"init", "--password-stdin"}, "first password\n", 1, "already holds a vault"},
        {{"status"}, {}, 0, "locked"},
        {{"unlock", "--password-stdin"}, "wrong password\n", 1, "Invalid master password"},
        {{"--password-stdin", "unlock"}, "first password\n", 0, "Unlocked."},
        {{"unlock", "--password-stdin"}, "", 1, "no password given"},
        {{"passwd", "--password-stdin"},
         "wrong password\nsecond password\n",
         1,
         "Invalid master password"},
        {{"passwd", "--password-stdin"}, "first password\nshort\n", 1, "at least 8 characters"},
        {{"passwd", "--password-stdin"},
         "first password\nsecond password\n",
         0,
         "Master password changed."},
        {{"unlock", "--password-stdin"}, "first password\n", 1, "Invalid master password"},
        {{"unlock", "--password-stdin"}, "second password\r\n", 0, "Unlocked."},
        {{"reset"}, {}, 1, "--yes"},
        {{"reset", "--yes"}, {}, 0, "All data deleted."},
        {{"status"}, {}, 0, "uninitialized"},
    };
    for (const auto& step : steps) {
        const Outcome o = run(step.args, step.input);
        const std::string what = step.args.join(' ').toStdString();
        EXPECT_EQ(o.code, step.code) << what << "\n" << o.err.toStdString();
        EXPECT_TRUE((step.code == 0 ? o.out : o.err).contains(QString::fromUtf8(step.says)))
            << what << "\nout: " << o.out.toStdString() << "\nerr: " << o.err.toStdString();
        // The command line never prints a password.
        for (const char* password : {"first password", "second password", "wrong password"})
            EXPECT_FALSE((o.out + o.err).contains(QString::fromLatin1(password))) << what;
    }
}

TEST_F(CliTest, UnreachableServerExitsWithTwo) {
    useServer(1, database.name());
    const Outcome o = run({"unlock", "--password-stdin"}, "first password\n");
    EXPECT_EQ(o.code, 2) << o.err.toStdString();
}
