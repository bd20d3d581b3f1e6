// The screens before the vault opens, driven with keys and clicks offscreen; the server
// screen talks to the private MariaDB.
#include "fake_auth_session.h"
#include "ui_test_support.h"

#include "providers/auth_provider.h"
#include "support/fake_server_config_store.h"
#include "support/run_task.h"
#include "support/test_database.h"
#include "ui/app/app_context.h"
#include "ui/core/navigation/message_host.h"
#include "ui/core/navigation/navigator.h"
#include "ui/core/widgets/app_button.h"
#include "ui/core/widgets/containers.h"
#include "ui/core/widgets/labeled_field.h"
#include "ui/features/auth/views/lock_view.h"
#include "ui/features/auth/views/password_box.h"
#include "ui/features/auth/views/server_connect_view.h"
#include "ui/features/auth/views/setup_view.h"
#include "ui/features/auth/views/strength_meter.h"

#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace quillbox {
namespace {

using namespace quillbox::test;

// A window with a navigator (so messages and dialogs have a host) holding one screen.
class ScreenTest : public ::testing::Test {
protected:
    // The screen becomes the navigator's content, and the layout gives the navigator to the
    // window. Calling this again assigns a new window, which destroys the one before it together
    // with its navigator, so pointers from an earlier call must not be used afterwards.
    template <typename W> W* open(W* screen, QSize size = QSize(400, 800)) {
        window = themedWindow(Brightness::light, size);
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        navigator = new Navigator(screen);
        layout->addWidget(navigator);
        window->show();
        settle();
        return screen;
    }
    // Looks a widget up by both type and object name, so the right name on another type counts as
    // missing. A missing child records a failure and still returns null, because an ASSERT cannot
    // leave a function that returns a value; a caller that dereferences the result at once relies
    // on the name being there.
    template <typename T = QWidget> T* child(QWidget* in, const char* name) {
        T* found = in->findChild<T*>(QString::fromLatin1(name));
        EXPECT_TRUE(found) << name;
        return found;
    }
    static QLineEdit* input(LabeledField* field) { return field->lineEdit(); }
    // Reads the bar of the current navigator, so open() must have run first.
    QString messageShown() const { return navigator->messageHost()->currentText(); }

    std::unique_ptr<QWidget> window;
    // Borrowed: the window owns it through its layout, and each open() replaces it.
    Navigator* navigator = nullptr;
};

// ---- lock -------------------------------------------------------------------------------

TEST_F(ScreenTest, LockOpensOnTheRightPasswordWithoutEnter) {
    FakeAuthSession session;
    auto* lock = open(new LockView(session));
    auto* field = child<QLineEdit>(lock, "masterPasswordLineEdit");
    EXPECT_TRUE(waitUntil([&] { return field->hasFocus(); })) << "focused after the first frame";
    // No Return follows: typing the last character of the right password has to be enough to
    // unlock.
    QTest::keyClicks(field, session.masterPassword);
    // The unlock finishes on the event loop, so the result is polled rather than read straight
    // after the keys.
    EXPECT_TRUE(waitUntil([&] { return !session.unlocked.isEmpty(); }));
    EXPECT_EQ(session.unlocked.last(), session.masterPassword);
    // A successful unlock must not leave the "can't reach" notice showing.
    EXPECT_FALSE(lock->notice()->isVisibleTo(lock));
}

TEST_F(ScreenTest, LockShakesEmptiesAndAnnouncesAWrongPassword) {
    FakeAuthSession session;
    auto* lock = open(new LockView(session));
    // Set up before any key is sent, so that the announcement falls within the log's lifetime.
    AnnouncementLog log(lock);
    auto* field = child<QLineEdit>(lock, "masterPasswordLineEdit");
    QTest::keyClicks(field, QStringLiteral("wrong one"));
    // A wrong password does not submit itself, so here Return asks for the check.
    QTest::keyClick(field, Qt::Key_Return);
    // An ASSERT, because the checks below describe the state after the failure was handled and
    // mean nothing before it.
    ASSERT_TRUE(waitUntil([&] { return lock->viewModel()->failedAttempts() == 1; }));
    EXPECT_TRUE(field->text().isEmpty());
    EXPECT_TRUE(field->hasFocus());
    // One failed attempt gives exactly one shake; a second trigger would mean the failure was
    // handled twice.
    EXPECT_EQ(lock->shake()->trigger(), 1);
    EXPECT_TRUE(log.contains(QStringLiteral("Wrong password")));
    EXPECT_EQ(field->echoMode(), QLineEdit::Password) << "the password starts hidden";
}

TEST_F(ScreenTest, LockShowsTheNoticeWhenTheVaultCannotBeReached) {
    FakeAuthSession session;
    // The session fails with a connection error instead of rejecting the password, and the view
    // has to tell the two apart.
    session.unlockError = QStringLiteral("Failed to connect to the database");
    auto* lock = open(new LockView(session));
    AnnouncementLog log(lock);
    auto* field = child<QLineEdit>(lock, "masterPasswordLineEdit");
    QTest::keyClicks(field, QStringLiteral("anything"));
    QTest::keyClick(field, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return lock->notice()->isVisibleTo(lock); }));
    // The owner is told this sentence, not the session's own error text.
    EXPECT_TRUE(log.contains(QStringLiteral("Can't reach your vault right now.")));
    EXPECT_TRUE(child(lock, "serverSettingsButton"));
    // An unreachable vault is not a wrong guess, so the count of failed attempts stays at 0.
    EXPECT_EQ(lock->viewModel()->failedAttempts(), 0);

    FakeAuthSession failedCheck; // the start-up check already failed
    failedCheck.checkVaultFailed = true;
    // This replaces the first window, so `lock` and `field` are gone from here on. The notice has
    // to show with no key pressed.
    auto* second = open(new LockView(failedCheck));
    EXPECT_TRUE(second->notice()->isVisibleTo(second));
}

