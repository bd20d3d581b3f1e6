// The entry detail (pane and page), its backup-code and security-question editors and the
// sign-in guide, on an unlocked vault of the private MariaDB, offscreen.
#include "ui_test_support.h"

#include "models/errors.h"
#include "providers/auth_provider.h"
#include "providers/vault_provider.h"
#include "support/fake_server_config_store.h"
#include "support/run_task.h"
#include "support/test_database.h"
#include "support/unlocked_service.h"
#include "ui/app/app_context.h"
#include "ui/app/app_shell.h"
#include "ui/app/program_screens.h"
#include "ui/core/navigation/message_host.h"
#include "ui/core/navigation/navigator.h"
#include "ui/core/widgets/app_button.h"
#include "ui/core/widgets/containers.h"
#include "ui/core/widgets/editor_frame.h"
#include "ui/core/widgets/labeled_field.h"
#include "ui/core/widgets/text_label.h"
#include "ui/features/account/view_models/account_detail_view_model.h"
#include "ui/features/account/view_models/backup_codes_view_model.h"
#include "ui/features/account/view_models/security_questions_view_model.h"
#include "ui/features/account/views/account_detail_view.h"
#include "ui/features/account/views/backup_codes_view.h"
#include "ui/features/account/views/detail_section.h"
#include "ui/features/account/views/login_guide_view.h"
#include "ui/features/account/views/password_history_section.h"
#include "ui/features/account/views/security_questions_view.h"

#include "ui/core/secret_clipboard.h"
#include "ui/core/widgets/app_icon_button.h"

#include <QAction>
#include <QClipboard>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace quillbox {
namespace {

using namespace quillbox::test;

// An unlocked vault with its state loaded, as the app holds it while open.
class DetailTest : public ::testing::Test {
protected:
    // Without a server the macro returns from here and the test body is not run, so the pointers
    // below stay null.
    void SetUp() override {
        QUILLBOX_REQUIRE_SERVER();
        unlocked = std::make_unique<UnlockedService>();
        vault = std::make_unique<VaultProvider>(unlocked->service());
        // get() raises the task's error again, so a failed load stops the test here instead of
        // leaving an empty vault to puzzle over.
        runTask(vault->loadAccounts()).get();
    }
    // The order matters: the widgets in the window use the vault, and the vault uses the service
    // inside `unlocked`, which goes last with the fixture. After a skipped set-up the pointers are
    // null and the resets do nothing.
    void TearDown() override {
        window.reset();
        vault.reset();
    }

    QString add(NewAccount fields) {
        return runTask(vault->addAccount(std::move(fields))).get().id();
    }
    // Changes fields through the editors' save path.
    void edit(const QString& id, const std::function<void(AccountFields&)>& change) {
        // A copy of the entry as it was before the change, since saveEdits() takes both the edited
        // and the opened state. The id must be in the loaded vault, as the pointer is followed
        // unchecked.
        const Account opened = *vault->getAccount(id);
        AccountFields f = opened.fields();
        change(f);
        runTask(vault->saveEdits(Account(f), opened)).get();
    }
    // An entry with every section: code, credentials, expiry, questions, codes, notes, guide.
    QString fullEntry() {
        NewAccount fields;
        fields.name = QStringLiteral("GitHub");
        fields.category = QStringLiteral("Work");
        fields.username = QStringLiteral("octo-owner");
        fields.password = QStringLiteral("s3cret-Pass!");
        fields.website = QStringLiteral("https://github.com/login");
        fields.totpSecret = QStringLiteral("JBFHX9CSUMMI2IFV");
        fields.notes = QStringLiteral("Recovery e-mail is the old one.\nKeep the hardware key.");
        ItemMeta meta;
        // EverySectionShowsAndAnswersStartHidden looks for this date at the start of the expiry
        // text.
        meta.expires = QStringLiteral("2031-04-30");
        meta.ask = true;
        fields.meta = meta;
        const QString id = add(fields);
        // The e-mail address, questions and codes are added in a second step, through the same
        // save path the editors use.
        edit(id, [](AccountFields& f) {
            f.email = QStringLiteral("octo@example.org");
            // The space after "Rex" is deliberate data: the answer has four characters, while its
            // hidden form is expected to show sixteen dots whatever the length.
            f.securityQuestions = {{QStringLiteral("First pet?"), QStringLiteral("Rex ")},
                                   {QStringLiteral("Town of birth?"), QStringLiteral("Ulm")}};
            RecoveryCodes codes;
            codes.site = QStringLiteral("github.com");
            codes.saved = QStringLiteral("2026-01-02");
            codes =
                codes.withAdded({"a1b2-c3d4", "e5f6-a7b8", "c9d0-e1f2", "b3c4-d5e6", "f7a8-b9c0"});
            // One of the five codes is used, so four are left; the tests of the count start from
            // that 4.
            codes = codes.withUsed(QStringLiteral("e5f6-a7b8"), true);
            f.recoveryCodes = codes;
        });
        // The guide is saved by a call of its own because it is kept in the login_guides table,
        // apart from the entry's fields, and it needs the entry's id.
        runTask(vault->saveLoginGuide(
                    id, QStringLiteral("1. Open github.com/login\n2. Accept the cookie banner\n"
                                       "3. Fill in the user name and password, then the 2FA code")))
            .get();
        return id;
    }

