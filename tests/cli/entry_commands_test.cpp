// The command line's entry commands, run as a user would: the built quillbox-cli as a separate
// process on a fresh test database.
#include "cli/cli_shell.h"
#include "support/qt_printers.h"
#include "support/test_database.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace quillbox;
using namespace quillbox::test;

namespace {

// The base fixture has already run init on a new database when a test body starts, so each test
// begins with an empty vault that kMaster unlocks.
class EntryCommandsTest : public VaultShellTest {
protected:
    // Returns the new entry's id, which is all that add prints. The master password must be the
    // first line of the input; lines for further secrets follow it. A failure is reported without
    // stopping the test, because a fatal assertion cannot be used in a function that returns a
    // value.
    QString add(const QStringList& args, const QByteArray& input = kMaster) {
        const CliRun added = shell->run(QStringList{"add", "--password-stdin"} + args, input);
        EXPECT_EQ(added.code, 0) << added.err.toStdString();
        return added.out.trimmed();
    }
};

} // namespace

TEST_F(EntryCommandsTest, AddListShowAndCodesNeverPrintASecretUnasked) {
    // The 2FA key is given in lower case with spaces, and the link asks for eight digits. The
    // checks below expect the key in upper case without spaces and a code of that length.
    const QString github =
        add({"--template", "login", "--name", "GitHub", "--username", "alice", "--email",
             "alice@example.org", "--website", "github.com", "--password-from-stdin", "--totp",
             "otpauth://totp/GitHub:alice?secret=jbsw y3dp ehpk3pxp&issuer=GitHub&digits=8",
             "--folder", "Work"},
            kMaster + "s3cret-pass\n");
    const QString wifi = add({"--template", "wifi", "--name", "Home", "--username", "homenet",
                              "--generate", "--access", "never"});
    const QString door = add({"--template", "doorCode", "--name", "Office", "--door", "Front gate",
                              "--code", "Main=4711", "--step", "Press {code:Main} then #"});

    const CliRun list = shell->run({"list", "--json", "--password-stdin"});
    ASSERT_EQ(list.code, 0) << list.err.toStdString();
    // The subtitle is the user name for the login and the wifi entry but the door for the door
    // code, and an entry without a folder has null there. The comparison is exact, so the order of
    // entries and keys counts as well.
    EXPECT_EQ(list.out.trimmed(),
              QString(R"([{"id":"%1","name":"GitHub","subtitle":"alice","folder":"Work"},)"
                      R"({"id":"%2","name":"Home","subtitle":"homenet","folder":null},)"
                      R"({"id":"%3","name":"Office","subtitle":"Front gate","folder":null}])")
                  .arg(github, wifi, door));
    // The search ignores case and looks beyond the name: GATE finds Office through its door,
    // "Front gate". The row ends in a tab because its last column, the folder, is empty.
    const CliRun searched = shell->run({"list", "--search", "GATE", "--password-stdin"});
    EXPECT_EQ(searched.out, QString("%1\tOffice\tFront gate\t\n").arg(door));

    const CliRun shown = shell->run({"show", github, "--json", "--password-stdin"});
    ASSERT_EQ(shown.code, 0);
    // The key is looked for in its cleaned form. Searching for the spelling given to add would
    // pass even if the stored key were printed.
    EXPECT_FALSE(shown.out.contains("s3cret-pass"));
    EXPECT_FALSE(shown.out.contains("JBSWY3DPEHPK3PXP"));
    // A hidden secret stays in the output as null and is named under "redacted", so a reader can
    // tell a withheld password from one that was never set.
    EXPECT_TRUE(shown.out.contains(R"("password":null)"));
    EXPECT_TRUE(shown.out.contains(R"("redacted":["password","totpSecret"])"));
    EXPECT_TRUE(shown.out.contains(R"("email":"alice@example.org")"));
    const CliRun text = shell->run({"show", door, "--password-stdin"});
    EXPECT_FALSE(text.out.contains("4711"));
    const CliRun revealed = shell->run({"show", github, "--json", "--reveal", "--password-stdin"});
    EXPECT_TRUE(revealed.out.contains(R"("password":"s3cret-pass")"));
    EXPECT_TRUE(revealed.out.contains(R"("totpSecret":"JBSWY3DPEHPK3PXP")"));
    EXPECT_TRUE(revealed.out.contains(R"("totpDigits":8)"));

    const CliRun code = shell->run({"totp", github, "--password-stdin"});
    EXPECT_EQ(code.code, 0);
    // The code changes with the time, so only its shape can be checked: eight digits, from
    // digits=8 in the link, and a line break.
    EXPECT_TRUE(QRegularExpression("^\\d{8}\n$").match(code.out).hasMatch())
        << code.out.toStdString();
    // The wifi entry has no 2FA key, so asking for its code is an error and not an empty answer.
    EXPECT_EQ(shell->run({"totp", wifi, "--password-stdin"}).code, 1);

    // The stored rows carry the formats: app-only metadata for "never", the door code encrypted.
    EXPECT_EQ(
        database.exec("SELECT itemMeta FROM accounts WHERE id = ?", {wifi}).value(0, 0).toString(),
        QString(R"({"kind":"wifi","appOnly":true,"add":["appOnly"]})"));
    EXPECT_TRUE(database.exec("SELECT doorCode FROM accounts WHERE id = ?", {door})
                    .value(0, 0)
                    .toString()
                    .startsWith("QB_EV1:"));
}

