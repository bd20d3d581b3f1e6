// The trash, the password history and the backup's restore on the command line, run as a user
// would: the built quillbox-cli as a separate process on a fresh test database.
#include "cli/cli_shell.h"
#include "services/vault_files.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

// Wraps the commands so that the tests read as a series of steps; the entries, the trash and the
// history build up in one database during a test.
class KeptCommandsTest : public VaultShellTest {
protected:
    // Adds --password-stdin itself, so callers leave it out. The list is taken by value, and
    // appending does not touch the caller's copy.
    CliRun cli(QStringList args, const QByteArray& input = kMaster) {
        args << "--password-stdin";
        return shell->run(args, input);
    }
    QString add(const QString& name, const QStringList& more = {}) {
        const CliRun run = cli(QStringList{"add", "--template", "login", "--name", name} + more);
        EXPECT_EQ(run.code, 0) << run.err.toStdString();
        return run.out.trimmed();
    }
    // A new password through the editor's merge (the second line of standard input).
    void setPassword(const QString& id, const QString& password) {
        // Each call that replaces a password leaves the old one in the entry's history, which the
        // history and restore tests rely on.
        const CliRun run = cli({"edit", id, "password=-"}, kMaster + password.toUtf8() + "\n");
        EXPECT_EQ(run.code, 0) << run.err.toStdString();
    }
    QStringList ids() {
        QStringList list;
        // The id is the first column of each row. Skipping empty parts drops the piece after the
        // last line break, which would otherwise count as an entry.
        for (const QString& line : cli({"list"}).out.split('\n', Qt::SkipEmptyParts))
            list << line.section('\t', 0, 0);
        return list;
    }
    // The backup's text without its time of export.
    QString exported(const QString& name) {
        const QString path = dir.filePath(name);
        const CliRun run = cli({"export", "json", path});
        EXPECT_EQ(run.code, 0) << run.err.toStdString();
        // The time of export differs between two runs on the same vault, so it is cut out to leave
        // text that can be compared.
        return readUtf8File(path).replace(QRegularExpression("\"exportedAt\":\"[^\"]*\""), "");
    }

    // Holds the backups and is separate from the shell's home folder, so a reset of the vault does
    // not take them along.
    QTemporaryDir dir;
};

TEST_F(KeptCommandsTest, DeletedEntryIsListedInTheTrashAndRestoredWithEverything) {
    const QString id = add("GitHub", {"--username", "octo", "--folder", "Work", "--totp",
                                      "JBSWY3DPEHPK3PXP", "--expires", "2030-01-01"});
    // The full output is kept as text, so the comparison after the restore covers the id, folder
    // and expiry together. Secrets are hidden in it, because --reveal is not given.
    const QString before = cli({"show", id, "--json"}).out;
    EXPECT_EQ(cli({"rm", id}).out, "Moved GitHub to the trash.\n");
    EXPECT_TRUE(ids().isEmpty());

    const CliRun trash = cli({"trash"});
    const QStringList row = trash.out.trimmed().split('\t');
    // Must be fatal, as the lines below index into the row. The third column is not checked.
    ASSERT_EQ(row.size(), 4) << trash.out.toStdString();
    EXPECT_EQ(row[0], "GitHub");
    EXPECT_EQ(row[1], "Work");
    EXPECT_EQ(row[3], id);

    EXPECT_EQ(cli({"trash", "restore", "no-such-id"}).code, 1);
    EXPECT_EQ(cli({"trash", "restore", id}).out, "Restored GitHub.\n");
    EXPECT_EQ(cli({"show", id, "--json"}).out, before);
    EXPECT_EQ(cli({"trash"}).out, "The trash is empty\n");

    // Deletes the entry again, since restoring took it out of the trash. Once the trash is
    // emptied, its id can no longer be restored.
    cli({"rm", id});
    EXPECT_EQ(cli({"trash", "empty"}).out, "Removed 1 entry from the trash for good.\n");
    EXPECT_EQ(cli({"trash", "restore", id}).code, 1);
}

TEST_F(KeptCommandsTest, HistoryShowsReplacedPasswordsHiddenUnlessRevealed) {
    // The first password comes from the second line of standard input.
    const CliRun added =
        cli({"add", "--template", "login", "--name", "Mail", "--password-from-stdin"},
            kMaster + "first-password\n");
    ASSERT_EQ(added.code, 0) << added.err.toStdString();
    const QString mail = added.out.trimmed();
    for (const char* next : {"second-password", "third-password"})
        setPassword(mail, QString::fromLatin1(next));
    const CliRun hidden = cli({"history", mail});
    // Two changes leave two old passwords, the first and the second. The third is the current one
    // and is not part of the history.
    EXPECT_EQ(hidden.out.count('\n'), 2);
    EXPECT_FALSE(hidden.out.contains("second-password"));
    const CliRun shown = cli({"history", mail, "--reveal", "--json"});
    EXPECT_TRUE(shown.out.contains("\"value\":\"second-password\"")) << shown.out.toStdString();
    EXPECT_LT(shown.out.indexOf("second-password"), shown.out.indexOf("first-password"))
        << "newest first";
    EXPECT_EQ(cli({"history", "no-such-id"}).code, 1);
}

