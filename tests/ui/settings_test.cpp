// The settings screen: its lines, the change of master password, export and
// import, on the private MariaDB.
#include "open_vault_window.h"

#include "providers/vault_import_target.h"
#include "ui/core/widgets/app_button.h"
#include "ui/core/widgets/confirm_dialog.h"
#include "ui/core/widgets/containers.h"
#include "ui/core/widgets/labeled_field.h"
#include "ui/core/widgets/segmented_choice.h"
#include "ui/core/widgets/text_label.h"
#include "ui/features/settings/view_models/change_password_view_model.h"
#include "ui/features/settings/view_models/settings_view_model.h"
#include "ui/features/settings/views/change_password_dialog.h"
#include "ui/features/settings/views/export_dialog.h"
#include "ui/features/settings/views/import_dialog.h"
#include "ui/features/settings/views/restore_dialog.h"
#include "ui/features/settings/views/settings_view.h"

#include <QFile>
#include <QFileInfo>
#include <QLineEdit>

namespace quillbox {
namespace {

using namespace quillbox::test;

// ---- the lines
// -----------------------------------------------------------------------------

TEST(SettingsViewModelTest, ServerLine) {
    // Each case pairs a stored configuration with the line it gives. Port 3306 is left out while
    // 3307 follows the host, two hosts are shown as the first and "+1", and the TLS mark comes
    // only with a true last argument. With no configuration the line is nullopt, not an empty
    // string.
    const struct {
        std::optional<ServerConfig> config;
        std::optional<QString> line;
    } cases[] = {
        {std::nullopt, std::nullopt},
        {ServerConfig({QStringLiteral("db.example.org")}, 3306, QStringLiteral("quillbox"),
                      QStringLiteral("owner"), QStringLiteral("pw"), false),
         QStringLiteral("db.example.org · quillbox")},
        {ServerConfig({QStringLiteral("db1.example.org"), QStringLiteral("db2.example.org")}, 3307,
                      QStringLiteral("vault"), QStringLiteral("owner"), QStringLiteral("pw"), true),
         QStringLiteral("db1.example.org:3307 · +1 · vault · TLS")},
    };
    for (const auto& c : cases) {
        ServerSettings settings(std::make_unique<MemoryServerConfigStore>(c.config));
        // load() has to finish before the line is read, because the model gets the configuration
        // through these settings and not from the store.
        runTask(settings.load()).get();
        SessionHooks hooks;
        AuthProvider auth(settings, hooks);
        FakeVaultFiles files;
        // The vault and the theme are null here, so serverLine() has to work from the session's
        // server settings alone.
        SettingsViewModel model(auth, nullptr, nullptr, files);
        EXPECT_EQ(model.serverLine(), c.line);
    }
}

TEST(SettingsViewModelTest, StatsLineSingularAndPlural) {
    QUILLBOX_REQUIRE_SERVER();
    OpenVaultWindow w;
    // One model is kept through all the additions, so each expectation also checks that the line
    // follows the vault and is not fixed when the model is built.
    SettingsViewModel model(*w.auth, w.vault.get(), w.theme.get(), w.files);
    EXPECT_EQ(model.statsLine(), QStringLiteral("0 items · 0 with 2FA · 0 favourites · 0 folders"));
    const Account first = w.add(QStringLiteral("GitHub"));
    EXPECT_EQ(model.statsLine(), QStringLiteral("1 item · 0 with 2FA · 0 favourites · 0 folders"));
    // This entry brings both a folder and a 2FA secret. The first entry has neither, so two items
    // give one folder and one "with 2FA", and the favourite set on GitHub gives the singular "1
    // favourite".
    w.add(QStringLiteral("Mail"), QStringLiteral("Work"), QStringLiteral("JBSWY3DPEHPK3PXP"));
    runTask(w.vault->toggleFavorite(first.id())).get();
    EXPECT_EQ(model.statsLine(), QStringLiteral("2 items · 1 with 2FA · 1 favourite · 1 folder"));
    // Only the item and folder counts move here. At 2 the word becomes "folders", while "with 2FA"
    // reads the same for every number.
    w.add(QStringLiteral("Bank"), QStringLiteral("Money"));
    EXPECT_EQ(model.statsLine(), QStringLiteral("3 items · 1 with 2FA · 1 favourite · 2 folders"));
}

TEST(SettingsViewModelTest, ExportFileNamesCarryTheLocalDate) {
    ServerSettings settings(std::make_unique<MemoryServerConfigStore>());
    SessionHooks hooks;
    AuthProvider auth(settings, hooks);
    FakeVaultFiles files;
    // Half past eleven at night in local time: in a zone west of Greenwich the UTC date can
    // already be 10 March, so a name built from UTC would differ there. The single-digit month and
    // day also check the padding to 03 and 09.
    FixedClock clock(QDateTime(QDate(2026, 3, 9), QTime(23, 30)));
    SettingsViewModel model(auth, nullptr, nullptr, files, clock);
    EXPECT_EQ(model.exportFileName(ExportFormat::json),
              QStringLiteral("quillbox_backup_2026-03-09.json"));
    // The format changes the word in the name as well as the ending: "backup" for JSON, "export"
    // for CSV.
    EXPECT_EQ(model.exportFileName(ExportFormat::csv),
              QStringLiteral("quillbox_export_2026-03-09.csv"));
}

// ---- changing the master password
// ----------------------------------------------------------

TEST(ChangePasswordViewModelTest, FieldRules) {
    QUILLBOX_REQUIRE_SERVER();
    OpenVaultWindow w;
    ChangePasswordViewModel model(*w.auth);
    const QString master = OpenVaultWindow::kMaster;
    // The last three values are the errors expected on the fields, nullopt for a field that shows
    // none. In the first row the new password is one character short of 8 and the repeat differs
    // too, yet only the length is reported. In the last row the new password and its repeat are
    // fine, so the error can only come from checking the current one.
    const struct {
        const char* name;
        QString current, next, repeat;
        std::optional<QString> onCurrent, onNext, onRepeat;
    } cases[] = {
        {"seven characters, repeat differs: only the length", master, QStringLiteral("1234567"),
         QStringLiteral("other"), std::nullopt, QStringLiteral("Use at least 8 characters"),
         std::nullopt},
        {"no current", QString(), QStringLiteral("a new password"),
         QStringLiteral("a new password"), QStringLiteral("Enter your current master password"),
         std::nullopt, std::nullopt},
        {"mismatch", master, QStringLiteral("a new password"), QStringLiteral("a new passwort"),
         std::nullopt, std::nullopt, QStringLiteral("Passwords do not match")},
        {"wrong current", QStringLiteral("not the password"), QStringLiteral("a new password"),
         QStringLiteral("a new password"), QStringLiteral("Wrong master password"), std::nullopt,
         std::nullopt},
    };
    // The same model takes all the cases, so each submit must also drop the errors of the one
    // before: the first row leaves an error on the new password, and the second expects none
    // there.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(runTask(model.submit(c.current, c.next, c.repeat)).get());
        EXPECT_EQ(model.errorOf(PasswordField::current), c.onCurrent);
        EXPECT_EQ(model.errorOf(PasswordField::next), c.onNext);
        EXPECT_EQ(model.errorOf(PasswordField::repeat), c.onRepeat);
        EXPECT_FALSE(model.generalError().has_value());
        EXPECT_FALSE(model.busy());
        EXPECT_FALSE(w.auth->error().has_value()) << "the session's error is taken over";
    }