TEST_F(EntryCommandsTest, EditsMergeAndTheSingleOperationsWork) {
    const QString id =
        add({"--name", "Mail", "--username", "bob", "--password-from-stdin"}, kMaster + "first\n");
    // Another desktop changed the website meanwhile; this edit of the password keeps it.
    database.exec("UPDATE accounts SET website = 'mail.example' WHERE id = ?", {id});
    // The dash takes the password from the second line of standard input, while the notes come
    // straight from the argument and lose the spaces around them. Fields that are not named, here
    // the website, must keep what the database holds now.
    const CliRun edited =
        shell->run({"edit", id, "password=-", "notes=  Inbox rules  ", "--password-stdin"},
                   kMaster + "second\n");
    ASSERT_EQ(edited.code, 0) << edited.err.toStdString();
    const CliRun shown = shell->run({"show", id, "--json", "--reveal", "--password-stdin"});
    EXPECT_TRUE(shown.out.contains(R"("password":"second")"));
    EXPECT_TRUE(shown.out.contains(R"("notes":"Inbox rules")"));
    EXPECT_TRUE(shown.out.contains(R"("website":"mail.example")"));
    // A password written into the argument itself is refused; only the dash is accepted for this
    // field.
    EXPECT_EQ(shell->run({"edit", id, "password=plain", "--password-stdin"}).code, 1);

    EXPECT_EQ(shell->run({"fav", id, "--password-stdin"}).code, 0);
    EXPECT_EQ(shell->run({"mv", id, "Personal", "--password-stdin"}).code, 0);
    // The guide is trimmed before it is stored, and printing it adds the line break that the next
    // check expects.
    EXPECT_EQ(
        shell->run({"guide", id, "--set", " Open the page, sign in. ", "--password-stdin"}).code,
        0);
    EXPECT_EQ(shell->run({"guide", id, "--password-stdin"}).out,
              QString("Open the page, sign in.\n"));
    const db::Result row =
        database.exec("SELECT isFavorite, category FROM accounts WHERE id = ?", {id});
    EXPECT_EQ(row.value(0, 0).toLongLong(), 1);
    EXPECT_EQ(row.value(0, 1).toString(), QString("Personal"));

    const CliRun templates = shell->run({"templates", "--json", "--password-stdin"});
    EXPECT_TRUE(templates.out.contains(R"("key":"login","name":"Login")"));
    EXPECT_TRUE(templates.out.contains(R"("entries":1)"));

    // After rm the row is gone from the accounts table itself, not just marked, so the count falls
    // to 0 and show no longer finds the id.
    EXPECT_EQ(shell->run({"rm", id, "--password-stdin"}).code, 0);
    EXPECT_EQ(shell->run({"show", id, "--password-stdin"}).code, 1);
    EXPECT_EQ(database.exec("SELECT COUNT(*) FROM accounts").value(0, 0).toLongLong(), 0);
}

TEST_F(EntryCommandsTest, RefusalsAndFailuresHaveTheirExitCodes) {
    // The input is the whole of standard input for that run. An empty one means the stream ends
    // before any password is read, which must be refused just like a wrong password.
    struct Case {
        const char* name;
        QStringList args;
        QByteArray input;
        int code;
    } cases[] = {
        {"wrong password", {"list", "--password-stdin"}, "wrong password\n", 1},
        {"no password at all", {"list", "--password-stdin"}, "", 1},
        {"unknown entry", {"show", "nope", "--password-stdin"}, kMaster, 1},
        {"unknown template",
         {"add", "--template", "zzz", "--name", "x", "--password-stdin"},
         kMaster,
         1},
        {"bad expiry",
         {"add", "--name", "x", "--expires", "7/3/2025", "--password-stdin"},
         kMaster,
         1},
        {"bad filter", {"list", "--filter", "recent", "--password-stdin"}, kMaster, 1},
    };
    for (const Case& c : cases) {
        const CliRun outcome = shell->run(c.args, c.input);
        EXPECT_EQ(outcome.code, c.code) << c.name << ": " << outcome.err.toStdString();
        // An exit code alone is not enough: every refusal must also say something on standard
        // error.
        EXPECT_FALSE(outcome.err.isEmpty()) << c.name;
    }
    // The two add cases unlock the vault with the right password, so this count shows that they
    // were refused before any row was written.
    EXPECT_EQ(database.exec("SELECT COUNT(*) FROM accounts").value(0, 0).toLongLong(), 0);
}