TEST_F(ScreenTest, LockSaysWhyTheSessionLockedByItself) {
    FakeAuthSession session;
    // Set before the view is built, since the label is checked as soon as the view is open.
    session.notice = QStringLiteral("The master password was changed on another device. Unlock "
                                    "again.");
    auto* lock = open(new LockView(session));
    auto* notice = child<QLabel>(lock, "lockNoticeLabel");
    EXPECT_TRUE(notice->isVisibleTo(lock));
    EXPECT_EQ(notice->text(), *session.notice);
    EXPECT_FALSE(lock->notice()->isVisibleTo(lock)); // not the unreachable notice
    savePng(window.get(), QStringLiteral("lock-stale-key-light-400x800"));

    FakeAuthSession plain; // a lock by the owner says nothing
    auto* second = open(new LockView(plain));
    EXPECT_FALSE(second->lockNotice()->isVisibleTo(second));
}

TEST(ErrorShakeTest, MovesThroughItsStopsAndGlowsUntilThreeQuarters) {
    EXPECT_DOUBLE_EQ(ErrorShake::offsetAt(0), 0);
    EXPECT_DOUBLE_EQ(ErrorShake::offsetAt(0.1), -8);
    EXPECT_DOUBLE_EQ(ErrorShake::offsetAt(0.2), 8);
    EXPECT_DOUBLE_EQ(ErrorShake::offsetAt(0.3), -8);
    EXPECT_DOUBLE_EQ(ErrorShake::offsetAt(0.4), 8);
    EXPECT_DOUBLE_EQ(ErrorShake::offsetAt(0.5), 0);
    EXPECT_DOUBLE_EQ(ErrorShake::offsetAt(0.8), 0);
    EXPECT_DOUBLE_EQ(ErrorShake::glowAt(0.5), 1);
    EXPECT_DOUBLE_EQ(ErrorShake::glowAt(0.75), 1);
    // 0.875 is halfway between 0.75 and 1, so a straight fade gives (1 - 0.875) / 0.25 = 0.5. The
    // tolerance allows for rounding in the interpolation.
    EXPECT_NEAR(ErrorShake::glowAt(0.875), 0.5, 1e-9);
    EXPECT_DOUBLE_EQ(ErrorShake::glowAt(1), 0);
}

// ---- setup ------------------------------------------------------------------------------

