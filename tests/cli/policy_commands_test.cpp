// The command line's agent rules, run as a user would: the built quillbox-cli as a separate
// process on a fresh test database.
#include "cli/cli_shell.h"
#include "support/qt_printers.h"

#include <gtest/gtest.h>

namespace {

class PolicyCommandsTest : public VaultShellTest {
protected:
    // Runs with --password-stdin: the master password, then whatever `more` adds (the
    // confirmation a loosening change asks for).
    CliRun run(QStringList args, const QByteArray& more = {}) {
        return shell->run(args << "--password-stdin", kMaster + more);
    }
    QString add(const QString& name, const QString& folder) {
        const CliRun added =
            run({"add", "--template", "login", "--name", name, "--folder", folder});
        EXPECT_EQ(added.code, 0) << added.err.toStdString();
        return added.out.trimmed();
    }
    QString show() { return run({"policy"}).out; }
};

} // namespace

TEST_F(PolicyCommandsTest, ShowsTheRulesAndAsksAgainExactlyWhenAccessLoosens) {
    EXPECT_EQ(show(), "Open limit: Until midnight\nNo folders yet.\n");

    // Tightening needs no second password.
    const CliRun each = run({"policy", "limit", "each"});
    EXPECT_EQ(each.code, 0) << each.err.toStdString();
    EXPECT_EQ(each.out, "Open limit: Every time\nNo folders yet.\n");

    // Loosening asks; no answer, or a wrong one, changes nothing.
    const CliRun unanswered = run({"policy", "limit", "week"});
    EXPECT_EQ(unanswered.code, 1);
    EXPECT_TRUE(unanswered.err.contains("the master password is needed for this change"))
        << unanswered.err.toStdString();
    EXPECT_EQ(run({"policy", "limit", "week"}, "wrong password\n").code, 1);
    EXPECT_TRUE(show().startsWith("Open limit: Every time\n"));

    const CliRun week = run({"policy", "limit", "week"}, kMaster);
    EXPECT_EQ(week.code, 0) << week.err.toStdString();
    EXPECT_EQ(week.out, "Open limit: 1 week\nNo folders yet.\nThe key for the whole vault is kept "
                        "on the computer where your agent module runs.\n");
}

TEST_F(PolicyCommandsTest, FolderRulesWithAdmittedEntries) {
    const QString mail = add("Mail", "Keys");
    add("Bank", "Keys");
    add("Notes", "Work");

    // A never-ask rule that admits one entry loosens access: asked once more.
    EXPECT_EQ(run({"policy", "folder", "Keys", "always", "--admit", mail}).code, 1);
    const CliRun admitted = run({"policy", "folder", "Keys", "always", "--admit", mail}, kMaster);
    EXPECT_EQ(admitted.code, 0) << admitted.err.toStdString();
    EXPECT_EQ(admitted.out, QString("Open limit: Until midnight\n"
                                    "Folder Keys: Never ask · 1 of 2 entries\n"
                                    "  admitted: %1\n"
                                    "Folder Work: Same as the vault\n"
                                    "The key for the whole vault is kept on the computer where "
                                    "your agent module runs.\n")
                                .arg(mail));

    // Taking the admission back, or tightening a folder, asks nothing.
    EXPECT_EQ(run({"policy", "folder", "Keys", "always", "--admit"}).code, 0);
    EXPECT_EQ(run({"policy", "folder", "Work", "each"}).code, 0);
    EXPECT_EQ(show(), "Open limit: Until midnight\n"
                      "Folder Keys: Never ask · 0 of 2 entries\n"
                      "Folder Work: Every time\n");
    // Removing a rule stricter than the limit loosens.
    EXPECT_EQ(run({"policy", "folder", "Work", "none"}).code, 1);
    EXPECT_EQ(run({"policy", "folder", "Work", "none"}, kMaster).code, 0);
    EXPECT_TRUE(show().contains("Folder Work: Same as the vault\n"));
}

TEST_F(PolicyCommandsTest, BadInputIsRefusedAndChangesNothing) {
    const QString mail = add("Mail", "Keys");
    const struct {
        QStringList args;
        const char* says;
    } cases[] = {
        {{"policy", "limit", "always"}, "the open limit is one of"},
        {{"policy", "limit"}, "usage: policy limit"},
        {{"policy", "folder", "Keys", "hour"}, "a folder rule is one of"},
        {{"policy", "folder", "Keys", "day", "--admit", "x"}, "--admit goes only with"},
        {{"policy", "folder", "Keys", "always", "--admit", "nope"}, "no entry with id nope"},
        {{"policy", "folder", "Work", "always", "--admit", mail}, "in folder Work"},
        {{"policy", "reset"}, "unknown policy command"},
    };
    for (const auto& c : cases) {
        const CliRun outcome = run(c.args);
        EXPECT_EQ(outcome.code, 1) << c.args.join(' ').toStdString();
        EXPECT_TRUE(outcome.err.contains(c.says)) << outcome.err.toStdString();
    }
    EXPECT_EQ(show(), "Open limit: Until midnight\nFolder Keys: Same as the vault\n");
}