TEST_F(EntryCommandsTest, WatchPrintsChangesMadeElsewhere) {
    // Added before watching starts, so it belongs to the state that watch begins from and is the
    // one entry counted in its first message.
    const QString id = add({"--name", "Bank"});
    QProcess watch;
    // Uses start() because watch keeps running and run() would wait for its end. Standard input is
    // closed after the password, and watch must carry on regardless.
    shell->start(watch, {"watch", "--interval", "200", "--password-stdin"}, kMaster);
    QString out;
    QString err;
    // Collects both streams for the whole test, so a text that came early or was split over two
    // reads is still found. It gives up after 150 rounds of at most 200 ms, about 30 seconds.
    // waitForReadyRead() waits for standard output only; text on standard error is picked up when
    // the round ends.
    const auto waitFor = [&](const QString& text, const QString& in) {
        const QString& seen = in == "err" ? err : out;
        for (int i = 0; i < 150 && !seen.contains(text); ++i) {
            watch.waitForReadyRead(200);
            out += QString::fromUtf8(watch.readAllStandardOutput());
            err += QString::fromUtf8(watch.readAllStandardError());
        }
        return seen.contains(text);
    };
    // Nothing may be changed before this message. An entry added earlier could be part of the
    // starting state and would then never be reported as added.
    ASSERT_TRUE(waitFor("Watching 1 entries", "err")) << err.toStdString();
    const QString added = add({"--name", "Shop"});
    EXPECT_TRUE(waitFor("added " + added + " Shop", "out")) << out.toStdString();
    EXPECT_EQ(shell->run({"edit", id, "name=Big Bank", "--password-stdin"}).code, 0);
    // The line carries the new name and then the fields that changed, here only the name.
    EXPECT_TRUE(waitFor("changed " + id + " Big Bank: name", "out")) << out.toStdString();
    EXPECT_EQ(shell->run({"rm", added, "--password-stdin"}).code, 0);
    EXPECT_TRUE(waitFor("removed " + added + " Shop", "out")) << out.toStdString();
    // A password change elsewhere locks the watching session: it says why and ends with an
    // error instead of going silent.
    const CliRun changed =
        shell->run({"passwd", "--password-stdin"}, kMaster + "another master password\n");
    // From here on kMaster no longer opens this vault, so a command added below has to send the
    // new master password.
    ASSERT_EQ(changed.code, 0) << changed.err.toStdString();
    EXPECT_TRUE(waitFor("watching ended", "err")) << err.toStdString();
    EXPECT_TRUE(err.contains("changed on another device")) << err.toStdString();
    // (It may have ended already while its last lines were read.)
    EXPECT_TRUE(watch.state() == QProcess::NotRunning || watch.waitForFinished(10000));
    // The code differs from the 1 used for refusals, so a script can tell a watch that was cut off
    // from one that never began.
    EXPECT_EQ(watch.exitCode(), 2);
    // Reached only when the wait above timed out; the child must not outlive the test.
    if (watch.state() != QProcess::NotRunning) {
        watch.kill();
        watch.waitForFinished();
    }
}