    // A window with the vault's context and a navigator holding `home`.
    QWidget* open(QWidget* home, QSize size = QSize(400, 800), Brightness b = Brightness::light) {
        // A second call replaces the window of the first. `context`, `selection` and `navigator`
        // are then set anew, so pointers a test took from the earlier window must not be used any
        // more.
        window = themedWindow(b, size);
        context = new AppContext(window.get(), nullptr, nullptr);
        context->setVault(vault.get());
        selection = new VaultSelection(window.get());
        context->setSelection(selection);
        ScreenLinks links = programScreenLinks();
        // The two links are replaced by recorders, so a test can see which entry or folder was
        // asked for without an editor opening. A rule opened for "Work" without an entry to admit
        // is noted as "Work/".
        links.editEntry = [this](QWidget*, const QString& id) { edited << id; };
        links.folderRule = [this](QWidget*, const QString& folder, std::optional<QString> admit) {
            ruleOpened << folder + QLatin1Char('/') + admit.value_or(QString());
        };
        context->setLinks(links);
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        navigator = new Navigator(home);
        layout->addWidget(navigator);
        window->show();
        settle();
        return home;
    }
    AccountDetailView* page(const QString& id, QSize size = QSize(400, 800),
                            Brightness b = Brightness::light) {
        // The launcher notes the address and reports success, so no test starts a browser on the
        // desktop.
        auto* view = new AccountDetailView(*vault, id, false, [this](const QUrl& url) {
            launched << url;
            return true;
        });
        open(view, size, b);
        // The guide is loaded after the view is made. Waiting until it is no longer loading,
        // whether it was found or not, keeps the sections from changing under the test's checks.
        waitUntil([&] { return view->viewModel()->guideStatus() != GuideStatus::loading; });
        settle();
        return view;
    }
    // Searches all descendants and gives the first match, or null when there is none of that name
    // and type.
    template <typename T = QWidget> T* find(QWidget* in, const QString& name) {
        return in->findChild<T*>(name);
    }
    // A widget that does not exist counts as not shown, so a false result does not tell a hidden
    // section from an absent one.
    bool shown(QWidget* in, const QString& name) {
        QWidget* w = find(in, name);
        return w && w->isVisibleTo(window.get());
    }
    QString message() const { return navigator->messageHost()->currentText(); }
    // The three columns as texts, read past the vault straight from the table, for comparing the
    // row before and after a save. The set is empty when the entry has no guide; equal texts count
    // once and the column order is not kept.
    QSet<QString> guideRow(const QString& id) {
        const db::Result row = unlocked->database().exec(
            "SELECT guide, previous, updated_at FROM login_guides WHERE account_id = ?", {id});
        QSet<QString> parts;
        if (!row.isEmpty())
            for (int c = 0; c < 3; ++c)
                parts << row.value(0, c).toString();
        return parts;
    }