TEST_F(KeptCommandsTest, RestoreGivesBackAnIdenticalExport) {
    add("GitHub", {"--username", "octo", "--folder", "Work", "--totp", "JBSWY3DPEHPK3PXP",
                   "--expires", "2030-01-01", "--access", "never"});
    const QString changed = add("Mail", {"--website", "mail.example.org"});
    // Setting two passwords in a row puts "one" into the history, so the backup has a replaced
    // password to carry.
    setPassword(changed, "one");
    setPassword(changed, "two");
    cli({"fav", changed});
    const QString gone = add("Old forum");
    cli({"rm", gone});
    const QString backup = dir.filePath("backup.json");
    ASSERT_EQ(cli({"export", "json", backup}).code, 0);
    // The file is read directly instead of through exported(), because this same backup is
    // restored three times below.
    const QString original =
        readUtf8File(backup).replace(QRegularExpression("\"exportedAt\":\"[^\"]*\""), "");
    ASSERT_TRUE(original.contains("\"trash\":")) << "the trash is in the backup";
    ASSERT_TRUE(original.contains("\"history\":")) << "the history is in the backup";

    // The same vault with every entry deleted for good.
    for (const QString& id : ids())
        cli({"rm", id});
    cli({"trash", "empty"});
    CliRun restored = cli({"restore", backup});
    ASSERT_EQ(restored.code, 0) << restored.err.toStdString();
    // GitHub and Mail are the two new entries. The deleted "Old forum" comes back into the trash
    // and is not counted here.
    EXPECT_TRUE(restored.out.startsWith("2 new entries, 0 already in the vault and identical, 0 "
                                        "differing\n"))
        << restored.out.toStdString();
    EXPECT_EQ(exported("again.json"), original);

    // Restoring again changes nothing.
    restored = cli({"restore", backup});
    EXPECT_TRUE(restored.out.startsWith("0 new entries, 2 already in the vault and identical"));
    EXPECT_EQ(exported("twice.json"), original);

    // A new vault on an emptied server.
    ASSERT_EQ(cli({"reset", "--yes"}).code, 0);
    // The reset removed the vault, so it has to be created again before a restore can unlock it.
    ASSERT_EQ(shell->run({"init", "--password-stdin"}).code, 0);
    restored = cli({"restore", backup});
    ASSERT_EQ(restored.code, 0) << restored.err.toStdString();
    // The export from a newly created vault must still match the first one, so nothing in it may
    // depend on the vault it came from.
    EXPECT_EQ(exported("new-vault.json"), original);
}

TEST_F(KeptCommandsTest, RestoreKeepsTheVaultsVersionUnlessReplacing) {
    const QString id = add("Mail");
    setPassword(id, "backup-version");
    const QString backup = dir.filePath("backup.json");
    ASSERT_EQ(cli({"export", "json", backup}).code, 0);
    // Now the entry exists on both sides with different passwords, and the next one exists in the
    // vault only. These are the two cases in which --replace matters.
    setPassword(id, "vault-version");
    const QString extra = add("Only in the vault");

    CliRun run = cli({"restore", backup});
    EXPECT_TRUE(run.out.startsWith("0 new entries, 0 already in the vault and identical, 1 "
                                   "differing\n"))
        << run.out.toStdString();
    // A differing entry is only counted; without --replace the vault's password stays.
    EXPECT_TRUE(cli({"show", id, "--reveal", "--json"}).out.contains("vault-version"));

    run = cli({"restore", backup, "--replace"});
    ASSERT_EQ(run.code, 0) << run.err.toStdString();
    EXPECT_TRUE(cli({"show", id, "--reveal", "--json"}).out.contains("backup-version"));
    // Only the backup's entry is left in the list. The checks below show that replacing loses
    // nothing: the extra entry is in the trash and the newer password in the history.
    EXPECT_EQ(ids(), QStringList{id});
    EXPECT_TRUE(cli({"trash"}).out.contains(extra)) << "what the backup lacks goes to the trash";
    EXPECT_TRUE(cli({"history", id, "--reveal"}).out.contains("vault-version"))
        << "the replaced password is kept";
}

TEST_F(KeptCommandsTest, RestoreRefusesFilesThatAreNotABackupOfThisVersion) {
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {R"({"version":2,"exportedAt":"x","accounts":[]})", "format version 2"},
        {R"({"name":"x"})", "not a Quillbox backup"},
        {"name,url\n", "not a Quillbox backup"},
        {R"({"version":1,"accounts":[{"name":"no id"}]})", "Entry 1 of the backup's entries"},
    };
    for (const auto& c : cases) {
        // Adds the file's text to any failure message, since the checks inside the loop look the
        // same for every case.
        SCOPED_TRACE(c.text);
        const QString path = dir.filePath("file.json");
        writePrivateFile(path, QString::fromUtf8(c.text));
        const CliRun run = cli({"restore", path});
        EXPECT_EQ(run.code, 1);
        EXPECT_TRUE(run.err.contains(c.message)) << run.err.toStdString();
    }
    // No refused file may leave part of its entries behind.
    EXPECT_TRUE(ids().isEmpty());
}

} // namespace
