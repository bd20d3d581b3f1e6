/*
 * Drives the import view model from picking a file to its result, with an in-memory vault in place
 * of the database and a fake file picker whose answers are set per test. A call to start asks the
 * picker for a file, hands it to the fake vault, and turns the returned report into a step, an
 * outcome, a count and texts. The fixture records the model's step at each change signal, so tests
 * can compare whole sequences and not just the end state. Picker answers and vault failures must
 * be set before start is called, because start runs at once up to the first point where it has to
 * wait.
 */
#include "models/errors.h"
#include "services/agent_test_support.h"
#include "services/db/db.h"
#include "services/import_service.h"
#include "services/import_view_model.h"
#include "support/fake_vault_files.h"
#include "support/run_task.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace quillbox;
using namespace quillbox::test;

namespace {

// The data directory has to be a string literal macro, since it is joined with the folder name at
// compile time. The file need not exist: one case below passes a missing name on purpose.
QString dataPath(const char* name) {
    return QStringLiteral(QUILLBOX_TEST_DATA_DIR "/import/") + name;
}

// A vault in memory that already holds a few entries and can be told to fail a save.
class FakeVault : public ImportTarget {
public:
    // Size of the whole vault, own saves and foreign ones together. It starts above zero so that a
    // result derived from the vault's size would differ from the import's own count.
    qsizetype held = 4;
    // Number of entries saved before the failure is reported. Zero fails the first save, no value
    // means no failure, and a number not below the count of parsed entries has no effect.
    std::optional<int> savesBeforeFailure;
    std::exception_ptr failure = std::make_exception_ptr(
        db::DbError(2013, QStringLiteral("Lost connection to server during query")));
    // Entries another writer adds while the import runs.
    qsizetype addedElsewhere = 0;
    // Sources in the order the vault was asked to import them. Empty means the model did not get
    // as far as the vault.
    QList<ImportSource> imports;

    // Told of each progress the import hears, while it hears it.
    std::function<void()> onProgress;

    // Parses with the real ImportService, so row notes and format errors are genuine, and fakes
    // only the saving. An unreadable file leaves as an exception before any progress is reported,
    // while a failed save is returned inside the report together with the number already added.
    QCoro::Task<ImportReport> importFrom(ImportSource source, ImportFile file,
                                         std::function<void(ImportProgress)> progress) override {
        imports.append(source);
        const ImportService service;
        const ImportParse parsed = service.read(source, file);
        // One step per form of the progress text: 512 of 2048 bytes gives 25%, a total of 0 means
        // the size is unknown and gives the plain amount of 3 MiB, and the saving stage counts
        // entries.
        for (const ImportProgress step :
             {ImportProgress{ImportProgress::Stage::reading, 512, 2048},
              ImportProgress{ImportProgress::Stage::reading, 3 << 20, 0},
              ImportProgress{ImportProgress::Stage::saving, 1200, 24000}}) {
            progress(step);
            // Runs after the model has taken in the step, so a test reading the model here sees
            // the text for this very step.
            if (onProgress)
                onProgress();
        }
        ImportReport report;
        report.notes = parsed.notes;
        // Foreign entries raise the vault's size but not report.added, which keeps the two counts
        // distinguishable.
        held += addedElsewhere;
        for (qsizetype i = 0; i < parsed.entries.size(); ++i) {
            // Checked before the save, so a limit of 2 stores two entries and stops at the third,
            // leaving report.added at 2.
            if (savesBeforeFailure && report.added == *savesBeforeFailure) {
                report.error = failure;
                break;
            }
            ++held;
            ++report.added;
        }
        co_return report;
    }
};

class ImportViewModelTest : public testing::Test {
protected:
    ImportViewModelTest() {
        // The connection is made in the constructor body, when the members below, including steps,
        // already exist. The step is read during the signal, which catches states that are gone by
        // the time start finishes.
        QObject::connect(&model, &ImportViewModel::changed, [this] { steps.append(model.step()); });
    }