    // Declared first so that it is destroyed last: the vault below works on its service.
    std::unique_ptr<UnlockedService> unlocked;
    std::unique_ptr<VaultProvider> vault;
    std::unique_ptr<QWidget> window;
    // Plain pointers into the current window, null until open() or the test itself sets them. The
    // fixture does not delete them.
    AppContext* context = nullptr;
    VaultSelection* selection = nullptr;
    Navigator* navigator = nullptr;
    QList<QUrl> launched;
    QStringList edited;
    QStringList ruleOpened;
};

// ---- the detail's view model ------------------------------------------------------------

TEST_F(DetailTest, EmailEqualToTheUserNameExceptCaseAndSpacesIsNotShown) {
    // The first case differs in case and in the spaces around it and still counts as the same
    // address. In the last there is no user name to compare with, so the e-mail address shows and
    // is enough to make credentials.
    struct Case {
        const char* username;
        const char* email;
        bool shown;
    } cases[] = {{"alice@example.org", " Alice@Example.ORG  ", false},
                 {"alice@example.org", "alice@example.org", false},
                 {"alice", "alice@example.org", true},
                 {"", "bob@example.org", true}};
    for (const Case& c : cases) {
        NewAccount fields;
        fields.name = QStringLiteral("Mail");
        fields.username = QString::fromUtf8(c.username);
        const QString id = add(fields);
        edit(id, [&](AccountFields& f) { f.email = QString::fromUtf8(c.email); });
        AccountDetailViewModel model(*vault, id);
        EXPECT_EQ(model.email().has_value(), c.shown) << c.username << " / " << c.email;
        EXPECT_TRUE(model.hasCredentials());
    }
}

// Only http(s) addresses are ever handed to the launcher; other schemes show as plain text.
TEST_F(DetailTest, WebsitesOtherThanWebAddressesAreNeverOpened) {
    // The third address tries capitals and surrounding spaces, which must not get a scheme past
    // the check.
    for (const char* text : {"javascript:alert(1)", "file:///etc/passwd", " JAVASCRIPT:x "}) {
        NewAccount fields;
        fields.name = QStringLiteral("Odd");
        fields.website = QString::fromUtf8(text);
        const QString id = add(fields);
        int calls = 0;
        // The comma counts the call and then returns true, so a launcher reached by mistake would
        // look like a success; the count of 0 is what proves it was not reached.
        AccountDetailViewModel model(*vault, id, [&](const QUrl&) { return ++calls, true; });
        EXPECT_FALSE(model.websiteUri()) << text;
        // The label is the text as typed, less the spaces around it: " JAVASCRIPT:x " reads
        // "JAVASCRIPT:x".
        EXPECT_EQ(model.websiteLabel(), QString::fromUtf8(text).trimmed());
        EXPECT_FALSE(model.openWebsite().has_value());
        EXPECT_EQ(calls, 0) << text;
    }
    // The static launch() must refuse these schemes by itself, also when no view model has looked
    // at the address first.
    EXPECT_FALSE(AccountDetailViewModel::launch(QUrl(QStringLiteral("javascript:alert(1)"))));
    EXPECT_FALSE(AccountDetailViewModel::launch(QUrl(QStringLiteral("file:///etc/passwd"))));
}

TEST_F(DetailTest, SavingAnUnchangedGuideDoesNotWrite) {
    const QString id = add({.name = QStringLiteral("Bank")});
    runTask(vault->saveLoginGuide(id, QStringLiteral("Use the green button."))).get();
    // Plants values a real save would not write, so that any write shows up as a difference. No
    // WHERE is needed: this test's database is new and holds one guide.
    unlocked->database().exec(
        "UPDATE login_guides SET previous = 'agent', updated_at = '2020-01-01 00:00:00'");
    AccountDetailViewModel model(*vault, id);
    // The guide is loaded in the background once the model exists; before it is ready there is no
    // text to compare a save with.
    ASSERT_TRUE(waitUntil([&] { return model.guideStatus() == GuideStatus::ready; }));
    EXPECT_EQ(model.guide(), QString("Use the green button."));
    const QSet<QString> before = guideRow(id);
    // Differs from the stored text by outer spaces and a line end alone. These are trimmed before
    // the comparison, so the save succeeds without touching the row.
    ASSERT_TRUE(runTask(model.saveGuide(QStringLiteral("  Use the green button.\n"))).ok());
    EXPECT_EQ(guideRow(id), before) << "nothing written";

    // A guide of blanks is a removal: the vault then has no guide at all, while freshGuide() gives
    // an empty text.
    ASSERT_TRUE(runTask(model.saveGuide(QStringLiteral("  "))).ok());
    EXPECT_FALSE(model.guide());
    EXPECT_EQ(runTask(vault->getLoginGuide(id)).get(), std::nullopt);
    EXPECT_EQ(runTask(model.freshGuide()).get(), QString());
}

// Another desktop deletes the entry while its detail is open: the detail says so, and no save
// brings it (or a guide of it) back.
// The entry was added by this session after its last read, so the server's mark after the
// deletion equals the one read before the add: the poll must still notice.
TEST_F(DetailTest, AnEntryDeletedElsewhereIsReportedAndNeverRecreated) {
    const QString id = fullEntry();
    AccountDetailView* view = page(id);
    // Both editors are made before the deletion, so they still hold the entry when they try to
    // save it.
    BackupCodesViewModel codes(*vault, id);
    SecurityQuestionsViewModel questions(*vault, id);
    // A second service on the same database stands for the other desktop. This vault is not told
    // of the deletion, so it still has the entry in its state until a poll finds out.
    std::unique_ptr<MySQLService> other = unlocked->another();
    runTask(other->deleteAccount(id)).get();

    // Gives the editor a real change to save. The questions below are saved unchanged and must
    // report the missing entry as well.
    codes.toggleUsed(QStringLiteral("a1b2-c3d4"));
    EXPECT_FALSE(runTask(codes.save()).get());
    EXPECT_EQ(codes.error(), QString("This account no longer exists in the vault (deleted "
                                     "elsewhere). Nothing was saved."));
    EXPECT_FALSE(runTask(questions.save()).get());
    EXPECT_TRUE(questions.error()->startsWith("This account no longer exists"));
    // The guide's save ends with an exception, where the two editors return false and keep a
    // message for the user.
    const auto saved = runTask(view->viewModel()->saveGuide(QStringLiteral("New steps")));
    EXPECT_FALSE(saved.ok());

    // The change poll brings the deletion in (one may still be running from the detail's start).
    ASSERT_TRUE(waitUntil([&] {
        // Asked again on each round until the entry is gone from the vault's state; get() makes a
        // failed poll fail the test instead of being waited out.
        runTask(vault->refreshIfChanged()).get();
        return !vault->getAccount(id);
    }));
    settle();
    EXPECT_TRUE(shown(view, "goneState"));
    EXPECT_FALSE(shown(view, "credentialsSlot"));
    EXPECT_FALSE(find(view, "moreButton")) << "no actions for a gone entry";
    // Counted in the tables themselves, since the vault's state alone would not show a row that
    // one of the refused saves had written.
    EXPECT_EQ(unlocked->database().exec("SELECT COUNT(*) FROM accounts").value(0, 0).toInt(), 0);
    EXPECT_EQ(unlocked->database().exec("SELECT COUNT(*) FROM login_guides").value(0, 0).toInt(),
              0);
}

// ---- backup codes -----------------------------------------------------------------------

TEST_F(DetailTest, PastedBackupCodesSkipBlanksRepeatsAndLineEnds) {
    const QString id = add({.name = QStringLiteral("Mail")});
    BackupCodesViewModel model(*vault, id);
    ASSERT_TRUE(model.codes());
    EXPECT_TRUE(model.codes()->codes.isEmpty()) << "an entry without codes opens with codes on";
    // Five lines, two codes: the second and the last are blank, and "1111 2222" is the first code
    // again with a space for the dash. The carriage returns must not end up in a code.
    model.setPaste(QStringLiteral("1111-2222\r\n\r\n3333-4444\r\n1111 2222\r\n  \r\n"));
    EXPECT_EQ(model.addPasted(), 2);
    EXPECT_TRUE(model.paste().isEmpty());
    EXPECT_FALSE(model.pasteNote());
    // Both codes are known by now, so nothing is added and a note says so; after the successful
    // paste above there was none.
    model.setPaste(QStringLiteral("1111-2222\n3333-4444"));
    EXPECT_EQ(model.addPasted(), 0);
    EXPECT_EQ(model.pasteNote(), QString("No new codes found"));

    QString many;
    // The numbers run from 100000 to 104999, so no code repeats another or the two already there:
    // 2 + 5000 = 5002.
    for (int i = 0; i < 5000; ++i)
        many += QStringLiteral("code-%1\r\n").arg(100000 + i);
    model.setPaste(many);
    EXPECT_EQ(model.addPasted(), 5000);
    // The codes are parsed, but the stored column cannot hold 5,000: the save fails with its
    // error, the edits stay for another try and the stored entry keeps no codes.
    EXPECT_FALSE(runTask(model.save()).get());
    EXPECT_TRUE(model.error()->startsWith("Could not save: ")) << model.error()->toStdString();
    EXPECT_EQ(model.codes()->codes.size(), 5002);
    EXPECT_FALSE(runTask(vault->fetchAccount(id)).get()->recoveryCodes());
    // Takes the large batch out again in the same editor, leaving the first two codes. That the
    // next save works shows the failed one did not spoil the editor.
    for (int i = 0; i < 5000; ++i)
        model.remove(QStringLiteral("code-%1").arg(100000 + i));
    // addPasted() is not called here: save() has to take in what is still in the field, which
    // makes 2 + 1 = 3 stored codes.
    model.setPaste(QStringLiteral("last-code"));
    ASSERT_TRUE(runTask(model.save()).get()) << "codes left in the field are added first";
    EXPECT_EQ(runTask(vault->fetchAccount(id)).get()->recoveryCodes()->codes.size(), 3);
}

// A code marked used in the editor lowers the detail's count, and stays used when the entry
// is read again from the database.
TEST_F(DetailTest, MarkingABackupCodeUsedLowersTheCountAndSurvivesAReload) {
    const QString id = fullEntry();
    AccountDetailView* view = page(id);
    AccountDetailViewModel* detail = view->viewModel();
    EXPECT_EQ(detail->backupCodesLeft(), 4);
    auto* section = find<DetailSection>(view, "backupCodesSection");
    ASSERT_TRUE(section);
    EXPECT_EQ(section->status(), QString("4 left"));

    // The editor is a model of its own on the same vault. The detail is not told directly; it must
    // follow the change through the vault they share.
    BackupCodesViewModel editor(*vault, id);
    editor.toggleUsed(QStringLiteral("a1b2-c3d4"));
    ASSERT_TRUE(runTask(editor.save()).get());
    settle();
    EXPECT_EQ(detail->backupCodesLeft(), 3);
    // Looked up again, because the pointer from before the save need not be valid once the view
    // has followed the change.
    section = find<DetailSection>(view, "backupCodesSection");
    EXPECT_EQ(section->status(), QString("3 left"));
    // There is a tile for each code still left: five codes, two of them used, three tiles.
    EXPECT_EQ(view->findChildren<BackupCodeTile*>().size(), 3);

    // A new provider starts without any state, so what it shows was read from the database and not
    // kept in memory by the first one.
    VaultProvider reloaded(unlocked->service());
    runTask(reloaded.loadAccounts()).get();
    const RecoveryCodes stored = *reloaded.getAccount(id)->recoveryCodes();
    EXPECT_EQ(stored.remaining(), 3);
    EXPECT_TRUE(stored.codes[0].used);
    EXPECT_TRUE(stored.codes[0].usedAtTime());

    // Marked back, it loses its used time.
    editor.toggleUsed(QStringLiteral("a1b2-c3d4"));
    EXPECT_FALSE(editor.codes()->codes[0].usedAt);
}

TEST_F(DetailTest, TurningBackupCodesOffAsksOnlyWhenThereAreCodes) {
    const QString id = fullEntry();
    // An empty page will do as the home: the editor is opened over it, from the first route's
    // widget.
    open(new QWidget(), QSize(1280, 720));
    Route* route = showBackupCodesEditor(navigator->firstRoute()->widget(), id);
    ASSERT_TRUE(route);
    settle();
    auto* body = find<BackupCodesEditor>(route->widget(), "backupCodesEditor");
    ASSERT_TRUE(body);
    click(find(body, "turnOffButton"));
    settle();
    // The home page, the editor and now the question on top of it.
    ASSERT_EQ(navigator->routes().size(), 3) << "asks first";
    auto* confirm = navigator->topRoute()->widget();
    EXPECT_TRUE(confirm->findChild<TextLabel*>() != nullptr);
    bool asked = false;
    // The text names all 5 codes, the used one included, since turning the codes off removes used
    // ones too.
    for (TextLabel* label : confirm->findChildren<TextLabel*>())
        asked |= label->text() ==
                 QStringLiteral("This removes all 5 backup codes from this account when you "
                                "save. Keep them somewhere else if you may still need them.");
    EXPECT_TRUE(asked);
    // Closes the question with true, the answer of its confirming button. The editor goes on from
    // there on the event loop, hence the wait that follows.
    navigator->closeIfTop(navigator->topRoute(), true);
    ASSERT_TRUE(waitUntil([&] { return !body->viewModel()->codes(); }));
    // Turning off changes the editor first; the stored entry loses its codes with this save.
    ASSERT_TRUE(runTask(body->viewModel()->save()).get());
    settle();
    EXPECT_FALSE(vault->getAccount(id)->recoveryCodes());
}

// ---- security questions -----------------------------------------------------------------

TEST_F(DetailTest, SecurityQuestionsEditorKeepsPairsAndDropsOnlyEmptyOnes) {
    const QString id = add({.name = QStringLiteral("Bank")});
    SecurityQuestionsViewModel model(*vault, id);
    // An entry without questions opens with three blank pairs to fill in, which must not be stored
    // as they are.
    ASSERT_EQ(model.pairs().size(), 3);
    ASSERT_TRUE(runTask(model.save()).get());
    EXPECT_FALSE(vault->getAccount(id)->hasSecurityQuestions()) << "three empty pairs store none";

    SecurityQuestionsViewModel again(*vault, id);
    // One pair of each kind: a question alone with spaces around it, an answer alone, and a plain
    // question. The spaces around a question are dropped, but an answer is kept as typed, its last
    // space included.
    again.pairs()[0]->question = QStringLiteral("  Pet?  ");
    again.pairs()[1]->answer = QStringLiteral("only an answer ");
    again.pairs()[2]->question = QStringLiteral("City?");
    ASSERT_TRUE(runTask(again.save()).get());
    const QList<SecurityQuestion> stored =
        runTask(vault->fetchAccount(id)).get()->securityQuestions();
    ASSERT_EQ(stored.size(), 3) << "a question without an answer is kept";
    EXPECT_EQ(stored[0], (SecurityQuestion{"Pet?", ""}));
    EXPECT_EQ(stored[1], (SecurityQuestion{"", "only an answer "}));
}

TEST_F(DetailTest, RemovingAQuestionRetitlesTheRestAndKeepsTheirText) {
    const QString id = add({.name = QStringLiteral("Bank")});
    open(new QWidget(), QSize(1280, 720));
    Route* route = showSecurityQuestionsEditor(navigator->firstRoute()->widget(), id);
    ASSERT_TRUE(route);
    settle();
    auto* body = find<SecurityQuestionsEditor>(route->widget(), "securityQuestionsEditor");
    QList<QWidget*> sections = body->findChildren<QWidget*>("questionSection");
    ASSERT_EQ(sections.size(), 3);
    // This pointer is used again after the second section is removed. The same widget must move up
    // and take the title "Question 2"; a rebuilt one would lose the typed text and the cursor.
    auto* third = sections[2];
    QTest::keyClicks(find<LabeledField>(third, "questionField")->input(), QStringLiteral("Pet?"));
    auto* remove = find<Pressable>(sections[1], "removeQuestion");
    EXPECT_EQ(remove->spokenLabel(), QString("Remove question 2"));
    click(remove);
    settle();
    EXPECT_EQ(body->viewModel()->pairs().size(), 2);
    EXPECT_EQ(find<TextLabel>(third, "questionTitle")->text(), QString("Question 2"));
    EXPECT_EQ(find<LabeledField>(third, "questionField")->text(), QString("Pet?"));
    savePng(window.get(), QStringLiteral("questions-editor-light-1280x720"));
}

// ---- the detail as pane and page --------------------------------------------------------

TEST_F(DetailTest, EverySectionShowsAndAnswersStartHidden) {
    const QString id = fullEntry();
    AccountDetailView* view = page(id);
    // Needs the entry from fullEntry(), which has data for each of these slots.
    for (const char* slot :
         {"entryCard", "codeSlot", "credentialsSlot", "expirySlot", "askFirstSlot", "guideSlot",
          "questionsSlot", "backupCodesSlot", "notesSlot"})
        EXPECT_TRUE(shown(view, slot)) << slot;
    EXPECT_FALSE(shown(view, "appOnlySlot"));
    EXPECT_FALSE(shown(view, "goneSlot"));
    auto* password = find<FieldRow>(view, "passwordRow");
    ASSERT_TRUE(password);
    EXPECT_TRUE(password->valueHidden());
    auto* answer = find<AnswerRow>(view, "question-0");
    ASSERT_TRUE(answer);
    EXPECT_TRUE(answer->answerHidden());
    // Sixteen dots (U+2022) for the four characters of "Rex ", so the hidden form does not give
    // the length away.
    EXPECT_EQ(answer->shownAnswer(), QString(16, QChar(0x2022)));
    EXPECT_TRUE(find<TextLabel>(view, "expiryText")->text().startsWith("2031-04-30"));
    auto* expiryLabel = find<TextLabel>(view, "expiryLabel");
    ASSERT_TRUE(expiryLabel);
    // Compares the label's width with the width its text needs in its own font; a smaller one
    // would mean the text is cut.
    EXPECT_GE(expiryLabel->width(),
              expiryLabel->fontMetrics().horizontalAdvance(expiryLabel->text()))
        << "the expiry row's label is shown whole";
    EXPECT_EQ(find<TextLabel>(view, "guideText")->text().left(21),
              QString("1. Open github.com/lo"));

    // A copy notes the copy time without rebuilding the row (its shown state stays).
    password->setValueHidden(false);
    QWidget* before = password;
    runTask(view->viewModel()->copied()).get();
    settle();
    // The same pointer means the same row: noting the copy must not make the view build its
    // credentials again.
    EXPECT_EQ(find<FieldRow>(view, "passwordRow"), before);
    EXPECT_FALSE(password->valueHidden());
}

TEST_F(DetailTest, DeletingFromThePaneClearsTheSelectionAndUndoBringsTheEntryBack) {
    const QString id = fullEntry();
    // The stored form is read before the deletion and compared field for field with what Undo
    // brings back.
    const Account before = *runTask(vault->fetchAccount(id)).get(); // as stored
    // Put together by hand and not by open(), because the pane lives in the app's shell, which
    // needs the sign-in state and the program's own slots.
    window = themedWindow(Brightness::light, QSize(1280, 720));
    context = new AppContext(window.get(), nullptr, nullptr);
    context->setVault(vault.get());
    ServerSettings settings(std::make_unique<MemoryServerConfigStore>());
    SessionHooks hooks;
    AuthProvider auth(settings, hooks);
    selection = new VaultSelection(window.get());
    context->setSelection(selection);
    context->setLinks(programScreenLinks());
    auto* shell = new AppShell(auth, vault.get(), selection, programShellSlots());
    auto* layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    navigator = new Navigator(shell);
    layout->addWidget(navigator);
    window->show();
    settle(4);
    // Selecting the entry is what makes the shell build the detail in its pane.
    selection->select(id);
    settle(4);
    auto* view = shell->findChild<AccountDetailView*>();
    ASSERT_TRUE(view);
    EXPECT_TRUE(view->isEmbedded());
    view->confirmDelete();
    settle();
    // The shell and the question above it; the deletion waits for the answer given next.
    ASSERT_EQ(navigator->routes().size(), 2);
    navigator->closeIfTop(navigator->topRoute(), true);
    // The deletion runs on the event loop and clears the selection when it is through, so this is
    // the sign to wait for.
    ASSERT_TRUE(waitUntil([&] { return !selection->selectedId(); }));
    settle(4);
    EXPECT_FALSE(shell->findChild<AccountDetailView*>());
    bool empty = false;
    for (EmptyState* state : shell->findChildren<EmptyState*>())
        empty |= state->title() == QStringLiteral("Select an item");
    EXPECT_TRUE(empty);
    EXPECT_FALSE(vault->getAccount(id));

    // The delete ends with a visible message whose Undo puts the entry back as it was.
    MessageHost* host = navigator->messageHost();
    ASSERT_TRUE(waitUntil([&] { return host->currentText() == QStringLiteral("Moved to trash"); }));
    auto* undo = host->findChild<QPushButton*>(QStringLiteral("messageActionButton"));
    ASSERT_TRUE(undo);
    EXPECT_EQ(undo->text(), QStringLiteral("Undo"));
    savePng(window.get(), QStringLiteral("moved-to-trash-light-1280x720"));
    // A real click on the message's button, so the way from the button to the restored entry is
    // tested as well.
    QTest::mouseClick(undo, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return vault->getAccount(id) != nullptr; }));
    // The whole entry is compared, so a question, code or date lost on the way to the trash and
    // back would fail here.
    EXPECT_EQ(*vault->getAccount(id), before);
    EXPECT_TRUE(
        waitUntil([&] { return host->currentText().endsWith(QStringLiteral("restored")); }));
}