    // The spy starts after the loop and counts only what edited() sends. The last case left an
    // error on the current password alone, so an edit of the new one changes nothing and an edit
    // of the current one gives exactly one notice.
    QSignalSpy notices(&model, &ChangePasswordViewModel::changed);
    model.edited(PasswordField::next);
    EXPECT_EQ(notices.count(), 0) << "nothing to drop, no notice";
    model.edited(PasswordField::current);
    EXPECT_FALSE(model.errorOf(PasswordField::current).has_value());
    EXPECT_EQ(notices.count(), 1);

    const QString next = QStringLiteral("A new master password 8!");
    EXPECT_TRUE(runTask(model.submit(master, next, next)).get());
    // The vault is asked as well as the model: the new password must be accepted and the old one
    // refused, so a submit() that only reported success would fail here.
    EXPECT_TRUE(runTask(w.vault->confirmMasterPassword(next)).get());
    EXPECT_FALSE(runTask(w.vault->confirmMasterPassword(master)).get());
}

// Looks the dialog up anew on each call and gives null when the window has none. The tests wait on
// that for both opening and closing, so a pointer kept from an earlier call must not be used once
// the dialog has closed.
ChangePasswordDialog* changeDialog(const OpenVaultWindow& w) {
    return w.window->findChild<ChangePasswordDialog*>();
}

TEST(ChangePasswordDialogTest, WrongPasswordErrorGoesWhenTypingAndSuccessSaysSo) {
    QUILLBOX_REQUIRE_SERVER();
    OpenVaultWindow w(QSize(900, 700));
    auto* view = w.show(new SettingsView(*w.auth, w.vault.get(), w.theme.get()));
    click(view->findChild<SettingsRow*>(QStringLiteral("changePasswordRow")));
    ASSERT_TRUE(waitUntil([&] { return changeDialog(w) != nullptr; }));
    ChangePasswordDialog* dialog = changeDialog(w);
    QLineEdit* current = dialog->field(PasswordField::current)->lineEdit();
    // The dialog puts the focus in its first field by itself. The test waits for that before
    // typing, since the later checks follow the focus from field to field.
    ASSERT_TRUE(waitUntil([&] { return current->hasFocus(); }));
    QTest::keyClicks(current, QStringLiteral("not the password"));
    QTest::keyClick(current, Qt::Key_Return);
    QLineEdit* next = dialog->field(PasswordField::next)->lineEdit();
    EXPECT_TRUE(next->hasFocus()) << "Enter moves on from the first two fields";
    const QString password = QStringLiteral("A new master password 8!");
    QTest::keyClicks(next, password);
    QLineEdit* repeat = dialog->field(PasswordField::repeat)->lineEdit();
    QTest::keyClick(next, Qt::Key_Return);
    QTest::keyClicks(repeat, password);
    // Return in the last field submits, so this first attempt needs no click on the button. The
    // current password is checked in a task, which is why its error has to be waited for.
    QTest::keyClick(repeat, Qt::Key_Return);
    ASSERT_TRUE(waitUntil(
        [&] { return !dialog->field(PasswordField::current)->errorText().isEmpty(); }, 20000));
    EXPECT_EQ(dialog->field(PasswordField::current)->errorText(),
              QStringLiteral("Wrong master password"));
    EXPECT_TRUE(current->hasFocus()) << "the first field with an error gets the focus";
    savePng(w.window.get(), QStringLiteral("change-password-light-900x700"));

    // Removing one character still leaves a wrong password, so the error goes because the field
    // was edited and not because its content became right.
    QTest::keyClick(current, Qt::Key_Backspace);
    EXPECT_TRUE(dialog->field(PasswordField::current)->errorText().isEmpty())
        << "typing removes the error at once";

    // Only the current password is typed again. The new one and its repeat must still be in their
    // fields after the failed attempt, or the click below could not succeed.
    current->clear();
    QTest::keyClicks(current, OpenVaultWindow::kMaster);
    click(dialog->findChild<AppButton*>(QStringLiteral("changeButton")));
    ASSERT_TRUE(waitUntil([&] { return changeDialog(w) == nullptr; }, 20000));
    // The message is read from the window, since the dialog that made the change is already gone
    // at this point.
    EXPECT_TRUE(
        waitUntil([&] { return w.message() == QStringLiteral("Master password changed"); }));
    EXPECT_TRUE(runTask(w.vault->confirmMasterPassword(password)).get());
}

// ---- export
// --------------------------------------------------------------------------------

ExportDialog* exportDialog(const OpenVaultWindow& w) {
    return w.window->findChild<ExportDialog*>();
}

TEST(SettingsExportTest, SavedCancelledAndFailedExports) {
    QUILLBOX_REQUIRE_SERVER();
    OpenVaultWindow w;
    w.add(QStringLiteral("GitHub"), QStringLiteral("Work"));
    auto* view = w.show(new SettingsView(*w.auth, w.vault.get(), w.theme.get()));
    QTemporaryDir dir;
    // A plain file takes the place of a folder, so the path "not-a-folder/vault.csv" cannot be
    // created. This fails for every user, whereas a folder without write permission would not stop
    // root.
    QFile blocker(dir.filePath(QStringLiteral("not-a-folder")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    // A path of nullopt stands for a file dialog that was cancelled. The message is compared as a
    // prefix, because the reason for a failure follows "Export failed: ".
    const struct {
        const char* name;
        bool json;
        std::optional<QString> path;
        QString message;
    } cases[] = {
        {"cancelled", false, std::nullopt, QString()},
        {"csv saved", false, dir.filePath(QStringLiteral("vault.csv")),
         QStringLiteral("Vault exported")},
        {"json saved", true, dir.filePath(QStringLiteral("vault.json")),
         QStringLiteral("Vault exported")},
        {"no folder to write in", false, dir.filePath(QStringLiteral("not-a-folder/vault.csv")),
         QStringLiteral("Export failed: ")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The message and the recorded saves of the case before would otherwise satisfy the checks
        // and the wait below before this export has done anything.
        w.navigator->messageHost()->hideMessage();
        w.files.saves.clear();
        w.files.savePath = c.path;
        click(view->findChild<SettingsRow*>(QStringLiteral("exportRow")));
        ASSERT_TRUE(waitUntil([&] { return exportDialog(w) != nullptr; }));
        // A newly opened dialog starts on CSV, so only the JSON case chooses a format.
        if (c.json)
            exportDialog(w)->setFormat(ExportFormat::json);
        click(exportDialog(w)->findChild<AppButton*>(QStringLiteral("exportButton")));
        // The request for a file name is recorded even when it is then cancelled, so this wait
        // ends in all four cases. It says nothing yet about the writing, which is why the message
        // is read only after settling.
        ASSERT_TRUE(waitUntil([&] { return !w.files.saves.isEmpty(); }));
        settle(5);
        EXPECT_TRUE(w.message().startsWith(c.message)) << w.message().toStdString();
        // Every text starts with an empty string, so the prefix check above proves nothing for the
        // cancelled case. It needs its own check that no message is shown.
        if (c.message.isEmpty()) {
            EXPECT_TRUE(w.message().isEmpty());
        }
        const auto& save = w.files.saves.last();
        EXPECT_EQ(save.suggestedName, view->viewModel()->exportFileName(
                                          c.json ? ExportFormat::json : ExportFormat::csv));
        // Only the two saved cases have a file to look at. The mask holds every group and other
        // bit, so a file with mode 0600 passes and one with 0640 fails on the group's read bit.
        if (c.path && c.message == QStringLiteral("Vault exported")) {
            const QFileDevice::Permissions others =
                QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
            EXPECT_FALSE(QFileInfo(*c.path).permissions() & others) << "only the owner may read it";
            QFile file(*c.path);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            EXPECT_TRUE(QString::fromUtf8(file.readAll()).contains(QStringLiteral("GitHub")));
        }
    }
    // The folder is listed once after all the cases: the blocking file and the two saved exports,
    // sorted by name. Hidden files are included so that a leftover temporary file with a leading
    // dot would be noticed too.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
              (QStringList{QStringLiteral("not-a-folder"), QStringLiteral("vault.csv"),
                           QStringLiteral("vault.json")}))
        << "a failed export leaves no partial file";
}

// ---- import
// --------------------------------------------------------------------------------

ImportDialog* importDialog(const OpenVaultWindow& w) {
    return w.window->findChild<ImportDialog*>();
}

TEST(SettingsImportTest, ChromeFileThroughTheDialog) {
    QUILLBOX_REQUIRE_SERVER();
    OpenVaultWindow w(QSize(900, 700));
    auto* view = w.show(new SettingsView(*w.auth, w.vault.get(), w.theme.get()));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("chrome.csv"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The three rows are a complete login, one without a name and one without a password. Exactly
    // two of them are to be added, which both the result title and the vault's own count check
    // below.
    file.write("name,url,username,password\r\n"
               "GitHub,https://github.com,owner,pw1\r\n"
               ",https://mail.example.org/login,owner,pw2\r\n"
               "NoPassword,https://x.example,owner,\r\n");
    // QFile buffers what is written, and the import opens the file by its path. Closing it first
    // makes sure that all the rows are on disk.
    file.close();
    // This is the answer the fake file dialog gives, so it has to be set before a source is
    // clicked.
    w.files.openPath = path;

    click(view->findChild<SettingsRow*>(QStringLiteral("importRow")));
    ASSERT_TRUE(waitUntil([&] { return importDialog(w) != nullptr; }));
    // Every source by name, with how to make its export.
    QStringList sources;
    // The rows come in the order in which the dialog holds them, so index 3 below is the fourth
    // source on offer. Moving or inserting a source before it shifts that index.
    for (SettingsRow* row : importDialog(w)->findChildren<SettingsRow*>())
        sources << row->title() + QStringLiteral(": ") + row->subtitle();
    ASSERT_EQ(sources.size(), importSources().size());
    EXPECT_EQ(sources[3], QStringLiteral("Bitwarden JSON: Tools › Export vault › File format "
                                         ".json (not the encrypted one)"));
    savePng(w.window.get(), QStringLiteral("import-light-900x700"));
    // One click on a source asks for the file, reads it and adds the logins, so the next state the
    // test waits for is already the result.
    click(importDialog(w)->findChild<SettingsRow*>(QStringLiteral("source_chrome")));
    ASSERT_TRUE(
        waitUntil([&] { return importDialog(w)->viewModel()->step() == ImportStep::done; }, 20000));
    // The Chrome source offers only CSV files in the file dialog.
    EXPECT_EQ(w.files.openedTypes, QStringList{QStringLiteral("csv")});
    EXPECT_EQ(importDialog(w)->findChild<TextLabel*>(QStringLiteral("resultTitle"))->text(),
              QStringLiteral("2 added"));
    // The vault is counted apart from the title, so a result that is announced but not stored
    // would fail.
    EXPECT_EQ(w.vault->stats().total, 2);
    savePng(w.window.get(), QStringLiteral("import-result-light-900x700"));
    click(importDialog(w)->findChild<AppButton*>(QStringLiteral("doneButton")));
    ASSERT_TRUE(waitUntil([&] { return importDialog(w) == nullptr; }));
}

// Files that are empty, binary, broken, not UTF-8 or of another source add
// nothing and say why.
TEST(SettingsImportTest, BadFilesAddNothing) {
    QUILLBOX_REQUIRE_SERVER();
    OpenVaultWindow w;
    QTemporaryDir dir;
    // The file is closed and flushed when the lambda returns, and the name it gives back is a copy
    // that outlives it. The case's name becomes the file name without any ending, so the outcome
    // depends on the chosen source and the bytes alone.
    const auto write = [&](const char* name, const QByteArray& bytes) {
        QFile file(dir.filePath(QString::fromLatin1(name)));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    };
    QByteArray binary;
    for (int i = 0; i < 4096; ++i)
        binary.append(char((i * 131 + 7) % 256));
    const QString notRead = QStringLiteral("The file could not be read. ");
    const struct {
        const char* name;
        QByteArray bytes;
        ImportSource source;
        QString title;
        QString message;
    } cases[] = {
        {"empty", QByteArray(), ImportSource::chrome, QStringLiteral("Nothing found"),
         QStringLiteral("No accounts were found in this file.")},
        {"binary", binary, ImportSource::bitwarden, QStringLiteral("Import failed"),
         notRead + QStringLiteral("Line 1: the text is not valid UTF-8.")},
        {"a quote not closed",
         QByteArray("name,url,username,password\nA,https://a,o,p\n\"B,https://b,o,p\n"),
         ImportSource::chrome, QStringLiteral("Import failed"),
         notRead + QStringLiteral("Line 3: a quote is not closed.")},
        {"Latin-1", QByteArray("name,url,username,password\nCaf\xe9,https://x,o,p\n"),
         ImportSource::chrome, QStringLiteral("Import failed"),
         notRead + QStringLiteral("Line 2: the text is not valid UTF-8.")},
        {"Aegis file as Chrome",
         QByteArray(R"({"db":{"entries":[{"name":"A","info":{"secret":"JBSWY3DP"}}]}})"),
         ImportSource::chrome, QStringLiteral("Nothing found"),
         QStringLiteral("No accounts were found in this file.")},
        {"Chrome file as Aegis", QByteArray("name,url,username,password\nA,https://a,o,p\n"),
         ImportSource::aegis, QStringLiteral("Import failed"),
         notRead + QStringLiteral("Line 1: the text is not valid JSON.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        w.files.openPath = write(c.name, c.bytes);
        // Each case gets its own model and target while the vault is shared, so an entry slipped
        // in by one file would also fail the count of every later case.
        ImportViewModel model(std::make_unique<VaultImportTarget>(*w.vault), w.files);
        runTask(model.start(c.source)).get();
        // A failed import ends in the same step as a successful one, and only the title and the
        // message tell them apart. The restore has a step of its own for failure.
        EXPECT_EQ(model.step(), ImportStep::done);
        EXPECT_EQ(model.resultTitle(), c.title);
        EXPECT_EQ(model.resultMessage(), c.message);
        EXPECT_EQ(w.vault->stats().total, 0);
    }
}

// ---- restore
// -------------------------------------------------------------------------------

RestoreDialog* restoreDialog(const OpenVaultWindow& w) {
    return w.window->findChild<RestoreDialog*>();
}

// The path is valid only as long as dir lives, since QTemporaryDir removes its folder when it is
// destroyed. Writing the same name again gives the same path.
QString writeFile(const QTemporaryDir& dir, const char* name, const QString& text) {
    const QString path = dir.filePath(QString::fromLatin1(name));
    writePrivateFile(path, text);
    return path;
}

// Opens the dialog from the settings row and waits until it settled on a step.
RestoreStep openRestore(OpenVaultWindow& w, SettingsView* view) {
    // The file dialog's answer, w.files.openPath, must be set before this call, because the click
    // on the row already leads to reading the file.
    click(view->findChild<SettingsRow*>(QStringLiteral("restoreRow")));
    EXPECT_TRUE(waitUntil([&] {
        // The dialog is looked up on every try, as it may not exist yet on the first ones. Both
        // end steps are accepted so that a refused file returns at once and does not use up the
        // whole wait.
        RestoreDialog* d = restoreDialog(w);
        return d && (d->viewModel()->step() == RestoreStep::summary ||
                     d->viewModel()->step() == RestoreStep::failed);
    }));
    settle();
    // Without a dialog the answer is "cancelled", which none of the callers expects, so their
    // ASSERT_EQ fails cleanly and no null pointer is followed.
    return restoreDialog(w) ? restoreDialog(w)->viewModel()->step() : RestoreStep::cancelled;
}

// Needs an open restore dialog with a label of that name, so call it only after openRestore() has
// returned an expected step and before finish().
QString textOf(const OpenVaultWindow& w, const char* name) {
    return restoreDialog(w)->findChild<TextLabel*>(QString::fromLatin1(name))->text();
}

// Works only from a step that shows the done button, that is after a restore or a refused file. It
// returns void because ASSERT_TRUE needs that, so a failure here leaves this helper and the
// calling test goes on.
void finish(OpenVaultWindow& w) {
    click(restoreDialog(w)->findChild<AppButton*>(QStringLiteral("doneButton")));
    ASSERT_TRUE(waitUntil([&] { return restoreDialog(w) == nullptr; }));
}

TEST(SettingsRestoreTest, ExportedBackupComesBackThroughTheDialogAndReplaceAsksFirst) {
    QUILLBOX_REQUIRE_SERVER();
    OpenVaultWindow w(QSize(900, 700));
    const Account github =
        w.add(QStringLiteral("GitHub"), QStringLiteral("Work"), QStringLiteral("JBSWY3DPEHPK3PXP"));
    const Account bank = w.add(QStringLiteral("Bank"), QStringLiteral("Money"));
    // The backup is taken while the vault holds GitHub and Bank, before the changes below, and is
    // kept as text so that it can be written to a file twice.
    const QString backup = runTask(w.vault->exportToJson()).get().text;
    QTemporaryDir dir;
    w.files.openPath = writeFile(dir, "backup.json", backup);
    // Fetches the entry in a task, unlike getAccount(), which answers at once from the vault
    // object. The end of the test asks both.
    const auto stored = [&](const QString& id) { return runTask(w.vault->fetchAccount(id)).get(); };
    const std::optional<Account> githubBefore = stored(github.id());
    const std::optional<Account> bankBefore = stored(bank.id());

    // Since the backup: one entry deleted, one renamed, one added.
    runTask(w.vault->deleteAccount(github.id())).get();
    {
        AccountFields f = bankBefore->fields();
        f.name = QStringLiteral("Bank (old)");
        runTask(w.vault->saveEdits(Account(f), *bankBefore)).get();
    }
    // The vault now holds "Bank (old)" and Mail, the backup GitHub and Bank. That makes one new
    // entry, none identical, one differing and one that the backup lacks, which are the numbers in
    // the summary and the note below.
    const QString mail = w.add(QStringLiteral("Mail")).id();
    auto* view = w.show(new SettingsView(*w.auth, w.vault.get(), w.theme.get()));

    // Cancelling the file dialog closes it again.
    w.files.openPath.reset();
    click(view->findChild<SettingsRow*>(QStringLiteral("restoreRow")));
    // This wait has to come first: no dialog exists right after the click either, so waiting only
    // for its absence could pass before the file was asked for.
    ASSERT_TRUE(waitUntil([&] { return !w.files.openedTypes.isEmpty(); }));
    ASSERT_TRUE(waitUntil([&] { return restoreDialog(w) == nullptr; }));
    EXPECT_EQ(w.files.openedTypes, QStringList{QStringLiteral("json")});
    w.files.openPath = writeFile(dir, "backup.json", backup);

    // The default adds what the vault lacks and keeps its own version of the rest.
    ASSERT_EQ(openRestore(w, view), RestoreStep::summary);
    EXPECT_EQ(textOf(w, "summaryText"),
              QStringLiteral("1 new entry · 0 already in the vault and identical · 1 differing"));
    EXPECT_EQ(textOf(w, "replaceNote"),
              QStringLiteral("Replace makes the vault match the backup: 1 differing entry takes "
                             "the backup's version, and 1 entry the backup lacks goes to the "
                             "trash."));
    click(restoreDialog(w)->findChild<AppButton*>(QStringLiteral("restoreButton")));
    ASSERT_TRUE(waitUntil(
        [&] { return restoreDialog(w)->viewModel()->step() == RestoreStep::done; }, 20000));
    EXPECT_EQ(textOf(w, "resultMessage"),
              QStringLiteral("1 entry added; the vault's own version of 1 entry kept."));
    // The whole entry is compared with what was stored before the deletion, so a restore that lost
    // a field or gave a new id would fail.
    EXPECT_EQ(stored(github.id()), githubBefore) << "back with its id and everything it had";
    EXPECT_EQ(w.vault->getAccount(bank.id())->name(), QStringLiteral("Bank (old)"));
    // The default restore moves nothing to the trash: Mail stays in the vault although the backup
    // lacks it, and GitHub is not left there beside its restored entry.
    EXPECT_TRUE(runTask(w.vault->readTrash()).get().isEmpty());
    finish(w);

    // "Replace" asks for the master password; cancelling it writes nothing.
    for (const bool confirm : {false, true}) {
        // The cancelled round has to run first. It leaves the vault as it was, so both rounds
        // start from the same summary, in which GitHub, restored above, now counts as identical.
        SCOPED_TRACE(confirm ? "confirmed" : "cancelled");
        ASSERT_EQ(openRestore(w, view), RestoreStep::summary);
        EXPECT_EQ(textOf(w, "summaryText"),
                  QStringLiteral("0 new entries · 1 already in the vault and identical · 1 "
                                 "differing"));
        click(restoreDialog(w)->findChild<AppButton*>(QStringLiteral("replaceButton")));
        QWidget* gate = nullptr;
        // The lambda stores what it finds in gate, so the pointer from the last try is ready for
        // use once the wait succeeds.
        ASSERT_TRUE(waitUntil([&] {
            return (gate = w.window->findChild<QWidget*>(QStringLiteral("loosenDialog")));
        }));
        EXPECT_EQ(gate->findChild<TextLabel*>(QStringLiteral("changeTitle"))->text(),
                  QStringLiteral("Replace the vault with the backup"));
        if (!confirm) {
            click(gate->findChild<AppButton*>(QStringLiteral("cancelButton")));
            ASSERT_TRUE(waitUntil([&] {
                return w.window->findChild<QWidget*>(QStringLiteral("loosenDialog")) == nullptr;
            }));
            // Time for a replace that was started in spite of the cancel to show itself. Without
            // it the checks below could pass too early.
            settle(5);
            EXPECT_EQ(restoreDialog(w)->viewModel()->step(), RestoreStep::summary);
            EXPECT_EQ(w.vault->getAccount(bank.id())->name(), QStringLiteral("Bank (old)"));
            // Cancelling the password leads back to the summary with the restore dialog still
            // open, so it needs a cancel of its own before the next round can open a new one.
            click(restoreDialog(w)->findChild<AppButton*>(QStringLiteral("cancelButton")));
            ASSERT_TRUE(waitUntil([&] { return restoreDialog(w) == nullptr; }));
            continue;
        }
        w.typeMasterPassword(OpenVaultWindow::kMaster);
        ASSERT_TRUE(waitUntil(
            [&] { return restoreDialog(w)->viewModel()->step() == RestoreStep::done; }, 20000));
        // The one replaced is Bank and the one moved is Mail. GitHub is identical and appears in
        // none of the three numbers.
        EXPECT_EQ(textOf(w, "resultMessage"),
                  QStringLiteral("0 entries added, 1 entry replaced, 1 entry moved to the trash."));
    }
    // The name is checked both through a fetch and in the vault object, so a change that reached
    // only one of them would be noticed.
    EXPECT_EQ(stored(bank.id())->name(), QStringLiteral("Bank"));
    EXPECT_EQ(w.vault->getAccount(bank.id())->name(), QStringLiteral("Bank"));
    EXPECT_FALSE(w.vault->getAccount(mail)) << "the entry the backup lacks went to the trash";
    const QList<MySQLService::TrashedAccount> trash = runTask(w.vault->readTrash()).get();
    ASSERT_EQ(trash.size(), 1);
    EXPECT_EQ(trash.first().account.id(), mail);
    // The confirmed round leaves its dialog open on the result, so it is closed here and not in
    // the loop.
    finish(w);
}

// A file that is not a backup of this version changes nothing and says why.
TEST(SettingsRestoreTest, FilesThatAreNotABackupChangeNothing) {
    QUILLBOX_REQUIRE_SERVER();
    OpenVaultWindow w;
    w.add(QStringLiteral("GitHub"));
    auto* view = w.show(new SettingsView(*w.auth, w.vault.get(), w.theme.get()));
    QTemporaryDir dir;
    // The first text is not JSON at all. The second is well formed and has a list of accounts, so
    // its version number is the only thing that can get it refused.
    const struct {
        const char* name;
        QString text;
        QString title;
    } cases[] = {
        {"csv", QStringLiteral("name,url,username,password\nA,https://a,o,p\n"),
         QStringLiteral("Not a backup of this vault")},
        {"other version", QStringLiteral(R"({"version": 99, "accounts": []})"),
         QStringLiteral("Not a backup of this vault")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        w.files.openPath = writeFile(dir, c.name, c.text);
        // A refused file leaves the dialog open on its result, where the title and the message can
        // be read. finish() then closes it so that the next case starts without one.
        ASSERT_EQ(openRestore(w, view), RestoreStep::failed);
        EXPECT_EQ(textOf(w, "resultTitle"), c.title);
        EXPECT_FALSE(textOf(w, "resultMessage").isEmpty());
        finish(w);
        // The one entry added at the start must still be there after every refused file, with
        // nothing added beside it.
        EXPECT_EQ(w.vault->stats().total, 1);
    }
}

TEST(SettingsRestoreTest, SummaryScreenshots) {
    QUILLBOX_REQUIRE_SERVER();
    for (const Brightness brightness : {Brightness::light, Brightness::dark})
        for (const QSize size : {QSize(400, 800), QSize(900, 700), QSize(1280, 720)}) {
            // Two brightnesses and three sizes make six pictures, each from a new window and
            // vault, so the deletion and addition below do not pile up from one round to the next.
            OpenVaultWindow w(size, brightness);
            const Account github = w.add(QStringLiteral("GitHub"), QStringLiteral("Work"));
            w.add(QStringLiteral("Bank"));
            QTemporaryDir dir;
            // The export must run before GitHub is deleted and Mail added. The summary then shows
            // one new and one identical entry, and one that the backup lacks.
            w.files.openPath =
                writeFile(dir, "backup.json", runTask(w.vault->exportToJson()).get().text);
            runTask(w.vault->deleteAccount(github.id())).get();
            w.add(QStringLiteral("Mail"));
            auto* view = w.show(new SettingsView(*w.auth, w.vault.get(), w.theme.get()));
            ASSERT_EQ(openRestore(w, view), RestoreStep::summary);
            settle(5);
            savePng(w.window.get(), QStringLiteral("restore-%1-%2x%3")
                                        .arg(brightnessName(brightness))
                                        .arg(size.width())
                                        .arg(size.height()));
        }
}

// ---- the screen
// ----------------------------------------------------------------------------

TEST(SettingsViewTest, RowsInOrderThemeAndDeleteAll) {
    QUILLBOX_REQUIRE_SERVER();
    OpenVaultWindow w;
    w.add(QStringLiteral("Mail"));
    auto* view = w.show(new SettingsView(*w.auth, w.vault.get(), w.theme.get()));
    // The titles are collected in the order in which the view holds its rows, so a row that is
    // added, removed or moved has to be changed in the list below as well.
    QStringList titles;
    for (SettingsRow* row : view->findChildren<SettingsRow*>())
        titles << row->title();
    EXPECT_EQ(titles,
              (QStringList{QStringLiteral("Change master password"), QStringLiteral("Server"),
                           QStringLiteral("Vault health"), QStringLiteral("Open limit"),
                           QStringLiteral("Folder rules"), QStringLiteral("Agent activity"),
                           QStringLiteral("Templates"), QStringLiteral("Import"),
                           QStringLiteral("Export"), QStringLiteral("Restore from backup…"),
                           QStringLiteral("Theme"), QStringLiteral("Delete all data")}));
    EXPECT_EQ(view->findChild<SettingsRow*>(QStringLiteral("serverRow"))->subtitle(),
              view->viewModel()->serverLine().value_or(QString()));
    // The version is written out here, so this line has to change together with the version of the
    // application.
    EXPECT_EQ(view->findChild<TextLabel*>(QStringLiteral("versionLine"))->text(),
              QStringLiteral("Quillbox 1.1.1"));

    // Templates open through the link; an empty link does nothing.
    click(view->findChild<SettingsRow*>(QStringLiteral("templatesRow")));
    int templatesOpened = 0;
    ScreenLinks links;
    links.editTemplates = [&](QWidget*) { ++templatesOpened; };
    // The links are set after the view was built and already clicked once, so the row has to look
    // them up at each click and not keep those it started with.
    w.context->setLinks(links);
    click(view->findChild<SettingsRow*>(QStringLiteral("templatesRow")));
    EXPECT_EQ(templatesOpened, 1);

    auto* theme = view->findChild<SegmentedChoice*>(QStringLiteral("themeChoice"));
    click(theme->segments().at(0));
    // The first segment stands for dark. The provider's mode and the control's own selection are
    // both checked, since either could change without the other.
    ASSERT_TRUE(waitUntil([&] { return w.theme->mode() == ThemeMode::dark; }));
    EXPECT_EQ(theme->selected().toInt(), int(ThemeMode::dark));

    // Deleting takes two steps, a confirmation and then the master password. The first round
    // cancels at the confirmation, and the session must stay unlocked.
    click(view->findChild<SettingsRow*>(QStringLiteral("deleteAllRow")));
    ConfirmDialog* confirm = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (confirm = w.window->findChild<ConfirmDialog*>()); }));
    click(confirm->findChild<AppButton*>(QStringLiteral("cancelButton")));
    settle(5);
    EXPECT_EQ(w.auth->state(), AuthState::unlocked);
    click(view->findChild<SettingsRow*>(QStringLiteral("deleteAllRow")));
    ASSERT_TRUE(waitUntil([&] { return (confirm = w.window->findChild<ConfirmDialog*>()); }));
    click(confirm->findChild<AppButton*>(QStringLiteral("confirmButton")));

    // Then the master password, as the command line asks for it: a wrong one deletes nothing.
    QWidget* gate = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        gate = w.window->findChild<QWidget*>(QStringLiteral("loosenDialog"));
        // Being found is not enough here: the dialog must also be visible, because a picture is
        // taken of it and then text is typed into it.
        return gate && gate->isVisible();
    }));
    savePng(w.window.get(), QStringLiteral("delete-all-password-light-1280x720"));
    auto* password = gate->findChild<QLineEdit*>(QStringLiteral("masterPasswordLineEdit"));
    ASSERT_TRUE(password);
    QTest::keyClicks(password, QStringLiteral("not the master password"));
    click(gate->findChild<AppButton*>(QStringLiteral("allowButton")));
    auto* field = gate->findChild<LabeledField*>(QStringLiteral("masterPasswordField"));
    ASSERT_TRUE(field);
    // The wrong password is reported on the field in the same dialog. Once the error is there the
    // check has ended, so the state and the one remaining entry can be read as its outcome.
    ASSERT_TRUE(waitUntil([&] { return !field->errorText().isEmpty(); }));
    EXPECT_EQ(w.auth->state(), AuthState::unlocked);
    EXPECT_EQ(w.vault->allAccounts().size(), 1u);
    // The dialog stays open after the refusal. The field is cleared so that the right password is
    // not appended to the wrong one.
    password->clear();
    QTest::keyClicks(password, OpenVaultWindow::kMaster);
    click(gate->findChild<AppButton*>(QStringLiteral("allowButton")));
    // The session ends as uninitialized and not merely locked: after the deletion there is no
    // vault left to unlock.
    ASSERT_TRUE(waitUntil([&] { return w.auth->state() == AuthState::uninitialized; }, 20000));
    // Afterwards the window says what went.
    EXPECT_TRUE(waitUntil([&] {
        // The one entry is Mail, added at the start. Only the beginning of the message is
        // compared, so what follows the count may change freely.
        return w.navigator->messageHost()->currentText().startsWith(
            QStringLiteral("All data deleted: 1 entry"));
    })) << w.navigator->messageHost()->currentText().toStdString();
}

TEST(SettingsViewTest, Screenshots) {
    QUILLBOX_REQUIRE_SERVER();
    for (Brightness brightness : {Brightness::light, Brightness::dark})
        for (QSize size : {QSize(400, 800), QSize(1280, 720)}) {
            // A new window for each of the four pictures. The entries give the screen something to
            // count: two items, one with 2FA, in two folders.
            OpenVaultWindow w(size, brightness);
            w.add(QStringLiteral("GitHub"), QStringLiteral("Work"),
                  QStringLiteral("JBSWY3DPEHPK3PXP"));
            w.add(QStringLiteral("Bank"), QStringLiteral("Money"));
            ASSERT_TRUE(runTask(w.vault->confirmMasterPassword(OpenVaultWindow::kMaster)).get());
            runTask(w.vault->setFolderRule(QStringLiteral("Money"), OpenRule::week)).get();
            auto* view = new SettingsView(*w.auth, w.vault.get(), w.theme.get());
            w.show(view);
            settle(5);
            // Brightness and size are part of the name, so no picture overwrites another.
            savePng(w.window.get(), QStringLiteral("settings-%1-%2x%3")
                                        .arg(brightnessName(brightness))
                                        .arg(size.width())
                                        .arg(size.height()));
        }
}

} // namespace
} // namespace quillbox