TEST_F(ScreenTest, SetupShowsTheFirstErrorAndFocusesItsField) {
    FakeAuthSession session;
    auto* setup = open(new SetupView(session));
    AnnouncementLog log(setup);
    auto* first = child<QLineEdit>(setup, "masterPasswordLineEdit");
    auto* second = child<QLineEdit>(setup, "confirmPasswordLineEdit");
    auto* create = child(setup, "createVaultButton");

    // Focus starts on the other field, so finding it on the first one later proves that the view
    // moved it there.
    second->setFocus();
    click(create);
    ASSERT_TRUE(
        waitUntil([&] { return log.contains(QStringLiteral("Enter a master password.")); }));
    EXPECT_EQ(child<QLabel>(setup, "passwordError")->text(),
              QStringLiteral("Enter a master password."));
    EXPECT_TRUE(first->hasFocus());

    // Eight characters are enough to pass the first field's check, so the next click gets as far
    // as the empty confirmation.
    QTest::keyClicks(first, QStringLiteral("12345678"));
    QTest::keyClick(first, Qt::Key_Return); // Enter moves to the confirmation
    EXPECT_TRUE(second->hasFocus());
    // Return has just put the focus on the confirmation. Moving it away again makes the last focus
    // check depend on the error and not on that Return.
    first->setFocus();
    click(create);
    ASSERT_TRUE(
        waitUntil([&] { return log.contains(QStringLiteral("Repeat the master password.")); }));
    EXPECT_EQ(child<QLabel>(setup, "confirmError")->text(),
              QStringLiteral("Repeat the master password."));
    EXPECT_TRUE(second->hasFocus());
    // Neither of the two refused clicks may have reached the session.
    EXPECT_TRUE(session.created.isEmpty());
}

TEST_F(ScreenTest, SetupMatchesStrengthAndCreatesWithEnter) {
    FakeAuthSession session;
    auto* setup = open(new SetupView(session));
    AnnouncementLog log(setup);
    auto* first = child<QLineEdit>(setup, "masterPasswordLineEdit");
    auto* second = child<QLineEdit>(setup, "confirmPasswordLineEdit");
    auto* meter = child<StrengthMeter>(setup, "strengthMeter");
    // With nothing typed the name carries no rating; the rating is added once there is a password
    // to judge, so a screen reader hears it too.
    EXPECT_EQ(meter->accessibleName(), QStringLiteral("Password strength"));
    QTest::keyClicks(first, QStringLiteral("Tr0ub4dor&3xyzQ"));
    EXPECT_EQ(meter->accessibleName(), QStringLiteral("Password strength: Strong"));
    // The first box alone is not a match: the badge waits until the confirmation holds the same
    // text.
    EXPECT_FALSE(child(setup, "matchedBadge")->isVisibleTo(setup));
    QTest::keyClicks(second, QStringLiteral("Tr0ub4dor&3xyzQ"));
    EXPECT_TRUE(child(setup, "matchedBadge")->isVisibleTo(setup));
    EXPECT_TRUE(log.contains(QStringLiteral("Passwords match")));

    // One show/hide button for both boxes.
    click(child(setup, "showPasswordButton"));
    // The echo mode is read from both line edits, because a button that revealed just one of them
    // would still look right from the other.
    EXPECT_EQ(first->echoMode(), QLineEdit::Normal);
    EXPECT_EQ(second->echoMode(), QLineEdit::Normal);

    // Return in the confirmation, the last box, submits the form just as the create button does.
    QTest::keyClick(second, Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return session.created.size() == 1; }));
    EXPECT_EQ(session.created.first(), QStringLiteral("Tr0ub4dor&3xyzQ"));
}

TEST_F(ScreenTest, SetupShowsTheSessionsFailureInTheMessageBar) {
    FakeAuthSession session;
    // The session refuses with this text. The view recognises it and shows its own wording, which
    // points the owner to unlocking instead.
    session.createError = QStringLiteral("Admin user exists with another password");
    auto* setup = open(new SetupView(session));
    // Both boxes get the same text, so the form's own checks pass and the failure can come from
    // the session alone.
    QTest::keyClicks(child<QLineEdit>(setup, "masterPasswordLineEdit"),
                     QStringLiteral("long enough"));
    QTest::keyClicks(child<QLineEdit>(setup, "confirmPasswordLineEdit"),
                     QStringLiteral("long enough"));
    click(child(setup, "createVaultButton"));
    EXPECT_TRUE(waitUntil([&] {
        return messageShown() ==
               QStringLiteral("A vault already exists. Unlock it with its master password.");
    }));
}

