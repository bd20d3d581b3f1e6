/*
 * Tests the file dialogs behind PlatformVaultFiles, and which VaultFiles a widget is given. The
 * dialog tests share one order: start openText or saveText, wait for the dialog under the window,
 * answer it as a user would, and only then run the task to its end. Running the task first would
 * leave it waiting for an answer that nobody gives. The task ends with the text or path, with
 * nullopt when there was no choice, or with a FormatError for unreadable text.
 */
#include "models/errors.h"
#include "support/fake_vault_files.h"
#include "support/run_task.h"
#include "ui/core/platform_vault_files.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QWidget>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace quillbox;
using namespace quillbox::test;

namespace {

// Returns null if no dialog exists by the end of the wait. findChild takes the first one it meets,
// so a test handles one dialog at a time.
QFileDialog* shownDialog(QWidget& window) {
    QFileDialog* dialog = nullptr;
    waitUntil([&] {
        dialog = window.findChild<QFileDialog*>();
        return dialog && dialog->isVisible();
    });
    return dialog;
}

class PlatformVaultFilesTest : public testing::Test {
protected:
    QTemporaryDir dir;
    QWidget window;
    PlatformVaultFiles files{&window};

    void SetUp() override { window.show(); }
};

TEST_F(PlatformVaultFilesTest, OpenOffersOneFileOfTheTypeAndReadsItAsUtf8) {
    const QString path = dir.filePath("passwords.csv");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The bytes C3 A9 are "é" in UTF-8. Read as Latin-1 they would become two characters, "Ã©",
    // and the comparison at the end would fail.
    file.write("name,password\nCaf\xc3\xa9,pw\n");
    file.close();

    auto task = files.openText("csv");
    QFileDialog* dialog = shownDialog(window);
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFile);
    EXPECT_EQ(dialog->nameFilters(), QStringList{"CSV (*.csv)"});
    EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
    dialog->selectFile(path);
    // QFileDialog makes accept() protected, while QDialog has it public; the call is virtual, so
    // the file dialog's own version still runs.
    static_cast<QDialog*>(dialog)->accept();
    EXPECT_EQ(runTask(std::move(task)).get(), QString("name,password\nCafé,pw\n"));
}

TEST_F(PlatformVaultFilesTest, OpenOfAFileThatIsNotUtf8Raises) {
    const QString path = dir.filePath("bad.json");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The byte FF never occurs in UTF-8. A lenient decoder would put a replacement character there
    // and hand back altered text.
    file.write("{\"a\":\"\xff\"}");
    file.close();

    auto task = files.openText("json");
    QFileDialog* dialog = shownDialog(window);
    ASSERT_TRUE(dialog);
    dialog->selectFile(path);
    static_cast<QDialog*>(dialog)->accept();
    const auto end = runTask(std::move(task));
    // The error travels inside the finished result and is thrown by get(), so only that call needs
    // to be expected to throw.
    EXPECT_THROW(end.get(), FormatError);
}

TEST_F(PlatformVaultFilesTest, CancelledOrVanishedDialogGivesNothing) {
    auto cancelled = files.openText("csv");
    QFileDialog* dialog = shownDialog(window);
    ASSERT_TRUE(dialog);
    dialog->reject();
    EXPECT_EQ(runTask(std::move(cancelled)).get(), std::nullopt);

    auto vanished = files.saveText("csv", "x.csv", "secret");
    dialog = shownDialog(window);
    ASSERT_TRUE(dialog);
    // A dialog can also be destroyed without an answer, as when its window goes; the waiting task
    // must still end, with the same result as a cancel.
    delete dialog;
    EXPECT_EQ(runTask(std::move(vanished)).get(), std::nullopt);
    EXPECT_TRUE(QDir(dir.path()).isEmpty());
}

