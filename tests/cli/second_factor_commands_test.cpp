// The command line's backup-code, security-question and sign-in guide commands, run as a user
// would: the built quillbox-cli as a separate process on a fresh test database.
#include "cli/cli_shell.h"
#include "support/qt_printers.h"
#include "support/test_database.h"

#include <gtest/gtest.h>

using namespace quillbox;
using namespace quillbox::test;

namespace {

class SecondFactorCommandsTest : public VaultShellTest {
protected:
    void SetUp() override {
        VaultShellTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        const CliRun added =
            shell->run({"add", "--password-stdin", "--template", "login", "--name", "GitHub"});
        ASSERT_EQ(added.code, 0) << added.err.toStdString();
        id = added.out.trimmed();
    }
    CliRun run(QStringList args, const QByteArray& input = kMaster) {
        return shell->run(args << "--password-stdin", input);
    }
    QString id;
};

} // namespace

// Pasted codes lose blank lines, repeats and Windows line ends; a used code
// stays used in the database and the count drops.
TEST_F(SecondFactorCommandsTest, BackupCodesAreSetUsedListedAndTurnedOff) {
    EXPECT_EQ(run({"codes", id}).code, 1) << "no codes yet";
    CliRun set = run({"codes", id, "--set-from-stdin"},
                     kMaster + "abcd-1111\r\n\r\n  abcd-2222 \r\nABCD-1111\r\n\nabcd-3333\r\n");
    ASSERT_EQ(set.code, 0) << set.err.toStdString();
    EXPECT_EQ(set.out, QString("Saved 3 backup codes.\n"));

    const CliRun used = run({"codes", id, "--use", "ABCD 2222"});
    EXPECT_EQ(used.code, 0) << used.err.toStdString();
    EXPECT_EQ(used.out, QString("Marked used; 2 of 3 left.\n"));
    EXPECT_EQ(run({"codes", id, "--use", "abcd-2222"}).code, 1) << "already used";
    EXPECT_EQ(run({"codes", id, "--use", "zzzz-9999"}).code, 1) << "no such code";

    const CliRun listed = run({"codes", id});
    EXPECT_EQ(listed.code, 0);
    const QStringList lines = listed.out.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[0], QString("abcd-1111"));
    EXPECT_TRUE(lines[1].startsWith("abcd-2222\tused ")) << lines[1].toStdString();
    EXPECT_TRUE(listed.err.startsWith("2 of 3 left")) << listed.err.toStdString();
    const CliRun json = run({"codes", id, "--json"});
    EXPECT_TRUE(json.out.contains(R"("remaining":2)")) << json.out.toStdString();
    EXPECT_TRUE(json.out.contains(R"("used":true)"));
    EXPECT_TRUE(database.exec("SELECT recoveryCodes FROM accounts WHERE id = ?", {id})
                    .value(0, 0)
                    .toString()
                    .startsWith("QB_EV1:"))
        << "stored encrypted";

    // 5,000 codes are parsed, but the stored column cannot hold them: they are refused before
    // anything is written, and the codes stay as they were.
    QByteArray many = kMaster;
    for (int i = 0; i < 5000; ++i)
        many += QByteArray("code-") + QByteArray::number(100000 + i) + "\r\n";
    set = run({"codes", id, "--set-from-stdin"}, many);
    EXPECT_EQ(set.code, 2) << set.out.toStdString();
    EXPECT_TRUE(set.err.contains("The backup codes are longer than 49,118 bytes."))
        << set.err.toStdString();
    EXPECT_TRUE(run({"codes", id}).err.startsWith("2 of 3 left"));
    EXPECT_EQ(run({"codes", id, "--set-from-stdin"}, kMaster + "\n\n").code, 1) << "nothing to set";

    EXPECT_EQ(run({"codes", id, "--off"}).out, QString("Backup codes turned off.\n"));
    EXPECT_EQ(run({"codes", id}).code, 1);
    EXPECT_TRUE(database.exec("SELECT recoveryCodes FROM accounts WHERE id = ?", {id})
                    .value(0, 0)
                    .isNull());
}

// Answers are hidden unless asked for, kept exactly as typed, and a line without a tab is
// refused with nothing written.
TEST_F(SecondFactorCommandsTest, SecurityQuestionsAreSetAndShownOnlyWhenAsked) {
    EXPECT_EQ(run({"questions", id}).code, 1);
    const CliRun refusedRun =
        run({"questions", id, "--set-from-stdin"}, kMaster + "Pet?\tRex\nFirst school?\n");
    EXPECT_EQ(refusedRun.code, 1);
    EXPECT_TRUE(refusedRun.err.contains("line 2")) << refusedRun.err.toStdString();
    EXPECT_EQ(run({"questions", id}).code, 1) << "nothing was written";

    const CliRun set =
        run({"questions", id, "--set-from-stdin"}, kMaster + " Pet? \tRex \r\n\r\nCity?\t\n\t\n");
    ASSERT_EQ(set.code, 0) << set.err.toStdString();
    EXPECT_EQ(set.out, QString("Saved 2 security questions.\n"));
    const CliRun hidden = run({"questions", id});
    EXPECT_EQ(hidden.out, QString("Pet?\nCity?\n"));
    EXPECT_FALSE(hidden.out.contains("Rex"));
    EXPECT_EQ(run({"questions", id, "--reveal"}).out, QString("Pet?\tRex \nCity?\t\n"));
    const CliRun json = run({"questions", id, "--json"});
    EXPECT_EQ(json.out.trimmed(),
              QString(R"([{"question":"Pet?","answer":null},{"question":"City?","answer":null}])"));
}

// Setting the guide it already has writes nothing, so the agent's previous version stays.
TEST_F(SecondFactorCommandsTest, SettingTheSameGuideWritesNothing) {
    ASSERT_EQ(run({"guide", id, "--set", "Open the page."}).code, 0);
    database.exec("UPDATE login_guides SET previous = 'agent version' WHERE account_id = ?", {id});
    const CliRun same = run({"guide", id, "--set", "  Open the page.\n"});
    EXPECT_EQ(same.code, 0);
    EXPECT_EQ(same.out, QString("Guide unchanged.\n"));
    EXPECT_EQ(database.exec("SELECT previous FROM login_guides WHERE account_id = ?", {id})
                  .value(0, 0)
                  .toString(),
              QString("agent version"));
    EXPECT_EQ(run({"guide", id, "--set", QString(4001, 'x')}).code, 1);
    EXPECT_EQ(run({"guide", id, "--set", "Sign in with the button."}).out,
              QString("Guide saved.\n"));
}