// Secrets given as "-" come from standard input, after the master password, so that they never
// show in the process list; the help says so.
TEST_F(EntryCommandsTest, SecretsGivenAsADashComeFromStandardInput) {
    // Each dash takes its value from the lines after the master password. The key takes one line
    // and the notes take all that remain, so they can span several lines.
    const QString login = add({"--name", "Mail", "--totp", "-", "--notes", "-"},
                              kMaster + "JBSWY3DPEHPK3PXP\nfirst line\nsecond line\n");
    // Codes take one line each in the order of their options: 4711 goes to the one labelled Main
    // and 0815 to the one without a label. The notes get what is left.
    const QString door = add({"--template", "doorCode", "--name", "Office", "--code", "Main=-",
                              "--code", "-", "--notes", "-"},
                             kMaster + "4711\n0815\nring twice\n");
    const auto revealed = [&](const QString& id) {
        return shell->run({"show", id, "--json", "--reveal", "--password-stdin"}).out;
    };
    EXPECT_TRUE(revealed(login).contains(R"("totpSecret":"JBSWY3DPEHPK3PXP")"));
    // In a raw string the backslash and the n are two characters, which is how JSON writes the
    // line break inside the notes.
    EXPECT_TRUE(revealed(login).contains(R"("notes":"first line\nsecond line")"));
    const QString doorJson = revealed(door);
    EXPECT_TRUE(doorJson.contains(R"({"label":"Main","code":"4711")")) << doorJson.toStdString();
    EXPECT_TRUE(doorJson.contains(R"("code":"0815")")) << doorJson.toStdString();
    EXPECT_TRUE(doorJson.contains(R"("note":"ring twice")")) << doorJson.toStdString();

    // The notes are named first, yet the key's line comes first in the input. Because the notes
    // take everything that remains, they are read last whatever the order of the arguments. The
    // key is taken out of the link's secret parameter.
    const CliRun edited =
        shell->run({"edit", login, "notes=-", "totp=-", "--password-stdin"},
                   kMaster + "otpauth://totp/Mail?secret=GEZDGNBVGY3TQOJQ\nnew notes\n");
    ASSERT_EQ(edited.code, 0) << edited.err.toStdString();
    EXPECT_TRUE(revealed(login).contains(R"("totpSecret":"GEZDGNBVGY3TQOJQ")"));
    EXPECT_TRUE(revealed(login).contains(R"("notes":"new notes")"));

    // The guide also reads to the end of the input, so both lines are stored, and the final line
    // break is not doubled when it is printed.
    EXPECT_EQ(shell
                  ->run({"guide", login, "--set", "-", "--password-stdin"},
                        kMaster + "Open the page.\nSign in.\n")
                  .code,
              0);
    EXPECT_EQ(shell->run({"guide", login, "--password-stdin"}).out,
              QString("Open the page.\nSign in.\n"));

    // The default input holds the master password only, so there is no line left for the key. The
    // error has to name what is missing.
    const CliRun missing = shell->run({"add", "--name", "X", "--totp", "-", "--password-stdin"});
    EXPECT_EQ(missing.code, 1);
    EXPECT_TRUE(missing.err.contains("no 2FA key on standard input"));
    // The input is empty on purpose: help must work in each spelling without asking for a
    // password.
    for (const char* asking : {"help", "--help", "-h"}) {
        const CliRun help = shell->run({asking}, {});
        EXPECT_EQ(help.code, 0) << asking;
        EXPECT_TRUE(help.out.contains("[--totp KEY|otpauth-link|-]")) << asking;
    }
    EXPECT_TRUE(shell->run({"help", "add"}, {}).out.contains("read from standard input"));
    EXPECT_EQ(shell->run({"--frobnicate"}, {}).code, 1);
}

// On a terminal, names and fields cannot steer it: escape sequences, carriage returns and
// direction overrides are replaced. A pipe gets the bytes as stored.
TEST_F(EntryCommandsTest, ControlCharactersAreReplacedOnATerminal) {
    // The script tool runs a command on a pseudo-terminal. Without it the output would go to a
    // pipe, where nothing is replaced.
    if (QStandardPaths::findExecutable(QStringLiteral("script")).isEmpty())
        GTEST_SKIP() << "script(1) is needed to give the command line a terminal";
    // The name holds a sequence that sets the window title, one that clears the screen, a carriage
    // return and a right-to-left override.
    const QString hostile = QString::fromUtf8("Evil\x1b]0;owned\x07\x1b[2J\rX\u202Etxt");
    const QString id = add({"--name", hostile});

    QTemporaryDir dir;
    const QString input = dir.filePath(QStringLiteral("input"));
    QFile file(input);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(kMaster);
    // Closing the file writes out its buffer, so the password is there when the command below
    // opens it.
    file.close();
    QProcess terminal;
    terminal.setProcessEnvironment(shell->environment());
    // The redirection is inside the quoted command, so the password comes from the file while the
    // output still goes to the terminal. The quotes keep paths with spaces whole, and /dev/null
    // takes the recording that script would otherwise leave in a file.
    terminal.start(QStringLiteral("script"),
                   {"-qec",
                    QStringLiteral("'%1' list --password-stdin < '%2'").arg(cliPath(), input),
                    "/dev/null"});
    ASSERT_TRUE(terminal.waitForFinished(60000));
    const QString shown = QString::fromUtf8(terminal.readAllStandardOutput());
    // Finding the id shows that the list was really printed; without it, the checks for missing
    // characters would also pass on empty output.
    EXPECT_TRUE(shown.contains(id)) << shown.toStdString();
    EXPECT_FALSE(shown.contains(QChar(0x1b))) << shown.toStdString();
    EXPECT_FALSE(shown.contains(QChar(0x07)));
    EXPECT_FALSE(shown.contains(QChar(0x202E)));
    // Each control character becomes one replacement character, so the bell and the escape next to
    // each other give two. The printable rest of a sequence, such as "[2J", stays as harmless
    // text.
    EXPECT_TRUE(
        shown.contains(QString::fromUtf8("Evil\uFFFD]0;owned\uFFFD\uFFFD[2J\uFFFDX\uFFFDtxt")))
        << shown.toStdString();

    const CliRun piped = shell->run({"list", "--password-stdin"});
    EXPECT_TRUE(piped.out.contains(hostile));
}