TEST(StrengthMeterTest, BarsTakeTheStrengthsColour) {
    auto window = themedWindow(Brightness::light, QSize(300, 100));
    auto* meter = new StrengthMeter(window.get());
    // The window above is themed light, so the expected colours have to come from the light
    // palette as well.
    const AppColors c = AppColors::light();
    EXPECT_EQ(meter->barColor(PasswordStrength::weak), c.error);
    EXPECT_EQ(meter->barColor(PasswordStrength::fair), c.warning);
    EXPECT_EQ(meter->barColor(PasswordStrength::good), c.primary);
    EXPECT_EQ(meter->barColor(PasswordStrength::strong), c.success);
}

// ---- server -----------------------------------------------------------------------------

class ServerScreenTest : public ScreenTest {
protected:
    // Opens the server screen with a save callback that appends to `saved`. Without an argument
    // the screen tests against a real server; a test that concerns the form alone passes a
    // function that succeeds at once, and so needs no database.
    ServerConnectView* openServer(ServerConnectViewModel::TestFn test = {}) {
        return open(new ServerConnectView(
            [this](ServerConfig config) -> QCoro::Task<> {
                // Saving finishes immediately, so a test can wait for the list to grow to know
                // that the main button did its work.
                saved << config;
                co_return;
            },
            std::nullopt,
            test ? std::move(test) : ServerConnectViewModel::defaultTest(shortTimings())));
    }
    // Each limit is well below the 10 seconds that the connection test waits, so an attempt that
    // hangs ends as a failure on the screen before the wait runs out.
    static Timings shortTimings() {
        Timings t;
        t.hostStaggerMs = 100;
        t.hostAttemptMs = 2000;
        t.sessionConnectMs = 3000;
        return t;
    }
    // Replaces what the field holds by typing, so the view sees edits as it would from a keyboard.
    // With the old text selected, "3306" typed over "abc" gives "3306" and not "abc3306".
    void type(ServerConnectView* view, const char* name, const QString& text) {
        QLineEdit* edit = input(child<LabeledField>(view, name));
        edit->selectAll();
        QTest::keyClicks(edit, text);
        // Typing an empty string sends no keys and would leave the selected text in place, so the
        // field is cleared directly.
        if (text.isEmpty())
            edit->clear();
    }
    QString status(ServerConnectView* view) { return child<QLabel>(view, "statusText")->text(); }
    QList<ServerConfig> saved;
};

TEST_F(ServerScreenTest, MainButtonWaitsForASuccessfulTestAndAnUnchangedForm) {
    QUILLBOX_REQUIRE_SERVER();
    TestDatabase database;
    const TestServer& server = TestServer::get();
    auto* view = openServer();
    AnnouncementLog log(view);
    auto* main = child<Pressable>(view, "mainButton");
    EXPECT_FALSE(main->isActive());
    EXPECT_TRUE(
        waitUntil([&] { return input(child<LabeledField>(view, "hostsField"))->hasFocus(); }));

    type(view, "hostsField", server.host);
    type(view, "portField", QString::number(server.plainPort));
    type(view, "databaseField", database.name());
    type(view, "userField", server.user);
    // The password sits in a PasswordBox and not in a LabeledField, so type() cannot reach it.
    QLineEdit* password = child<PasswordBox>(view, "databasePasswordBox")->lineEdit();
    QTest::keyClicks(password, server.password);
    QTest::keyClick(password, Qt::Key_Return); // Enter in the last field runs the test
    // A real connection is made here, hence the long limit of 10 seconds.
    ASSERT_TRUE(waitUntil([&] { return status(view) == QStringLiteral("Connected"); }, 10000));
    EXPECT_TRUE(main->isActive());
    EXPECT_TRUE(log.contains(QStringLiteral("Connected")));

    QTest::keyClicks(input(child<LabeledField>(view, "userField")), QStringLiteral("x"));
    EXPECT_FALSE(main->isActive()) << "a changed field needs a new test";
    // Taking the "x" out again brings back the form that was tested, and the button returns
    // without another test: the view compares the contents and does not just note that something
    // was edited.
    QTest::keyClick(input(child<LabeledField>(view, "userField")), Qt::Key_Backspace);
    EXPECT_TRUE(main->isActive());
    click(main);
    ASSERT_TRUE(waitUntil([&] { return saved.size() == 1; }));
    EXPECT_EQ(saved[0].database(), database.name());
}

