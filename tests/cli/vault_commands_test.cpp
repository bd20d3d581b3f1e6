/*
 * Runs the quillbox-cli program as a user would and checks its exit codes, its messages and that
 * no password leaks into its output. Every test gets its own database and a shell bound to it, and
 * each run passes arguments plus the bytes for stdin. The long test is one story in which the
 * vault is created, unlocked, re-keyed and deleted, so its steps depend on the state the earlier
 * ones left behind.
 */
#include "cli/cli_shell.h"

#include <gtest/gtest.h>

namespace {

// The command line against a fresh test database, before any vault exists.
class CliTest : public testing::Test {
protected:
    void SetUp() override {
        // A skip in SetUp also keeps the test body from running, so no test reaches run() with a
        // null shell on this path.
        if (!QFileInfo::exists(cliPath()))
            GTEST_SKIP() << "quillbox-cli is not built";
        QUILLBOX_REQUIRE_SERVER();
        shell = std::make_unique<Shell>(database);
    }

    CliRun run(const QStringList& args, const QByteArray& input = {}) {
        return shell->run(args, input);
    }

    TestDatabase database;
    // Declared after database, so it is destroyed first, while the database object it was built on
    // still exists.
    std::unique_ptr<Shell> shell;
};

} // namespace

TEST_F(CliTest, InitUnlockPasswdAndResetWithExitCodes) {
    // Order matters, because a refused command must leave the vault as it was. After the passwd
    // that fails on "short", for example, the next passwd still succeeds with "first password".
    // The "\r\n" input shows that a Windows line ending is not taken as part of the password.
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
        // An existing vault is deleted with its master password only, or when it is forgotten.
        {{"reset", "--yes", "--password-stdin"}, "", 1, "no password given"},
        {{"reset", "--yes", "--password-stdin"}, "first password\n", 1, "Invalid master password"},
        {{"status"}, {}, 0, "locked"},
        {{"reset", "--yes", "--password-stdin"}, "second password\n", 0, "All data deleted."},
        {{"status"}, {}, 0, "uninitialized"},
        {{"init", "--password-stdin"}, "third password\n", 0, "Vault created."},
        {{"reset", "--yes", "--forgot-password"}, {}, 0, "All data deleted."},
        {{"status"}, {}, 0, "uninitialized"},
    };
    for (const auto& step : steps) {
        const CliRun o = run(step.args, step.input);
        const std::string what = step.args.join(' ').toStdString();
        EXPECT_EQ(o.code, step.code) << what << "\n" << o.err.toStdString();
        // The stream is chosen by the expected code, not the actual one, so a step with the wrong
        // code may fail here too.
        EXPECT_TRUE((step.code == 0 ? o.out : o.err).contains(QString::fromUtf8(step.says)))
            << what << "\nout: " << o.out.toStdString() << "\nerr: " << o.err.toStdString();
        // The command line never prints a password.
        for (const char* password :
             {"first password", "second password", "third password", "wrong password"})
            EXPECT_FALSE((o.out + o.err).contains(QString::fromLatin1(password))) << what;
    }
}

TEST_F(CliTest, UnreachableServerExitsWithTwo) {
    // Keeps the database name but changes the server, so the connection is what fails. Code 2 sets
    // this apart from the refusals above, which exit with 1.
    shell->useServer(1, database.name());
    const CliRun o = run({"unlock", "--password-stdin"}, "first password\n");
    EXPECT_EQ(o.code, 2) << o.err.toStdString();
}