// The clipboard as the copy buttons see it.
class HeldClipboard : public ClipboardPort {
public:
    QString held;
    // Keeps the text in memory and takes no notice of the second argument, so the test does not
    // touch the desktop's clipboard.
    bool put(const QString& text, bool) override {
        held = text;
        return true;
    }
    QString text() const override { return held; }
    void clear() override { held.clear(); }
};

TEST_F(DetailTest, PasswordHistoryListsReplacedValuesNewestFirstHiddenUntilShown) {
    // A clock that stands still, so the time left for a copied value does not run down while the
    // test works.
    FixedClock clock(QDateTime(QDate(2026, 3, 9), QTime(14, 20), Qt::LocalTime));
    const QString id = add({.name = QStringLiteral("GitHub"),
                            .username = QStringLiteral("octo-owner"),
                            .password = QStringLiteral("first-Pass-1")});
    // Two changes replace two values, "first-Pass-1" and then "second-Pass-2". The third password
    // is the current one and does not belong in the history.
    for (const char* next : {"second-Pass-2", "third-Pass-3"})
        edit(id, [&](AccountFields& f) { f.password = QString::fromLatin1(next); });
    // The clipboard owns the port; this plain pointer is kept to look at what was copied and is
    // good as long as `clipboard` lives.
    auto* port = new HeldClipboard();
    SecretClipboard clipboard{std::unique_ptr<ClipboardPort>(port), clock};
    for (const QSize size : {QSize(400, 800), QSize(900, 700), QSize(1280, 720)})
        for (const Brightness b : {Brightness::light, Brightness::dark}) {
            SCOPED_TRACE(size.width());
            AccountDetailView* view = page(id, size, b);
            // Set on each round, since page() makes a new window with a new context that knows
            // nothing of the earlier clipboard.
            context->setClipboard(&clipboard);
            // The section appears once the history has been read, some time after the page is
            // shown.
            ASSERT_TRUE(waitUntil(
                [&] { return view->findChild<QWidget*>("passwordHistorySection") != nullptr; }));
            settle();
            const QList<ReplacedValueRow*> rows = view->findChildren<ReplacedValueRow*>();
            ASSERT_EQ(rows.size(), 2);
            EXPECT_EQ(find<DetailSection>(view, "passwordHistorySection")->title(),
                      QStringLiteral("Password history"));
            for (ReplacedValueRow* row : rows) {
                EXPECT_TRUE(row->findChild<TextLabel*>("replacedAt")
                                ->text()
                                .startsWith(QStringLiteral("Replaced ")));
                EXPECT_TRUE(row->valueHidden());
                // Each password of this test contains "Pass", so this part would give away any of
                // them in a hidden row.
                EXPECT_FALSE(row->shownText().contains(QStringLiteral("Pass")));
                // The time of the change is part of the spoken name; without it the buttons of all
                // rows would sound alike.
                EXPECT_EQ(row->eyeButton()->accessibleName(),
                          QStringLiteral("Show the password %1")
                              .arg(row->findChild<TextLabel*>("replacedAt")->text().toLower()));
            }
            savePng(window.get(), QStringLiteral("history-%1-%2x%3")
                                      .arg(brightnessName(b))
                                      .arg(size.width())
                                      .arg(size.height()));
            // The buttons are tried once, at the narrowest size in the light theme; the other
            // rounds check the rows and take their picture.
            if (size.width() != 400 || b != Brightness::light)
                continue;
            click(rows[0]->eyeButton());
            EXPECT_EQ(rows[0]->shownText(), QStringLiteral("second-Pass-2")) << "newest first";
            EXPECT_TRUE(rows[1]->valueHidden()) << "each is shown on its own";
            // Copied while the row is still hidden: a value need not be shown to be copied.
            click(rows[1]->copyButton());
            EXPECT_EQ(port->held, QStringLiteral("first-Pass-1"));
            EXPECT_TRUE(clipboard.secondsLeft().has_value()) << "a copied value is forgotten";
            click(rows[0]->eyeButton());
            EXPECT_TRUE(rows[0]->valueHidden());
        }
}

