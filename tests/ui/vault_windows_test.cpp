// Nothing stays open over a locked vault, and no edit is lost without asking: the program's
// window driven with clicks and keys on the private MariaDB.
#include "owner_window.h"

#include "ui/app/app_context.h"
#include "ui/app/shell_navigation.h"
#include "ui/core/detached.h"
#include "ui/core/navigation/navigator.h"
#include "ui/core/widgets/editor_frame.h"
#include "ui/core/widgets/labeled_field.h"
#include "ui/features/account/view_models/account_detail_view_model.h"
#include "ui/features/account/views/backup_codes_view.h"
#include "ui/features/account/views/login_guide_view.h"
#include "ui/features/account/views/security_questions_view.h"
#include "ui/features/templates/views/template_edit_view.h"

#include <QAbstractItemView>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QPlainTextEdit>

namespace quillbox {
namespace {

using namespace quillbox::test;

// The target path is chosen but not accepted before the lock, so a file found there at the end
// could only come from an answer given after it.
TEST(VaultWindowsTest, LockingCancelsTheExportWhoseSaveDialogIsOpen) {
    QUILLBOX_REQUIRE_SERVER();
    OwnerWindow t;
    ASSERT_TRUE(t.open());
    t.add(QStringLiteral("Mail"));
    openSection(t, QStringLiteral("Settings"));
    auto* exportRow = t.shown(QStringLiteral("exportRow"));
    ASSERT_TRUE(exportRow);
    click(exportRow);
    auto* exportButton = t.shown(QStringLiteral("exportButton"));
    ASSERT_TRUE(exportButton);
    click(exportButton);
    // A QPointer, because closing may delete the dialog while the test still holds it. It then
    // turns null instead of dangling, and the checks below count null and hidden alike as closed.
    QPointer<QFileDialog> dialog = t.shown<QFileDialog>(QStringLiteral("saveFileDialog"));
    ASSERT_TRUE(dialog);
    const QString path = t.dir.filePath(QStringLiteral("export.csv"));
    // Selecting fills in the name without answering the dialog, so the export is still waiting
    // when the lock comes.
    dialog->selectFile(path);

    click(t.shown(QStringLiteral("lockButton")));
    ASSERT_TRUE(t.waitFor(QStringLiteral("lock")));
    EXPECT_TRUE(waitUntil([&] { return !dialog || !dialog->isVisible(); }))
        << "the save dialog closes with the vault";
    // QFileDialog makes accept() protected, while QDialog has it public. The cast gets past that,
    // and as the call is virtual, the file dialog's own accept() still runs.
    if (dialog) // an answer that comes after the lock is no answer
        static_cast<QDialog*>(dialog.data())->accept();
    // A check for absence made at once would pass even with a write still on its way, so the late
    // answer gets time to take effect first.
    settle(10);
    EXPECT_FALSE(QFile::exists(path)) << "nothing of the locked vault is written";
    EXPECT_TRUE(waitUntil([&] { return !t.app->vault(); }));
}

TEST(VaultWindowsTest, LockingByHandAsksBeforeItDropsAnEditorsChanges) {
    QUILLBOX_REQUIRE_SERVER();
    OwnerWindow t;
    ASSERT_TRUE(t.open());
    t.add(QStringLiteral("Mail"));
    clickRow(t, QStringLiteral("Mail"));
    auto* edit = t.shown(QStringLiteral("editButton"));
    ASSERT_TRUE(edit);
    click(edit);
    auto* editor = t.shown<EditorFrame>(QStringLiteral("editorFrame"));
    ASSERT_TRUE(editor);
    auto* field = t.shown<LabeledField>(QStringLiteral("nameField"));
    ASSERT_TRUE(field);
    QTest::keyClicks(field->input(), QStringLiteral(" at home"));
    // The rest depends on this: without a change the lock does not ask, and there would be no
    // cancelButton to find.
    ASSERT_TRUE(editor->hasUnsavedChanges());

    // The owner is asked, and may go back to the editor.
    click(t.shown(QStringLiteral("lockButton")));
    auto* keep = t.shown(QStringLiteral("cancelButton"));
    ASSERT_TRUE(keep);
    ASSERT_TRUE(t.shown(QStringLiteral("confirmDialog")));
    click(keep);
    settle();
    EXPECT_EQ(t.key(), QStringLiteral("shell"));
    // Looked up afresh, which also shows that the field is visible again once the question is
    // gone.
    field = t.shown<LabeledField>(QStringLiteral("nameField"));
    ASSERT_TRUE(field);
    EXPECT_EQ(field->text(), QStringLiteral("Mail at home"));

    // Or lock and lose them: the editor goes with the vault.
    const QPointer<EditorFrame> gone(editor);
    click(t.shown(QStringLiteral("lockButton")));
    auto* lock = t.shown(QStringLiteral("confirmButton"));
    ASSERT_TRUE(lock);
    click(lock);
    ASSERT_TRUE(t.waitFor(QStringLiteral("lock")));
    // The guarded pointer turns null when the editor is destroyed, so an editor that is merely
    // hidden would fail here.
    EXPECT_TRUE(waitUntil([&] { return !gone; })) << "no editor behind the lock screen";
    // One route is the bare base of the navigator; an editor left on the stack would make it two.
    EXPECT_EQ(t.app->navigator()->routes().size(), 1);
}

// The counterpart of the test above: nothing is typed and no question is answered, so a dialog
// that asked anyway would hold up the lock and fail the wait.
TEST(VaultWindowsTest, LockingByHandWithoutChangesClosesTheEditorAtOnce) {
    QUILLBOX_REQUIRE_SERVER();
    OwnerWindow t;
    ASSERT_TRUE(t.open());
    t.add(QStringLiteral("Mail"));
    clickRow(t, QStringLiteral("Mail"));
    click(t.shown(QStringLiteral("editButton")));
    const QPointer<EditorFrame> editor = t.shown<EditorFrame>(QStringLiteral("editorFrame"));
    ASSERT_TRUE(editor);
    click(t.shown(QStringLiteral("lockButton")));
    ASSERT_TRUE(t.waitFor(QStringLiteral("lock")));
    EXPECT_TRUE(waitUntil([&] { return !editor; }));
}

// Each editor guards what was typed: Escape asks "Discard changes?"; keeping goes back to the
// editor with the text in place, discarding closes it.
TEST(VaultWindowsTest, EveryEditorAsksBeforeEscapeThrowsAwayWhatWasTyped) {
    QUILLBOX_REQUIRE_SERVER();
    using Opener = std::function<void(QWidget * screen, const Account& entry)>;
    const struct {
        const char* editor;
        const char* field;
        Opener open;
    } cases[] = {
        {"backup codes", "pasteField",
         [](QWidget* screen, const Account& entry) { showBackupCodesEditor(screen, entry.id()); }},
        {"security questions", "questionField",
         [](QWidget* screen, const Account& entry) {
             showSecurityQuestionsEditor(screen, entry.id());
         }},
        {"template", "nameField",
         [](QWidget* screen, const Account&) {
             // Run detached so that the test can go on typing while the editor's task is pending.
             // The widget is passed as a parameter, not captured: a coroutine's frame copies its
             // parameters, while captures die with the temporary lambda.
             runDetached(
                 screen,
                 [](QWidget* at) -> QCoro::Task<> {
                     co_await TemplateEditView::show(at, std::nullopt);
                 }(screen),
                 QStringLiteral("open the template"));
         }},
        {"sign-in guide", "guideField",
         [](QWidget* screen, const Account& entry) {
             AppContext* app = AppContext::of(screen);
             // The vault is dereferenced here, so this opener needs an unlocked window.
             auto* model = new AccountDetailViewModel(*app->vault(), entry.id(), {}, screen);
             runDetached(screen, showLoginGuideEditor(screen, model),
                         QStringLiteral("open the guide"));
         }},
    };
    // One window serves all the cases. Each must end with its editor destroyed, or the next lookup
    // of "editorFrame" could find the old one.
    OwnerWindow t;
    ASSERT_TRUE(t.open());
    const Account entry = t.add(QStringLiteral("Mail"));
    QWidget* screen = t.app->gate()->screen();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.editor);
        c.open(screen, entry);
        const QPointer<EditorFrame> editor = t.shown<EditorFrame>(QStringLiteral("editorFrame"));
        ASSERT_TRUE(editor);
        auto* field = t.shown<LabeledField>(QString::fromLatin1(c.field));
        ASSERT_TRUE(field);
        field->input()->setFocus();
        QTest::keyClicks(field->input(), QStringLiteral("typed by hand"));
        // Escape goes to whatever has the focus, as a real key press would, not straight to the
        // editor.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        auto* keep = t.shown(QStringLiteral("cancelButton"));
        ASSERT_TRUE(keep) << "Escape asks first";
        EXPECT_TRUE(t.shown(QStringLiteral("confirmDialog")));
        click(keep);
        settle();
        // Must stop the test on failure: field is a plain pointer into the editor and would dangle
        // if the editor were gone.
        ASSERT_TRUE(editor) << "keeping leaves the editor open";
        EXPECT_TRUE(field->text().contains(QStringLiteral("typed by hand")));
        // The focus has to return into the editor, or the second Escape below would land
        // elsewhere.
        EXPECT_TRUE(field->input()->hasFocus() ||
                    editor->isAncestorOf(QApplication::focusWidget()));