    FakeVault vault;
    FakeVaultFiles files;
    // Declared after vault and files because it is built from them and has to be destroyed before
    // they are.
    ImportViewModel model{vault, files};
    QList<ImportStep> steps; // the step at each notification
};

TEST_F(ImportViewModelTest, ImportRunsThroughPickingAndImportingToDone) {
    files.openPath = dataPath("chrome.csv");
    ASSERT_TRUE(runTask(model.start(ImportSource::chrome)).ok());

    // Each of the vault's three progress reports notifies while importing.
    EXPECT_EQ(steps, (QList{ImportStep::picking, ImportStep::importing, ImportStep::importing,
                            ImportStep::importing, ImportStep::importing, ImportStep::done}));
    EXPECT_EQ(files.openedTypes, QStringList{"csv"});
    EXPECT_EQ(vault.imports, QList{ImportSource::chrome});
    EXPECT_EQ(model.source(), ImportSource::chrome);
    EXPECT_EQ(model.count(), 5);
    EXPECT_EQ(model.outcome(), ImportOutcome::added);
    EXPECT_EQ(model.resultTitle(), "5 added");
    EXPECT_EQ(model.resultMessage(), "The file is not protected: delete it when you are done.\n"
                                     "1 row skipped (no password): line 5 (No password)");
    EXPECT_EQ(model.progressText(), "Importing from Chrome…");
}

TEST_F(ImportViewModelTest, ProgressIsShownWhileImporting) {
    files.openPath = dataPath("chrome.csv");
    QStringList seen;
    // The hook collects the text during the import, as the detail changes with each of the three
    // reports.
    vault.onProgress = [&] { seen << model.progressDetail(); };
    EXPECT_EQ(model.progressDetail(), "");
    ASSERT_TRUE(runTask(model.start(ImportSource::chrome)).ok());
    EXPECT_EQ(seen, (QStringList{"Reading the file: 25%", "Reading the file: 3 MiB",
                                 "Saved 1,200 of 24,000"}));
}

TEST_F(ImportViewModelTest, ResultNamesTheFirstTenRowsOfEachNoteAndTheCountOfTheRest) {
    QString csv = "name,url,username,password\n";
    for (int i = 0; i < 12; ++i)
        csv += QStringLiteral("Row %1,https://r.example,u,\n").arg(i);
    files.openAnswer = csv;
    ASSERT_TRUE(runTask(model.start(ImportSource::chrome)).ok());
    // Ten of the twelve rows are named, ending with Row 9, and the other two are only counted.
    EXPECT_TRUE(model.resultMessage().endsWith("line 11 (Row 9) and 2 more"))
        << model.resultMessage().toStdString();
    // A limit of -1 names the rows without a cut, so the last two appear as well.
    EXPECT_TRUE(model.resultMessage(-1).endsWith("line 12 (Row 10), line 13 (Row 11)"));
}

TEST_F(ImportViewModelTest, PartialCountIsThisImportsOwnSavesAndNotesAreShown) {
    files.openPath = dataPath("chrome.csv");
    vault.savesBeforeFailure = 2;
    // The vault grows from 4 to 13 here, by seven foreign entries and two of the import's own. A
    // count taken from the difference would say 9, but the title must say 2.
    vault.addedElsewhere = 7; // another desktop writes meanwhile
    ASSERT_TRUE(runTask(model.start(ImportSource::chrome)).ok());
    EXPECT_EQ(model.outcome(), ImportOutcome::partial);
    EXPECT_EQ(model.resultTitle(), "2 added");

    FakeVault aegis;
    FakeVaultFiles aegisFiles;
    // Two Aegis entries: one of type hotp, whose code cannot be used, and one without a type. Both
    // are imported, so the title counts 2 and the note names only the first.
    aegisFiles.openAnswer =
        QStringLiteral(R"({"entries":[{"type":"hotp","name":"Counter","info":{"secret":"AB"}},)"
                       R"({"name":"Plain","info":{"secret":"CD"}}]})");
    ImportViewModel withNotes(aegis, aegisFiles);
    ASSERT_TRUE(runTask(withNotes.start(ImportSource::aegis)).ok());
    EXPECT_EQ(withNotes.resultTitle(), "2 added");
    EXPECT_EQ(withNotes.resultMessage(),
              "The file is not protected: delete it when you are done.\n"
              "1 imported without 2FA, HOTP codes are not supported (the key is in the notes): "
              "entry 1 (Counter)");
}

TEST_F(ImportViewModelTest, OutcomesAndTexts) {
    const QString notRead = QStringLiteral("The file could not be read.");
    const QString lost = QStringLiteral("The connection to the server was lost; try again.");
    // Each row sets up the picker and the vault, then gives the expected result. A row with no
    // path and an openError makes the picker itself fail. The row that fails after three saves is
    // partial, while the one that fails at save zero is failed and shows the connection text
    // without the words about stopping.
    const struct {
        const char* what;
        ImportSource source;
        std::optional<QString> openPath;
        std::exception_ptr openError;
        std::optional<int> savesBeforeFailure;
        qsizetype count;
        ImportOutcome outcome;
        QString title;
        QString message; // the beginning, when it ends in an error's text
    } cases[] = {
        {"no usable Chrome rows", ImportSource::chrome, dataPath("chrome_no_password.csv"), nullptr,
         std::nullopt, 0, ImportOutcome::empty, "Nothing found",
         "No accounts were found in this file."},
        {"Aegis export with a password", ImportSource::aegis, dataPath("aegis_encrypted.json"),
         nullptr, std::nullopt, 0, ImportOutcome::empty, "Nothing found",
         "No codes were found in this file. Export it from Aegis without a password."},
        {"Aegis codes", ImportSource::aegis, dataPath("aegis.json"), nullptr, std::nullopt, 4,
         ImportOutcome::added, "4 added", "The file is not protected"},
        {"Bitwarden export with a password", ImportSource::bitwardenJson,
         dataPath("bitwarden_encrypted.json"), nullptr, std::nullopt, 0, ImportOutcome::empty,
         "Nothing found",
         "No entries were found in this file. Export it from Bitwarden as .json, not as .json "
         "(Encrypted)."},
        {"file that is not UTF-8", ImportSource::chrome, dataPath("invalid_utf8.csv"), nullptr,
         std::nullopt, 0, ImportOutcome::failed, "Import failed",
         notRead + " Line 2: the text is not valid UTF-8."},
        {"file that does not exist", ImportSource::bitwarden, dataPath("missing.csv"), nullptr,
         std::nullopt, 0, ImportOutcome::failed, "Import failed", notRead},
        {"picker failure", ImportSource::chrome, std::nullopt,
         std::make_exception_ptr(PlatformError("Exception: no file portal")), std::nullopt, 0,
         ImportOutcome::failed, "Import failed", "no file portal"},
        {"save fails after three entries", ImportSource::chrome, dataPath("chrome.csv"), nullptr, 3,
         3, ImportOutcome::partial, "3 added", "Then the import stopped: " + lost},
        {"first save fails", ImportSource::bitwarden, dataPath("bitwarden.csv"), nullptr, 0, 0,
         ImportOutcome::failed, "Import failed", lost},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Fresh fakes and a fresh model per row, hiding the fixture's own, because a model that
        // has reached done ignores another start.
        FakeVault vault;
        vault.savesBeforeFailure = c.savesBeforeFailure;
        FakeVaultFiles files;
        files.openPath = c.openPath;
        files.openError = c.openError;
        ImportViewModel model(vault, files);
        LogCapture log;
        ASSERT_TRUE(runTask(model.start(c.source)).ok());

        EXPECT_EQ(model.step(), ImportStep::done);
        EXPECT_EQ(model.count(), c.count);
        EXPECT_EQ(model.outcome(), c.outcome);
        EXPECT_EQ(model.resultTitle(), c.title);
        // Compares just the beginning, as some messages go on with a system error text or with the
        // notes on skipped rows.
        EXPECT_TRUE(model.resultMessage().startsWith(c.message))
            << model.resultMessage().toStdString();
        EXPECT_EQ(files.openedTypes, QStringList{importSourceFileType(c.source)});
        // A partial import counts as a failure for the log, even though some entries were saved.
        // An empty result does not.
        const bool failed =
            c.outcome == ImportOutcome::partial || c.outcome == ImportOutcome::failed;
        EXPECT_EQ(log.contains("ImportViewModel: Import failed ("), failed);
    }
}

TEST_F(ImportViewModelTest, FailureIsLoggedWithItsTypeOnly) {
    files.openPath = dataPath("chrome.csv");
    vault.savesBeforeFailure = 1;
    LogCapture log;
    runTask(model.start(ImportSource::chrome));
    // The whole log is compared, so the error's message, here the lost connection text, must not
    // show up in it beside the type name.
    EXPECT_EQ(log.lines(), QStringList{"WARNING ImportViewModel: Import failed (DbError)"});
}

TEST_F(ImportViewModelTest, CancelledPickerReturnsToTheChoiceAndAllowsAnotherStart) {
    // No path and no error are set, which the fake picker answers as a cancelled dialog. The task
    // still ends normally.
    ASSERT_TRUE(runTask(model.start(ImportSource::bitwarden)).ok());
    EXPECT_EQ(steps, (QList{ImportStep::picking, ImportStep::choose}));
    EXPECT_TRUE(vault.imports.isEmpty());

    // The same model is used again: after a cancel it is back at choose, so this start is
    // accepted, with the file type of the new source.
    files.openPath = dataPath("aegis.json");
    ASSERT_TRUE(runTask(model.start(ImportSource::aegis)).ok());
    EXPECT_EQ(model.step(), ImportStep::done);
    EXPECT_EQ(model.source(), ImportSource::aegis);
    EXPECT_EQ(files.openedTypes, (QStringList{"csv", "json"}));
}

TEST_F(ImportViewModelTest, StartIsIgnoredOutsideTheChoiceStep) {
    files.openPath = dataPath("chrome.csv");
    // Holds the picker's answer back, so start stays suspended at picking until release is called.
    files.hold();
    auto first = model.start(ImportSource::chrome);
    EXPECT_EQ(model.step(), ImportStep::picking);
    // The ignored call finishes right away although the first is still waiting, and it must not
    // replace the source chosen by the first.
    ASSERT_TRUE(runTask(model.start(ImportSource::aegis)).ok()); // ignored while picking
    EXPECT_EQ(model.source(), ImportSource::chrome);
    files.release();
    ASSERT_TRUE(runTask(std::move(first)).ok());
    EXPECT_EQ(model.step(), ImportStep::done);

    // A finished import is not started again.
    ASSERT_TRUE(runTask(model.start(ImportSource::aegis)).ok());
    EXPECT_EQ(vault.imports, QList{ImportSource::chrome});
    EXPECT_EQ(files.openedTypes, QStringList{"csv"});
}

TEST_F(ImportViewModelTest, DisposedWhilePickingStopsWithoutImportingOrNotifying) {
    files.openPath = dataPath("chrome.csv");
    files.hold();
    auto task = model.start(ImportSource::chrome);
    // Disposed while the coroutine waits for the picker. After release the task must still finish,
    // but without a further signal or a call to the vault, so held stays at its initial 4.
    model.dispose();
    files.release();
    ASSERT_TRUE(runTask(std::move(task)).ok());
    EXPECT_EQ(steps, QList{ImportStep::picking});
    EXPECT_TRUE(vault.imports.isEmpty());
    EXPECT_EQ(vault.held, 4);
}

TEST_F(ImportViewModelTest, ModelDeletedWhilePickingIsNotTouchedAgain) {
    files.openPath = dataPath("chrome.csv");
    files.hold();
    // Allocated by hand so that it can be deleted while its own coroutine is suspended. The vault
    // and the picker belong to the fixture and outlive it, so after release the coroutine may
    // depend on nothing inside the model.
    auto* owned = new ImportViewModel(vault, files);
    auto task = owned->start(ImportSource::chrome);
    delete owned;
    files.release();
    ASSERT_TRUE(runTask(std::move(task)).ok());
    EXPECT_TRUE(vault.imports.isEmpty());
}

TEST(ImportViewModelTexts, ErrorDescriptions) {
    // Format and file errors get the sentence about the unreadable file in front and a closing
    // period if they lack one. State errors keep their text, less a leading "Exception: "; the
    // same word further inside the text stays.
    const struct {
        std::exception_ptr error;
        QString description;
    } cases[] = {
        {std::make_exception_ptr(FormatError("Line 1,203: a quote is not closed")),
         "The file could not be read. Line 1,203: a quote is not closed."},
        {std::make_exception_ptr(FileError("The file is larger than 4 GiB")),
         "The file could not be read. The file is larger than 4 GiB."},
        {std::make_exception_ptr(FileError("Cannot open the file.")),
         "The file could not be read. Cannot open the file."},
        {std::make_exception_ptr(StateError(kVaultLocked)), kVaultLocked},
        {std::make_exception_ptr(StateError("Exception: Something broke")), "Something broke"},
        {std::make_exception_ptr(StateError("Not an Exception: here")), "Not an Exception: here"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ImportViewModel::describeError(c.error), c.description);
}

} // namespace