TEST_F(DetailTest, ShowingAnotherEntryStartsANewViewModelAndReloadsItsGuide) {
    const QString first = fullEntry();
    const QString second = add({.name = QStringLiteral("Mail")});
    runTask(vault->saveLoginGuide(second, QStringLiteral("Mail steps"))).get();
    window = themedWindow(Brightness::light, QSize(1280, 720));
    context = new AppContext(window.get(), nullptr, nullptr);
    context->setVault(vault.get());
    ServerSettings settings(std::make_unique<MemoryServerConfigStore>());
    SessionHooks hooks;
    AuthProvider auth(settings, hooks);
    selection = new VaultSelection(window.get());
    context->setSelection(selection);
    auto* shell = new AppShell(auth, vault.get(), selection, programShellSlots());
    auto* layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    navigator = new Navigator(shell);
    layout->addWidget(navigator);
    window->show();
    selection->select(first);
    settle(4);
    auto* view = shell->findChild<AccountDetailView*>();
    ASSERT_TRUE(view);
    // Turns null when the view model is destroyed, which is how the test sees below that it went,
    // without following a dead pointer.
    const QPointer<AccountDetailViewModel> firstModel = view->viewModel();
    ASSERT_TRUE(waitUntil([&] { return firstModel->guideStatus() == GuideStatus::ready; }));
    settle(4);
    savePng(window.get(), QStringLiteral("detail-pane-light-1280x720"));
    // The colours change in the open window, so the dark picture also shows that a detail already
    // built follows the theme.
    ThemeScope::of(window.get())->setColors(AppColors::dark());
    settle(4);
    savePng(window.get(), QStringLiteral("detail-pane-dark-1280x720"));

    selection->select(second);
    settle(4);
    EXPECT_FALSE(firstModel) << "the first view model went with its view";
    auto* next = shell->findChild<AccountDetailView*>();
    ASSERT_TRUE(next);
    EXPECT_EQ(next->viewModel()->id(), second);
    // The new view model has to load the guide of its own entry and must not show the one of the
    // first.
    ASSERT_TRUE(
        waitUntil([&] { return next->viewModel()->guide() == QStringLiteral("Mail steps"); }));
}