TEST_F(ServerScreenTest, TestingInvalidFormsShowsWhatIsWrong) {
    // This test function returns its input and so would always succeed; a message in the status
    // can therefore come only from the form's own checks.
    auto* view = openServer([](ServerConfig c) -> QCoro::Task<ServerConfig> { co_return c; });
    auto* test = child(view, "testConnectionButton");
    type(view, "hostsField", QStringLiteral("db.example.org"));
    type(view, "userField", QStringLiteral("vault_user"));
    // The field accepts letters, so a wrong port has to be caught when the test is started.
    type(view, "portField", QStringLiteral("abc"));
    click(test);
    EXPECT_TRUE(waitUntil([&] { return status(view) == QStringLiteral("Port must be a number"); }));
    type(view, "portField", QStringLiteral("3306"));
    EXPECT_TRUE(status(view).isEmpty()) << "an edit clears the status";
    // The port is valid by now, which leaves the empty host as the thing to report.
    type(view, "hostsField", QString());
    click(test);
    EXPECT_TRUE(waitUntil([&] { return status(view) == QStringLiteral("Enter a host"); }));
}

TEST_F(ServerScreenTest, PastingALinkFillsTheFormAndAnEmptyClipboardSaysSo) {
    auto* view = openServer([](ServerConfig c) -> QCoro::Task<ServerConfig> { co_return c; });
    // Blanks alone count as an empty clipboard.
    QGuiApplication::clipboard()->setText(QStringLiteral("   "));
    click(child(view, "pasteLinkButton"));
    EXPECT_EQ(messageShown(), QStringLiteral("Nothing to paste"));

    // The scheme is right but the rest is not, so the scheme by itself must not be enough to
    // import anything.
    QGuiApplication::clipboard()->setText(QStringLiteral("quillbox://elsewhere?c=x"));
    click(child(view, "pasteLinkButton"));
    EXPECT_EQ(messageShown(), QStringLiteral("Not a connection link"));

    const ServerConfig config({QStringLiteral("db1.example.org"), QStringLiteral("10.1.2.3")}, 3310,
                              QStringLiteral("vaultdb"), QStringLiteral("alice"),
                              QStringLiteral("s3cret"), true);
    // The clipboard holds the configuration as plain JSON here: the paste button takes that form
    // too and reports it as a link.
    QGuiApplication::clipboard()->setText(QString::fromStdString(config.toJson().dump()));
    auto* box = view->findChild<PasswordBox*>();
    // Revealed on purpose beforehand, since the check that pasting hides the password would
    // otherwise pass without the view doing anything.
    box->setObscured(false);
    click(child(view, "pasteLinkButton"));
    EXPECT_EQ(messageShown(), QStringLiteral("Link imported"));
    // Several hosts share one field, joined by a comma and a space in the order of the
    // configuration.
    EXPECT_EQ(input(child<LabeledField>(view, "hostsField"))->text(),
              QStringLiteral("db1.example.org, 10.1.2.3"));
    EXPECT_EQ(input(child<LabeledField>(view, "portField"))->text(), QStringLiteral("3310"));
    EXPECT_EQ(input(child<LabeledField>(view, "databaseField"))->text(), QStringLiteral("vaultdb"));
    EXPECT_EQ(input(child<LabeledField>(view, "userField"))->text(), QStringLiteral("alice"));
    EXPECT_EQ(box->text(), QStringLiteral("s3cret"));
    EXPECT_TRUE(box->isObscured()) << "the pasted password is hidden";
    EXPECT_TRUE(view->viewModel()->tls());
    EXPECT_FALSE(child<Pressable>(view, "mainButton")->isActive()) << "still needs a test";
}

TEST_F(ServerScreenTest, TheTlsRowTogglesTheSwitchAnywhere) {
    auto* view = openServer([](ServerConfig c) -> QCoro::Task<ServerConfig> { co_return c; });
    auto* row = child<Pressable>(view, "tlsRow");
    // The click lands 20 pixels from the row's left edge at half its height. The first one turns
    // TLS on and the second turns it off, so the row toggles and does not merely switch on.
    click(row, QPoint(20, row->height() / 2));
    EXPECT_TRUE(view->viewModel()->tls());
    click(row, QPoint(20, row->height() / 2));
    EXPECT_FALSE(view->viewModel()->tls());
}

} // namespace
} // namespace quillbox
