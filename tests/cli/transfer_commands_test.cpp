// The command line's import and export, run as a user would: the built quillbox-cli as a
// separate process on a fresh test database.
#include "cli/cli_shell.h"
#include "models/json_support.h"
#include "services/csv_table.h"
#include "services/vault_files.h"
#include "support/qt_printers.h"

#include <QFileInfo>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace quillbox;
using namespace quillbox::test;

namespace {

// The data directory macro has to expand to a string literal, since the preprocessor's
// neighbouring literals are joined into one before the name is appended.
QString dataPath(const char* name) {
    return QStringLiteral(QUILLBOX_TEST_DATA_DIR "/import/") + name;
}

class TransferCommandsTest : public VaultShellTest {
protected:
    // Each test gets a new fixture and so an empty directory, which is deleted with the exported
    // files when the fixture goes.
    QTemporaryDir dir;
};

// The cases share one vault and run in order, so what one import adds is still there for the next
// and for the count at the end.
TEST_F(TransferCommandsTest, ImportPrintsTheCountAndTheOutcome) {
    const struct {
        QStringList args;
        int code;
        QString out;
        QString err; // contained in stderr
    } cases[] = {
        {{"chrome", dataPath("chrome.csv")},
         0,
         "5 added\nThe file is not protected: delete it when you are done.\n"
         "1 row skipped (no password): line 5 (No password)\n",
         ""},
        {{"aegis", dataPath("aegis_encrypted.json")},
         0,
         "Nothing found\nNo codes were found in this file. Export it from Aegis without a "
         "password.\n",
         ""},
        {{"bitwarden", dataPath("invalid_utf8.csv")},
         1,
         "",
         "quillbox-cli: Import failed: The file could not be read. Line 2: the text is not valid "
         "UTF-8.\n"},
        {{"bitwarden", dir.filePath("missing.csv")},
         1,
         "",
         "quillbox-cli: Import failed: The file could not be read. Cannot open the file"},
        {{"keepassxc", dataPath("keepassxc.csv")},
         0,
         "4 added\nThe file is not protected: delete it when you are done.\n"
         "1 row skipped (nothing in it): line 7\n",
         ""},
        {{"lastpass", dataPath("chrome.csv")},
         1,
         "",
         "usage: import chrome|firefox|bitwarden|bitwarden-json|1password|keepassxc|aegis FILE"},
        {{"chrome"},
         1,
         "",
         "usage: import chrome|firefox|bitwarden|bitwarden-json|1password|keepassxc|aegis FILE"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        // The flag goes after the case's own arguments: {"chrome"} runs as "import chrome
        // --password-stdin", which names no file and gets the usage line.
        const CliRun run =
            shell->run(QStringList{"import"} + c.args + QStringList{"--password-stdin"});
        EXPECT_EQ(run.code, c.code) << run.err.toStdString();
        EXPECT_EQ(run.out, c.out);
        EXPECT_TRUE(run.err.contains(c.err)) << run.err.toStdString();
    }
    const CliRun list = shell->run({"list", "--password-stdin"});
    // One line per entry: 5 from chrome.csv and 4 from keepassxc.csv. The refused and empty
    // imports must have left nothing behind.
    EXPECT_EQ(list.out.count('\n'), 9);
}

TEST_F(TransferCommandsTest, ExportWritesPrivateFilesOfEveryEntry) {
    ASSERT_EQ(shell->run({"import", "aegis", dataPath("aegis.json"), "--password-stdin"}).code, 0);
    ASSERT_EQ(shell->run({"import", "chrome", dataPath("chrome.csv"), "--password-stdin"}).code, 0);

    const QString json = dir.filePath("backup.json");
    const QString csv = dir.filePath("export.csv");
    const CliRun jsonRun = shell->run({"export", "json", json, "--password-stdin"});
    ASSERT_EQ(jsonRun.code, 0) << jsonRun.err.toStdString();
    EXPECT_EQ(jsonRun.out, "Vault exported to " + json + "\n");
    const CliRun csvRun = shell->run({"export", "csv", csv, "--password-stdin"});
    ASSERT_EQ(csvRun.code, 0) << csvRun.err.toStdString();

    for (const QString& path : {json, csv}) {
        struct stat st {};
        // The encoded path is a temporary that lives until the end of the full expression, so its
        // pointer stays valid during the call.
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
        // The mask drops the file type bits: a regular file with mode 0100600 gives 0600, read and
        // write for the owner and nothing for group or others.
        EXPECT_EQ(st.st_mode & 0777, 0600u) << path.toStdString();
    }
    const std::optional<Json> backup = decodeJson(readUtf8File(json));
    ASSERT_TRUE(backup);
    EXPECT_EQ((*backup)["version"], 1);
    EXPECT_EQ((*backup)["accounts"].size(), 9u);
    const QList<QStringList> rows = CsvTable::parseRows(readUtf8File(csv));
    // A header row and the nine entries. The assertion also guards the access to the first row
    // below.
    ASSERT_EQ(rows.size(), 10);
    EXPECT_EQ(rows[0].size(), 11);
    // A field with a comma is put in quotes, and quotes inside a field are doubled: eve "the" user
    // becomes "eve ""the"" user". Empty fields stay bare between their commas.
    EXPECT_TRUE(readUtf8File(csv).contains("\"Bank, Inc.\",,,,https://bank.example.com,"
                                           "\"eve \"\"the\"\" user\""));
    // The export reads back through the import: everything is already in the vault.
    const CliRun again = shell->run({"import", "bitwarden", csv, "--password-stdin"});
    // An import that finds only duplicates still counts as a success.
    EXPECT_EQ(again.code, 0) << again.err.toStdString();
    EXPECT_TRUE(again.out.startsWith("Nothing added\nNothing new in this file.\n9 already in the "
                                     "vault: line 2 ("))
        << again.out.toStdString();

    EXPECT_EQ(shell->run({"export", "xml", json, "--password-stdin"}).code, 1);
    const CliRun nowhere =
        shell->run({"export", "csv", dir.filePath("no/such/dir/x.csv"), "--password-stdin"});
    // A format it does not know ends with 1, a file that cannot be written with 2. The missing
    // parent directories are not created.
    EXPECT_EQ(nowhere.code, 2);
    EXPECT_TRUE(nowhere.err.contains("quillbox-cli: Export failed: ")) << nowhere.err.toStdString();
}

} // namespace