TEST_F(DetailTest, PageScreenshotsAndTheMoreMenu) {
    const QString id = fullEntry();
    for (Brightness b : {Brightness::light, Brightness::dark}) {
        AccountDetailView* view = page(id, QSize(400, 800), b);
        savePng(window.get(), QStringLiteral("detail-page-%1-400x800").arg(brightnessName(b)));
        // The dark round is there for its picture; the button and the menu are tried in the light
        // one.
        if (b == Brightness::dark)
            break;
        click(find(view, "editButton"));
        // The button goes through the link that open() replaced, so the recorded id shows which
        // entry would have been edited.
        EXPECT_EQ(edited, QStringList{id});
        view->showMoreMenu();
        settle();
        auto* menu = view->findChild<QMenu*>("moreMenu");
        ASSERT_TRUE(menu);
        QStringList texts;
        for (QAction* action : menu->actions())
            if (!action->isSeparator())
                texts << action->text();
        EXPECT_EQ(texts, (QStringList{"Move to folder", "Delete"}))
            << "questions and codes exist already";
        // "Delete" is written in the danger colour, "Move to folder" is not.
        const QImage shot = menu->grab().toImage();
        const auto textPixels = [&](const char* name) {
            QRect r = menu->actionGeometry(menu->findChild<QAction*>(name));
            r.setLeft(r.left() + 48); // past the icon
            // Counts the pixels near the danger colour in the row's text. The icon is left out, so
            // a red icon beside plain text would not pass.
            return pixelsNear(shot, AppColors::of(view).error, r);
        };
        // Some pixels are enough, as smoothed letters have few in the pure colour; the other row
        // must have none.
        EXPECT_GT(textPixels("deleteAction"), 10);
        EXPECT_EQ(textPixels("moveAction"), 0);
        menu->close();
    }
}

