/*
 * Checks that text files are read strictly as UTF-8 and that exports are written so that only
 * their owner can read them. The tests prepare files with writeBytes, call the code under test and
 * then inspect content, permission bits through modeOf, and the folder listing. The last test runs
 * the fake used in place of real file dialogs and looks at the calls it recorded.
 */
#include "models/errors.h"
#include "services/vault_files.h"
#include "support/fake_vault_files.h"
#include "support/qt_printers.h"
#include "support/run_task.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace quillbox;
using namespace quillbox::test;

namespace {

QString dataPath(const char* name) {
    return QStringLiteral(QUILLBOX_TEST_DATA_DIR "/import/") + name;
}

// The mask removes the file type from st_mode and keeps the permission bits. A failed stat gives
// 0, which cannot pass for the expected 0600.
mode_t modeOf(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    return st.st_mode & 07777;
}

// A failed ASSERT leaves only this helper, not the calling test. The file is flushed and closed
// when the QFile goes out of scope, so it is complete on return.
void writeBytes(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

TEST(VaultFilesTest, ReadsUtf8AndDropsAByteOrderMark) {
    // A byte order mark that was kept would stand before "name" and break this comparison.
    EXPECT_TRUE(readUtf8File(dataPath("chrome_bom.csv")).startsWith("name,url"));
    EXPECT_TRUE(readUtf8File(dataPath("chrome_bom.csv")).contains("Café"));
}

TEST(VaultFilesTest, FilesThatCannotBeReadRaise) {
    QTemporaryDir dir;
    const QString truncated = dir.filePath("truncated.csv");
    writeBytes(truncated, QByteArray("name\nCaf\xc3", 9)); // a sequence cut short at the end
    const QString overlong = dir.filePath("overlong.csv");
    writeBytes(overlong, QByteArray("a\xc0\xaf", 3)); // an overlong "/"

    // Bad content and a file that cannot be opened raise different types, so a caller can tell
    // them apart.
    EXPECT_THROW(readUtf8File(dataPath("invalid_utf8.csv")), FormatError);
    EXPECT_THROW(readUtf8File(truncated), FormatError);
    EXPECT_THROW(readUtf8File(overlong), FormatError);
    EXPECT_THROW(readUtf8File(dir.filePath("missing.csv")), FileError);
    EXPECT_THROW(readUtf8File(dir.path()), FileError); // a folder
}

TEST(VaultFilesTest, ExportFilesArePrivateFromTheStart) {
    QTemporaryDir dir;
    // With an empty mask the system takes no permission bits away, so 0600 has to come from
    // writePrivateFile itself. The mask belongs to the whole process and is put back afterwards.
    const mode_t oldMask = ::umask(0);
    const QString fresh = dir.filePath("fresh.json");
    writePrivateFile(fresh, QStringLiteral("{\"a\":\"Café\"}"));
    ::umask(oldMask);
    EXPECT_EQ(modeOf(fresh), 0600u);
    QFile file(fresh);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("{\"a\":\"Caf\xc3\xa9\"}"));

    // Saving over a file that others could read leaves a private file.
    const QString existing = dir.filePath("existing.csv");
    writeBytes(existing, "old");
    // Set explicitly, since the mode given by writeBytes depends on the mask.
    ASSERT_EQ(::chmod(QFile::encodeName(existing).constData(), 0644), 0);
    writePrivateFile(existing, QStringLiteral("new"));
    EXPECT_EQ(modeOf(existing), 0600u);
    EXPECT_EQ(readUtf8File(existing), "new");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 2); // no temporary left behind
}

TEST(VaultFilesTest, FailedWriteRaisesAndKeepsTheEarlierFile) {
    QTemporaryDir dir;
    EXPECT_THROW(writePrivateFile(dir.filePath("no/such/folder/x.csv"), "x"), FileError);

    const QString existing = dir.filePath("keep.csv");
    writeBytes(existing, "old");
    const QString folder = dir.path();
    if (::geteuid() != 0) { // root writes into read-only folders anyway
        // Mode 0500 forbids new entries in the folder, while the file itself stays writable.
        // Writing in place would therefore succeed and spoil the old content; the expected error
        // shows that a new file is needed first. The mode is restored so that the temporary folder
        // can be removed.
        ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0500), 0);
        EXPECT_THROW(writePrivateFile(existing, "new"), FileError);
        ::chmod(QFile::encodeName(folder).constData(), 0700);
        EXPECT_EQ(readUtf8File(existing), "old");
    }
}

TEST(VaultFilesTest, FakeSavesPrivatelyAndRecordsWhatWasAsked) {
    QTemporaryDir dir;
    FakeVaultFiles files;
    // Without a savePath the fake returns no path but still records the call, which is why two
    // saves are counted below.
    EXPECT_EQ(runTask(files.saveText("csv", "quillbox_export_2025-03-01.csv", "x")).get(),
              std::nullopt);
    files.savePath = dir.filePath("out.csv");
    EXPECT_EQ(runTask(files.saveText("csv", "quillbox_export_2025-03-01.csv", "a,b\r\n")).get(),
              files.savePath);
    EXPECT_EQ(modeOf(*files.savePath), 0600u);
    ASSERT_EQ(files.saves.size(), 2);
    EXPECT_EQ(files.saves[1].suggestedName, "quillbox_export_2025-03-01.csv");
}

} // namespace