TEST_F(PlatformVaultFilesTest, SaveAsksUnderItsTitleAndWritesAPrivateFile) {
    auto task = files.saveText("json", "quillbox_backup_2025-03-01.json", "{\"é\":1}");
    QFileDialog* dialog = shownDialog(window);
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->windowTitle(), "Export vault");
    EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
    EXPECT_EQ(dialog->nameFilters(), QStringList{"JSON (*.json)"});
    EXPECT_EQ(dialog->defaultSuffix(), "json");
    ASSERT_FALSE(dialog->selectedFiles().isEmpty());
    // The selected file comes with its folder in front, so only the end is compared.
    EXPECT_TRUE(dialog->selectedFiles().constFirst().endsWith("quillbox_backup_2025-03-01.json"));

    // The save goes to the temporary folder instead of the suggested one, which may be the user's
    // real documents folder.
    const QString path = dir.filePath("quillbox_backup_2025-03-01.json");
    dialog->selectFile(path);
    static_cast<QDialog*>(dialog)->accept();
    EXPECT_EQ(runTask(std::move(task)).get(), path);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    // The mask drops the file type bits: 0100600 becomes 0600, read and write for the owner and
    // nothing for others. A plain create under the common umask 022 would give 0644.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(readUtf8File(path), "{\"é\":1}");
}

TEST(VaultFilesOfTest, NearestProvidedFilesElseTheWindowsOwn) {
    QWidget window;
    auto* panel = new QWidget(&window);
    auto* field = new QWidget(panel);
    auto* other = new QWidget(&window);

    VaultFiles& own = PlatformVaultFiles::of(field);
    EXPECT_NE(dynamic_cast<PlatformVaultFiles*>(&own), nullptr);
    EXPECT_EQ(&PlatformVaultFiles::of(other), &own); // one per window

    FakeVaultFiles fake;
    PlatformVaultFiles::provide(panel, &fake);
    EXPECT_EQ(&PlatformVaultFiles::of(field), &fake);
    // The widget that the files were provided on counts too, not just those inside it.
    EXPECT_EQ(&PlatformVaultFiles::of(panel), &fake);
    EXPECT_EQ(&PlatformVaultFiles::of(other), &own);
    // Withdraws the fake, so lookups fall back to the window's object. The fake is also destroyed
    // before the window, being declared after it.
    PlatformVaultFiles::provide(panel, nullptr);
    EXPECT_EQ(&PlatformVaultFiles::of(field), &own);
}

} // namespace

namespace {

// A file dialog starts in the owner's documents (or home) folder, never in the program's
// working folder, and the next one starts where the last file was chosen.
TEST_F(PlatformVaultFilesTest, DialogsStartInTheDocumentsFolderThenInTheLastOneUsed) {
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    const QString first =
        QFileInfo(documents).isDir() ? QFileInfo(documents).absoluteFilePath() : QDir::homePath();
    // The working folder is not where dialogs start.
    const QString working = QDir::currentPath();
    // With the working folder moved here, a dialog that started in it would show this folder
    // instead of the expected one.
    QDir::setCurrent(dir.path());
    // Runs on an early return from a failed ASSERT_ as well, so later tests keep their working
    // folder.
    const auto restore = qScopeGuard([&] { QDir::setCurrent(working); });
    const QString path = dir.filePath("passwords.csv");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("name,password\n");
    file.close();

    auto task = files.openText("csv");
    QFileDialog* dialog = shownDialog(window);
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->directory().absolutePath(), first);
    dialog->selectFile(path);
    static_cast<QDialog*>(dialog)->accept();
    runTask(std::move(task)).get();
    // Lets pending events run before the next lookup; a closed dialog still under the window could
    // be found in place of the new one.
    QApplication::processEvents();

    auto save = files.saveText("csv", "export.csv", "x");
    dialog = shownDialog(window);
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->directory().absolutePath(), QDir(dir.path()).absolutePath());
    static_cast<QDialog*>(dialog)->reject();
    EXPECT_FALSE(runTask(std::move(save)).get().has_value());
    // The cancelled save leaves the remembered folder as the earlier open set it.
    EXPECT_EQ(fileDialogStartFolder(&window), QDir(dir.path()).absolutePath());
}

} // namespace