// A website the desktop can open is a link; an address it cannot open is plain text.
TEST_F(DetailTest, OnlyAWebsiteTheDesktopCanOpenIsALink) {
    const struct {
        const char* website;
        bool link;
    } cases[] = {
        {"https://example.com/login", true},
        {"example.org", true},
        {"android://com.example.app", false},
        {"javascript:alert(1)", false},
    };
    for (const auto& c : cases) {
        const QString website = QString::fromLatin1(c.website);
        const QString id = add({.name = QStringLiteral("Odd"), .website = website});
        AccountDetailView* view = page(id);
        auto* link = view->findChild<WebsiteLink*>(QStringLiteral("websiteLink"));
        auto* text = view->findChild<TextLabel*>(QStringLiteral("websiteText"));
        // Exactly one of the two widgets is expected: the link, or the plain text that takes its
        // place.
        EXPECT_EQ(link != nullptr, c.link) << c.website;
        EXPECT_EQ(text != nullptr, !c.link) << c.website;
        if (text) {
            EXPECT_EQ(text->text(), website) << c.website;
        }
    }
    // Nothing is clicked in this test, so building the page must not open an address by itself.
    EXPECT_TRUE(launched.isEmpty());
}

TEST_F(DetailTest, LongValuesWrapInThePaneAndTheirButtonsStayInPlace) {
    // 200 letters without a space offer no word to break at, so the row has to wrap inside the
    // password. The answer has a few words first and then a run of 180 letters.
    const QString longPassword = QString(200, QLatin1Char('P'));
    const QString longAnswer = QStringLiteral("The answer is ") + QString(180, QLatin1Char('w'));
    const QString id = add({.name = QStringLiteral("Long"),
                            .username = QStringLiteral("me"),
                            .password = longPassword});
    edit(id, [&](AccountFields& f) {
        f.securityQuestions = {{QStringLiteral("Long answer?"), longAnswer}};
    });
    for (const QSize size : {QSize(400, 800), QSize(900, 800), QSize(1280, 800)}) {
        for (Brightness b : {Brightness::light, Brightness::dark}) {
            SCOPED_TRACE(size.width());
            AccountDetailView* view = page(id, size, b);
            auto* password = find<FieldRow>(view, "passwordRow");
            auto* answer = find<AnswerRow>(view, "question-0");
            ASSERT_TRUE(password && answer);
            // Both values start hidden behind a short row of dots; they must be shown before their
            // real length can press on the layout.
            click(password->eyeButton());
            click(find(answer, "answerEye"));
            settle();
            ASSERT_FALSE(password->valueHidden());
            EXPECT_EQ(password->shownText(), longPassword);
            EXPECT_EQ(answer->shownAnswer(), longAnswer);
            const QRect inWindow = window->rect();
            for (QWidget* button : {static_cast<QWidget*>(password->eyeButton()),
                                    static_cast<QWidget*>(password->copyButton()),
                                    find(answer, "answerEye"), find(answer, "copyAnswer")}) {
                // The button's place is turned into the window's coordinates, since it lies
                // several widgets deep. The whole rectangle must be inside, so a half-hidden
                // button fails.
                const QRect r(button->mapTo(window.get(), QPoint(0, 0)), button->size());
                EXPECT_TRUE(inWindow.contains(r)) << button->objectName().toStdString();
            }
            // The values wrap over several lines, each shown whole.
            for (auto* value :
                 {find<TextLabel>(password, "fieldValue"), find<TextLabel>(answer, "answerText")}) {
                EXPECT_LE(value->mapTo(window.get(), QPoint(value->width(), 0)).x(),
                          window->width());
                // Each level of the layout settles in turn.
                waitUntil([&] { return value->height() >= value->heightForWidth(value->width()); },
                          2000);
                // At least two lines high, which shows that the value really wrapped; the next
                // check asks that no line of it is cut.
                EXPECT_GE(value->height(), 2 * value->fontMetrics().lineSpacing());
                EXPECT_GE(value->height(), value->heightForWidth(value->width())) << "cut mid-line";
            }
            savePng(window.get(), QStringLiteral("detail-long-values-%1-%2x%3")
                                      .arg(brightnessName(b))
                                      .arg(size.width())
                                      .arg(size.height()));
        }
    }
}