        // The text is still unsaved after keeping, so Escape must ask a second time; now the other
        // answer is given.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        auto* discard = t.shown(QStringLiteral("confirmButton"));
        ASSERT_TRUE(discard);
        click(discard);
        EXPECT_TRUE(waitUntil([&] { return !editor; })) << "discarding closes the editor";
        EXPECT_EQ(t.app->navigator()->routes().size(), 1);
    }
}

// The window's keys: Ctrl+Q asks the program to end, Ctrl+L locks (named in the button's tip).
TEST(VaultWindowsTest, CtrlLLocksAndCtrlQQuits) {
    QUILLBOX_REQUIRE_SERVER();
    OwnerWindow t;
    ASSERT_TRUE(t.open());
    t.app->activateWindow();
    // Qt matches window shortcuts against the active window, so keys sent earlier could be lost.
    ASSERT_TRUE(QTest::qWaitForWindowActive(t.app.get()));
    auto* lockButton = t.shown(QStringLiteral("lockButton"));
    ASSERT_TRUE(lockButton);
    EXPECT_EQ(lockButton->toolTip(), QStringLiteral("Lock (Ctrl+L)"));
    EXPECT_EQ(lockButton->accessibleName(), QStringLiteral("Lock"));

    // Quitting comes first because it is just a signal, counted here; the window lives on for the
    // Ctrl+L check.
    QSignalSpy quit(t.app.get(), &QuillboxApp::quitRequested);
    // keyClick needs a widget, so the window itself stands in when nothing has the focus.
    QWidget* focused = QApplication::focusWidget() ? QApplication::focusWidget() : t.app.get();
    QTest::keyClick(focused, Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(quit.size(), 1);

    // Asked again, since handling the first key may have moved the focus.
    focused = QApplication::focusWidget() ? QApplication::focusWidget() : t.app.get();
    QTest::keyClick(focused, Qt::Key_L, Qt::ControlModifier);
    EXPECT_TRUE(t.waitFor(QStringLiteral("lock")));
}

} // namespace
} // namespace quillbox