TEST_F(DetailTest, EnterInAQuestionGoesOnToItsAnswer) {
    const QString id = fullEntry();
    // These rounds take pictures of the filled editor; the keys are tried further down on an entry
    // without questions.
    for (const QSize size : {QSize(400, 800), QSize(900, 720), QSize(1280, 720)}) {
        for (Brightness b : {Brightness::light, Brightness::dark}) {
            open(new QWidget(), size, b);
            ASSERT_TRUE(showSecurityQuestionsEditor(navigator->firstRoute()->widget(), id));
            settle(4);
            savePng(window.get(), QStringLiteral("questions-editor-%1-%2x%3")
                                      .arg(brightnessName(b))
                                      .arg(size.width())
                                      .arg(size.height()));
            // Closes the window with its editor before the next one is built; the vault stays open
            // for all rounds.
            window.reset();
        }
    }
    const QString empty = add({.name = QStringLiteral("Bank")});
    open(new QWidget(), QSize(1280, 720));
    Route* route = showSecurityQuestionsEditor(navigator->firstRoute()->widget(), empty);
    ASSERT_TRUE(route);
    settle();
    // findChild() gives the first match, so these are the question and the answer of the first
    // blank pair.
    auto* question = route->widget()->findChild<LabeledField*>(QStringLiteral("questionField"));
    auto* answer = route->widget()->findChild<LabeledField*>(QStringLiteral("answerField"));
    ASSERT_TRUE(question && answer);
    question->input()->setFocus();
    QTest::keyClicks(question->input(), "First pet?");
    // Return must leave the text as it is and move the focus on; the next keys go to whichever
    // widget has the focus then.
    QTest::keyClick(question->input(), Qt::Key_Return);
    EXPECT_EQ(question->text(), QStringLiteral("First pet?")) << "no line break";
    EXPECT_EQ(QApplication::focusWidget(), answer->input());
    QTest::keyClicks(QApplication::focusWidget(), "Rex");
    EXPECT_EQ(answer->text(), QStringLiteral("Rex"));
}

// ---- the sign-in guide ------------------------------------------------------------------

TEST_F(DetailTest, GuideDialogLimitsTheTextAndSavesOnlyChanges) {
    const QString id = add({.name = QStringLiteral("Bank")});
    open(new QWidget(), QSize(1280, 720));
    // The dialog gets its text and saves it through the two functions below, so the test can count
    // the saves and keep the text in local variables, without a guide in the database.
    int saves = 0;
    QString stored = QStringLiteral("Press sign in.");
    Route* route = showLoginGuideDialog(
        navigator->firstRoute()->widget(), QStringLiteral("Bank"),
        [&]() -> QCoro::Task<std::optional<QString>> { co_return stored; },
        [&](QString text) -> QCoro::Task<> {
            ++saves;
            stored = text;
            co_return;
        });
    ASSERT_TRUE(route);
    auto* dialog = static_cast<LoginGuideDialog*>(route->widget());
    // The text is fetched by a task, so editing has to wait until the dialog has left its loading
    // state.
    ASSERT_TRUE(waitUntil([&] { return dialog->state() == LoginGuideDialog::State::viewing; }));
    dialog->edit();
    settle();
    // The stored text with spaces around it counts as unchanged: the dialog goes back to viewing
    // and the save function is not called.
    dialog->field()->textEdit()->setPlainText(QStringLiteral("  Press sign in.  "));
    dialog->save();
    settle();
    EXPECT_EQ(saves, 0);
    EXPECT_EQ(dialog->state(), LoginGuideDialog::State::viewing);

    dialog->edit();
    settle();
    dialog->field()->textEdit()->setPlainText(QString(4001, QLatin1Char('x')));
    EXPECT_EQ(dialog->field()->text().size(), 4000) << "one more than 4000 is refused";
    // At the limit, typing and pasting add nothing and take nothing away; short of it, a paste
    // puts in what fits and keeps the end of the guide.
    QPlainTextEdit* edit = dialog->field()->textEdit();
    // 3990 + 10 = 4000 characters, exactly the limit. The digits at the end would be the first to
    // go if an insertion pushed text out.
    const QString full = QString(3990, QLatin1Char('a')) + QStringLiteral("0123456789");
    edit->setPlainText(full);
    edit->setFocus();
    QTextCursor cursor = edit->textCursor();
    // The cursor stands inside the text, so what is typed or pasted would land before the digits
    // and not after them.
    cursor.setPosition(100);
    edit->setTextCursor(cursor);
    QTest::keyClicks(edit, "typed");
    EXPECT_EQ(dialog->field()->text(), full);
    QApplication::clipboard()->setText(QStringLiteral("pasted"));
    edit->paste();
    EXPECT_EQ(dialog->field()->text(), full);
    edit->setPlainText(full.mid(3)); // 3997 characters, ending "0123456789"
    cursor = edit->textCursor();
    cursor.setPosition(0);
    edit->setTextCursor(cursor);
    // 3997 characters leave room for three of the six in "pasted": "pas" goes in at the start, and
    // the ending stays.
    edit->paste();
    EXPECT_EQ(dialog->field()->text(), QStringLiteral("pas") + full.mid(3));
    EXPECT_TRUE(dialog->field()->text().endsWith(QStringLiteral("0123456789")));
    edit->setPlainText(QString(4001, QLatin1Char('x')));
    savePng(window.get(), QStringLiteral("guide-dialog-light-1280x720"));
    // This time the text differs from the stored one, so there is one save, and it receives the
    // 4000 characters the field kept of the 4001.
    dialog->save();
    ASSERT_TRUE(waitUntil([&] { return saves == 1; }));
    EXPECT_EQ(stored.size(), 4000);
    Q_UNUSED(id);
}

TEST_F(DetailTest, BackupCodesEditorScreenshot) {
    const QString id = fullEntry();
    open(new QWidget(), QSize(1280, 720));
    Route* route = showBackupCodesEditor(navigator->firstRoute()->widget(), id);
    ASSERT_TRUE(route);
    settle(4);
    savePng(window.get(), QStringLiteral("backup-codes-editor-light-1280x720"));
    // "Turn off backup codes" is written in the danger colour.
    auto* turnOff = window->findChild<AppButton*>(QStringLiteral("turnOffButton"));
    ASSERT_TRUE(turnOff);
    // The grabbed picture is measured in device pixels, so the button's size is multiplied by its
    // pixel ratio to cover all of it on a scaled screen as well.
    EXPECT_GT(pixelsNear(turnOff->grab().toImage(), AppColors::of(turnOff).error,
                         QRect(QPoint(0, 0), turnOff->size() * turnOff->devicePixelRatioF())),
              20);
}

} // namespace
} // namespace quillbox
