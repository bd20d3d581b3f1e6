// The lock, setup and server view models, without widgets.
#include "fake_auth_session.h"
#include "support/run_task.h"
#include "ui/core/vault_selection.h"
#include "ui/features/auth/view_models/lock_view_model.h"
#include "ui/features/auth/view_models/server_connect_view_model.h"
#include "ui/features/auth/view_models/setup_view_model.h"

#include "models/errors.h"
#include "services/db/db.h"
#include "services/server_connection_exception.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

namespace quillbox {
namespace {

using namespace quillbox::test;

// ---- lock -------------------------------------------------------------------------------

TEST(LockViewModelTest, TheRightPasswordOpensTheVaultWithoutSubmitting) {
    FakeAuthSession session;
    LockViewModel model(session);
    model.passwordChanged(QStringLiteral("correct horse battery"));
    // Both conditions are needed: the recorded password shows that typing alone led to an unlock,
    // and unlocking() going false shows the model is done with it, so the feedback read below is
    // settled.
    ASSERT_TRUE(waitUntil([&] { return !session.unlocked.isEmpty() && !model.unlocking(); }));
    EXPECT_EQ(session.unlocked, QStringList{QStringLiteral("correct horse battery")});
    EXPECT_EQ(model.feedback(), LockFeedback::none);
    // Asked without an instance, so this mark is kept outside the model that was typed into.
    EXPECT_TRUE(TypingGuard::recentlyTyped());
}

TEST(LockViewModelTest, AWrongSubmittedPasswordCountsAndEmptiesTheText) {
    FakeAuthSession session;
    LockViewModel model(session);
    QSignalSpy changed(&model, &LockViewModel::changed);
    // Typing starts a check by itself, but only submit() adds to the failed count: two texts and
    // two submits in this test end at 2, not 4.
    model.passwordChanged(QStringLiteral("nope"));
    model.submit();
    ASSERT_TRUE(waitUntil([&] { return model.failedAttempts() == 1; }));
    EXPECT_EQ(model.feedback(), LockFeedback::wrong);
    EXPECT_TRUE(model.password().isEmpty());
    EXPECT_FALSE(session.error().has_value()) << "the session's error is taken and cleared";
    model.passwordChanged(QStringLiteral("n"));
    EXPECT_EQ(model.feedback(), LockFeedback::none) << "typing clears the feedback";
    model.submit();
    ASSERT_TRUE(waitUntil([&] { return model.failedAttempts() == 2; }));
}

TEST(LockViewModelTest, AnUnreachableServerIsNoWrongPassword) {
    FakeAuthSession session;
    // The model has to tell this error text from a refused password. It then neither counts the
    // attempt nor empties the field, so the user can submit again without retyping.
    session.unlockError = QStringLiteral("Failed to connect: Can't reach the server");
    LockViewModel model(session);
    model.passwordChanged(QStringLiteral("whatever it is"));
    model.submit();
    ASSERT_TRUE(waitUntil([&] { return model.feedback() == LockFeedback::unreachable; }));
    EXPECT_EQ(model.failedAttempts(), 0);
    EXPECT_EQ(model.password(), QStringLiteral("whatever it is"));
}

TEST(LockViewModelTest, TypingDuringACheckQueuesOneMoreWithTheLatestText) {
    FakeAuthSession session;
    // Must be set before the first passwordChanged(), because that call already starts a check.
    session.holdChecks = true;
    LockViewModel model(session);
    model.passwordChanged(QStringLiteral("c"));
    model.passwordChanged(QStringLiteral("co"));
    // Only the newest text is remembered while "c" is being checked. "co" is overwritten here and
    // never reaches the session, so three edits cost two checks.
    model.passwordChanged(QStringLiteral("correct horse battery"));
    EXPECT_EQ(session.checked, QStringList{QStringLiteral("c")}) << "one check at a time";
    EXPECT_TRUE(model.recheck());
    session.releaseCheck();
    ASSERT_TRUE(waitUntil([&] { return session.checked.size() == 2; }));
    EXPECT_EQ(session.checked.last(), QStringLiteral("correct horse battery"));
    // holdChecks is still set, so the second check waits for a release of its own.
    session.releaseCheck();
    ASSERT_TRUE(waitUntil([&] { return session.unlocked.size() == 1; }));
    EXPECT_EQ(session.checked.size(), 2) << "no third check";
}

TEST(LockViewModelTest, AFailedCheckIsRepeatedAfterItsRetryTime) {
    FakeAuthSession session;
    session.checkRetryInMs = 80;
    LockViewModel model(session);
    model.passwordChanged(QStringLiteral("correct horse battery"));
    // The retry is pending only between the failed check and its repeat, so the count below is
    // read inside that 80 ms gap.
    ASSERT_TRUE(waitUntil([&] { return model.retryPending(); }));
    EXPECT_EQ(session.checked.size(), 1);
    session.checkRetryInMs.reset(); // the server is back
    // No further typing or submit happens here; the unlock has to come from the model's own retry.
    // The limit of 2000 ms leaves ample room above the 80 ms delay.
    ASSERT_TRUE(waitUntil([&] { return !session.unlocked.isEmpty(); }, 2000));
    EXPECT_EQ(session.checked.size(), 2);
}

TEST(LockViewModelTest, DisposedModelStopsItsRetryAndForgetsThePassword) {
    FakeAuthSession session;
    session.checkRetryInMs = 50;
    auto model = std::make_unique<LockViewModel>(session);
    model->passwordChanged(QStringLiteral("typed"));
    ASSERT_TRUE(waitUntil([&] { return model->retryPending(); }));
    // dispose() is called while the object is still alive, so that its state can be read
    // afterwards.
    model->dispose();
    EXPECT_FALSE(model->retryPending());
    EXPECT_TRUE(model->password().isEmpty());
    // Twice the 50 ms retry time: a timer that had survived dispose() would have fired by now and
    // added a second check.
    QTest::qWait(100);
    EXPECT_EQ(session.checked.size(), 1);
}

TEST(LockViewModelTest, AnEmptyTextIsNeitherCheckedNorUnlocked) {
    FakeAuthSession session;
    LockViewModel model(session);
    model.passwordChanged(QString());
    model.submit();
    // There is no condition to wait for when nothing should happen, so the event loop gets a short
    // run in which a queued check or unlock would show up.
    QTest::qWait(20);
    EXPECT_TRUE(session.checked.isEmpty());
    EXPECT_TRUE(session.unlocked.isEmpty());
}

// ---- setup ------------------------------------------------------------------------------

TEST(SetupViewModelTest, FieldErrorsShowOnlyAfterTheFirstAttempt) {
    // One session serves all the cases, so the check after the loop covers every refused attempt
    // together.
    FakeAuthSession session;
    // At most one field complains at a time. With both texts empty only the password has an error;
    // the empty confirmation is reported in the third row, once the password has reached exactly 8
    // characters.
    const struct {
        const char* password;
        const char* confirm;
        std::optional<QString> passwordError;
        std::optional<QString> confirmError;
    } cases[] = {
        {"", "", QStringLiteral("Enter a master password."), std::nullopt},
        {"short", "short", QStringLiteral("Use at least 8 characters."), std::nullopt},
        {"12345678", "", std::nullopt, QStringLiteral("Repeat the master password.")},
        {"12345678", "12345679", std::nullopt, QStringLiteral("The passwords don't match.")},
    };
    for (const auto& c : cases) {
        // A new model for each case, because a create() call switches the field errors on and the
        // next case must start with them hidden.
        SetupViewModel model(session);
        model.passwordChanged(QString::fromLatin1(c.password));
        model.confirmChanged(QString::fromLatin1(c.confirm));
        EXPECT_FALSE(model.passwordError() || model.confirmError()) << "no errors before trying";
        const auto message = runTask(model.create()).get();
        // create() returns a message only for session failures. Refused fields also give no
        // message, so an empty result alone doesn't mean that a vault was created; the field
        // errors have to be read too.
        EXPECT_FALSE(message.has_value()) << c.password;
        EXPECT_EQ(model.passwordError(), c.passwordError) << c.password;
        EXPECT_EQ(model.confirmError(), c.confirmError) << c.password;
    }
    EXPECT_TRUE(session.created.isEmpty()) << "nothing invalid reaches the session";
}

TEST(SetupViewModelTest, MatchedAndStrengthFollowTheTexts) {
    FakeAuthSession session;
    SetupViewModel model(session);
    EXPECT_EQ(model.strength(), PasswordStrength::none);
    // Eight letters are enough for the length rule and still rate as weak, so strength is judged
    // apart from whether create() accepts the password.
    model.passwordChanged(QStringLiteral("Password"));
    EXPECT_EQ(model.strength(), PasswordStrength::weak);
    EXPECT_FALSE(model.matched());
    model.confirmChanged(QStringLiteral("Password"));
    EXPECT_TRUE(model.matched());
}

TEST(SetupViewModelTest, SessionFailuresBecomeOneOfTwoFixedMessages) {
    // Session texts are sorted, not passed on: one about an existing user gets the first fixed
    // message, while a connection error and a thrown exception share the second. The first row is
    // the success case with no message.
    const struct {
        std::optional<QString> error;
        bool throws;
        std::optional<QString> expected;
    } cases[] = {
        {std::nullopt, false, std::nullopt},
        {QStringLiteral("Admin user exists with another password"), false,
         QStringLiteral("A vault already exists. Unlock it with its master password.")},
        {QStringLiteral("Failed to connect"), false,
         QStringLiteral("Couldn't create the vault. Check the connection and try again.")},
        {std::nullopt, true,
         QStringLiteral("Couldn't create the vault. Check the connection and try again.")},
    };
    for (const auto& c : cases) {
        FakeAuthSession session;
        session.createError = c.error;
        session.createThrows = c.throws;
        SetupViewModel model(session);
        model.passwordChanged(QStringLiteral("a long enough one"));
        model.confirmChanged(QStringLiteral("a long enough one"));
        // The whole result is kept instead of calling get() at once, so that ok() can show that
        // the exception in the last row was caught inside create().
        const auto end = runTask(model.create());
        ASSERT_TRUE(end.ok());
        EXPECT_EQ(end.get(), c.expected);
        // Has to be reset on the throwing path as well, not just after a normal return.
        EXPECT_FALSE(model.creating());
        EXPECT_FALSE(session.error().has_value());
        EXPECT_EQ(session.created.size(), 1);
    }
}

// ---- server -----------------------------------------------------------------------------

class ServerConnectViewModelTest : public ::testing::Test {
protected:
    // A test that answers as the test says, optionally held open.
    ServerConnectViewModel::TestFn test() {
        // The lambda reads the fixture's fields when it runs, not when it is made, so a test can
        // set problem, otherFailure or hold after building its model.
        return [this](ServerConfig config) -> QCoro::Task<ServerConfig> {
            // Recorded before any hold or failure, so the list counts attempts, including those
            // that fail.
            tested << config;
            // A test that sets hold must also call gate.start() before testConnection();
            // gate.finish() then lets this coroutine go on.
            if (hold) {
                QFuture<void> future = gate.future();
                co_await future;
            }
            // Looked at before otherFailure, so a test that wants the other exception has to clear
            // problem first.
            if (problem)
                throw ServerConnectionException(*problem, QStringLiteral("detail"));
            if (otherFailure)
                throw std::runtime_error("boom");
            // The model treats the returned settings as the tested ones. Here they come back
            // unchanged.
            co_return config;
        };
    }
    ServerConnectViewModel::SaveFn save() {
        return [this](ServerConfig config) -> QCoro::Task<> {
            // Thrown before the settings are recorded, so saved lists only the saves that
            // succeeded.
            if (saveFails)
                throw StateError(kNotConnected);
            saved << config;
            co_return;
        };
    }
    // The spaces are deliberate: port and database are expected to lose theirs (" 3307 " becomes
    // 3307, "vault " becomes "vault"), while the password must keep them because they may be part
    // of it.
    void fill(ServerConnectViewModel& model) {
        model.hostsChanged(QStringLiteral("db1.example.org, 10.0.0.2"));
        model.portChanged(QStringLiteral(" 3307 "));
        model.databaseChanged(QStringLiteral("vault "));
        model.userChanged(QStringLiteral("vault_user"));
        model.passwordChanged(QStringLiteral(" pw "));
    }
    // GoogleTest builds a new fixture for each test, so these lists and switches never carry over
    // from one test to another.
    QList<ServerConfig> tested;
    QList<ServerConfig> saved;
    std::optional<ServerProblem> problem;
    bool otherFailure = false;
    bool saveFails = false;
    bool hold = false;
    // A promise can be finished only once, so one fixture can hold open a single run.
    QPromise<void> gate;
};

TEST_F(ServerConnectViewModelTest, StartsWithDefaultsOrTheGivenSettings) {
    ServerConnectViewModel fresh(save());
    EXPECT_FALSE(fresh.editing());
    EXPECT_EQ(fresh.port(), QStringLiteral("3306"));
    EXPECT_EQ(fresh.database(), QStringLiteral("quillbox"));
    EXPECT_TRUE(fresh.hosts().isEmpty());
    const ServerConfig current({QStringLiteral("a"), QStringLiteral("b")}, 3310,
                               QStringLiteral("db"), QStringLiteral("u"), QStringLiteral("p"),
                               true);
    ServerConnectViewModel editing(save(), current);
    EXPECT_TRUE(editing.editing());
    EXPECT_EQ(editing.hosts(), QStringLiteral("a, b"));
    EXPECT_EQ(editing.port(), QStringLiteral("3310"));
    EXPECT_TRUE(editing.tls());
}

TEST_F(ServerConnectViewModelTest, OnlyTestedUnchangedSettingsCanBeSaved) {
    ServerConnectViewModel model(save(), std::nullopt, test());
    fill(model);
    // All fields are valid at this point; what is missing is a successful test of them.
    EXPECT_FALSE(model.canSave());
    EXPECT_TRUE(runTask(model.testConnection()).get());
    EXPECT_EQ(model.status(), ConnectStatus::connected);
    ASSERT_EQ(tested.size(), 1);
    EXPECT_EQ(tested[0].port(), 3307);
    EXPECT_EQ(tested[0].database(), QStringLiteral("vault"));
    EXPECT_EQ(tested[0].password(), QStringLiteral(" pw ")) << "the password as typed";
    EXPECT_TRUE(model.canSave());

    model.userChanged(QStringLiteral("other"));
    EXPECT_FALSE(model.canSave());
    EXPECT_EQ(model.status(), ConnectStatus::idle);
    // Saving depends on comparing the current fields with the tested settings, not on a flag set
    // by edits, so undoing the edit restores it without another test.
    model.userChanged(QStringLiteral("vault_user"));
    EXPECT_TRUE(model.canSave()) << "back to exactly what was tested";
    EXPECT_TRUE(runTask(model.save()).get());
    ASSERT_EQ(saved.size(), 1);
    EXPECT_EQ(saved[0], tested[0]);
}

TEST_F(ServerConnectViewModelTest, InvalidFieldsFailTheTestWithTheirMessage) {
    // The host " , " splits into blank parts only and counts as no host. 70000 is a number but
    // lies above 65535, so it gets the range message instead of the one for "abc". The database is
    // left at its default.
    const struct {
        const char* hosts;
        const char* port;
        const char* message;
    } cases[] = {
        {"db", "abc", "Port must be a number"},
        {"", "3306", "Enter a host"},
        {" , ", "3306", "Enter a host"},
        {"db", "70000", "Port must be 1-65535"},
    };
    for (const auto& c : cases) {
        ServerConnectViewModel model(save(), std::nullopt, test());
        model.hostsChanged(QString::fromLatin1(c.hosts));
        model.portChanged(QString::fromLatin1(c.port));
        model.userChanged(QStringLiteral("u"));
        // draft() yields nothing for the same input, so there are no settings that could be handed
        // to the test function.
        EXPECT_FALSE(model.draft().has_value()) << c.port;
        EXPECT_FALSE(runTask(model.testConnection()).get());
        EXPECT_EQ(model.status(), ConnectStatus::failed);
        EXPECT_EQ(model.message(), QString::fromLatin1(c.message));
    }
    // The list is shared by all the cases: validation stopped each of them before the test
    // function was called.
    EXPECT_TRUE(tested.isEmpty());
}

TEST_F(ServerConnectViewModelTest, ConnectionFailuresShowTheProblemsText) {
    ServerConnectViewModel model(save(), std::nullopt, test());
    fill(model);
    problem = ServerProblem::badLogin;
    EXPECT_FALSE(runTask(model.testConnection()).get());
    EXPECT_EQ(model.message(), serverProblemText(ServerProblem::badLogin));
    problem.reset();
    otherFailure = true;
    EXPECT_FALSE(runTask(model.testConnection()).get());
    // An exception that isn't a ServerConnectionException gets a fixed text; its own "boom" is not
    // shown.
    EXPECT_EQ(model.message(), QStringLiteral("Could not connect"));
    EXPECT_FALSE(model.canSave());
}

// The server's answer decides the text: a database the user may not use is not a missing one.
TEST_F(ServerConnectViewModelTest, AccessDeniedToTheDatabaseNamesTheDatabaseAndTheUser) {
    // These are MySQL server error numbers. 1044 and 1045 both deny access, but only 1044 concerns
    // the database, so its text is built from the filled-in names, with "vault " already trimmed.
    const struct {
        unsigned number;
        QString message;
    } cases[] = {
        {1044, QStringLiteral("No access to database vault for user vault_user")},
        {1049, serverProblemText(ServerProblem::noDatabase)},
        {1045, serverProblemText(ServerProblem::badLogin)},
    };
    for (const auto& c : cases) {
        const unsigned number = c.number;
        ServerConnectViewModel model(
            save(), std::nullopt, [number](ServerConfig config) -> QCoro::Task<ServerConfig> {
                throw ServerConnectionException::from(std::make_exception_ptr(
                    db::DbError(number, QStringLiteral("refused by the server"), "42000")));
                // Never reached, but it makes the lambda a coroutine. Without it the exception
                // would leave the call itself instead of being carried by the task that the model
                // awaits.
                co_return config;
            });
        fill(model);
        EXPECT_FALSE(runTask(model.testConnection()).get());
        EXPECT_EQ(model.status(), ConnectStatus::failed);
        EXPECT_EQ(model.message(), c.message) << number;
    }
}

TEST_F(ServerConnectViewModelTest, EditsDuringATestLeaveItIdle) {
    ServerConnectViewModel model(save(), std::nullopt, test());
    fill(model);
    hold = true;
    gate.start();
    // The task runs at once up to the closed gate, so the status can be read before anything waits
    // for the result. Passing it to runTask() here would wait for a gate that is still shut.
    auto running = model.testConnection();
    EXPECT_EQ(model.status(), ConnectStatus::testing);
    // The second call is refused straight away. If it queued behind the first, this line could not
    // finish, since the gate opens only further down.
    EXPECT_FALSE(runTask(model.testConnection()).get()) << "one test at a time";
    model.databaseChanged(QStringLiteral("elsewhere"));
    EXPECT_EQ(model.status(), ConnectStatus::testing) << "edits keep the running status";
    gate.finish();
    // The connection itself succeeded, but with the database "vault" while the field now says
    // "elsewhere". The result no longer fits the fields, so it is reported as false and the status
    // goes back to idle.
    EXPECT_FALSE(runTask(std::move(running)).get());
    EXPECT_EQ(model.status(), ConnectStatus::idle);
    EXPECT_FALSE(model.canSave());
}

// A first test pins the certificate the server showed, and the pin is what gets saved; a test
// that meets another certificate names both and saves nothing until the owner trusts it.
TEST(ServerConnectTrustTest, PinOnFirstTestAndTrustAChangedCertificateOnPurpose) {
    const QString first(64, u'a');
    const QString second(64, u'b');
    // Stands for the certificate the server presents. The test function reads it by reference, so
    // assigning to it later changes what the next test meets.
    QString shown = first;
    QList<ServerConfig> tested;
    QList<ServerConfig> saved;
    // Three outcomes: without a pin the settings come back with the shown fingerprint added, with
    // a matching pin they come back as they are, and with a different pin the test throws. The
    // lambdas and lists are declared before the model so that they outlive it.
    const auto test = [&](ServerConfig config) -> QCoro::Task<ServerConfig> {
        tested << config;
        if (!config.tlsFingerprint().isEmpty() && config.tlsFingerprint() != shown)
            throw ServerConnectionException::from(std::make_exception_ptr(
                db::CertificateChangedError(config.tlsFingerprint().toLatin1(), shown.toLatin1())));
        co_return config.tlsFingerprint().isEmpty() ? config.withTlsFingerprint(shown) : config;
    };
    const auto save = [&](ServerConfig config) -> QCoro::Task<> {
        saved << config;
        co_return;
    };
    ServerConnectViewModel model(save, std::nullopt, test);
    model.hostsChanged(QStringLiteral("db.example"));
    model.userChanged(QStringLiteral("vault_user"));
    model.tlsChanged(true);
    ASSERT_TRUE(runTask(model.testConnection()).get());
    // The model takes the pin over from the returned settings. Its fields must then count as equal
    // to the tested ones, or the save below would be refused.
    EXPECT_EQ(model.tlsFingerprint(), first);
    ASSERT_TRUE(runTask(model.save()).get()) << "the pinned settings are the tested ones";
    ASSERT_EQ(saved.size(), 1);
    EXPECT_EQ(saved.last().tlsFingerprint(), first);

    shown = second; // the server's certificate was replaced
    // The fields still carry the first pin while the server now shows the second, so the same
    // settings that passed before fail.
    EXPECT_FALSE(runTask(model.testConnection()).get());
    EXPECT_EQ(model.status(), ConnectStatus::failed);
    ASSERT_TRUE(model.message());
    EXPECT_TRUE(model.message()->contains(ServerConfig::displayFingerprint(first)));
    EXPECT_TRUE(model.message()->contains(ServerConfig::displayFingerprint(second)));
    EXPECT_TRUE(model.canTrustNewCertificate());
    EXPECT_FALSE(model.canSave());
    model.userChanged(QStringLiteral("other_user"));
    EXPECT_FALSE(model.canTrustNewCertificate()) << "an edit withdraws the offer";
    model.userChanged(QStringLiteral("vault_user"));
    // Run again to get the offer back that the edit withdrew; trusting below needs a fresh failure
    // to act on.
    EXPECT_FALSE(runTask(model.testConnection()).get());

    // Trusting replaces the pin and runs the connection test itself, so the settings can be saved
    // afterwards without a separate testConnection().
    ASSERT_TRUE(runTask(model.trustNewCertificate()).get());
    EXPECT_EQ(tested.last().tlsFingerprint(), second) << "tested again with the new pin";
    EXPECT_FALSE(model.canTrustNewCertificate());
    ASSERT_TRUE(runTask(model.save()).get());
    EXPECT_EQ(saved.last().tlsFingerprint(), second);
}

TEST_F(ServerConnectViewModelTest, AFailedSaveSaysSoAndCanBeRetried) {
    ServerConnectViewModel model(save(), std::nullopt, test());
    fill(model);
    ASSERT_TRUE(runTask(model.testConnection()).get());
    saveFails = true;
    EXPECT_FALSE(runTask(model.save()).get());
    EXPECT_EQ(model.status(), ConnectStatus::failed);
    EXPECT_EQ(model.message(), QStringLiteral("Couldn't save the setting"));
    EXPECT_FALSE(model.saving());
    saveFails = false;
    // A failed save doesn't undo the successful test: the status is failed, yet the same settings
    // may be saved again without testing them once more.
    EXPECT_TRUE(model.canSave());
    EXPECT_TRUE(runTask(model.save()).get());
}

TEST_F(ServerConnectViewModelTest, AResultArrivingAfterTheScreenWentChangesNothing) {
    auto model = std::make_unique<ServerConnectViewModel>(save(), std::nullopt, test());
    fill(*model);
    hold = true;
    gate.start();
    auto running = model->testConnection();
    // Destroys the model while its coroutine is suspended at the gate. When it resumes it must
    // notice this before touching any member.
    model.reset(); // the screen closed
    gate.finish();
    const auto end = runTask(std::move(running));
    ASSERT_TRUE(end.ok());
    // The caller still gets the outcome of the connection, although there is no model left to show
    // it.
    EXPECT_TRUE(end.get());
}

TEST_F(ServerConnectViewModelTest, ImportedLinkFillsEveryField) {
    ServerConnectViewModel model(save(), std::nullopt, test());
    const ServerConfig config({QStringLiteral("h1"), QStringLiteral("h2")}, 3400,
                              QStringLiteral("d"), QStringLiteral("u"), QStringLiteral("secret"),
                              true);
    // The link carries the settings as JSON in URL-safe Base64 without padding, which avoids the
    // characters "+", "/" and "=" that have their own meaning in a query.
    const QString link = QStringLiteral("quillbox://connect?c=") +
                         QString::fromLatin1(QByteArray::fromStdString(config.toJson().dump())
                                                 .toBase64(QByteArray::Base64UrlEncoding |
                                                           QByteArray::OmitTrailingEquals));
    model.importLink(link);
    EXPECT_EQ(model.hosts(), QStringLiteral("h1, h2"));
    EXPECT_EQ(model.port(), QStringLiteral("3400"));
    EXPECT_EQ(model.password(), QStringLiteral("secret"));
    EXPECT_TRUE(model.tls());
    // The import only fills the fields, as typing would, so the rule that settings must be tested
    // before saving holds here too.
    EXPECT_FALSE(model.canSave()) << "a pasted link still needs its test";
    try {
        // A link of another kind is reported to the caller by an exception, not through status().
        // The line after it is reached only if nothing was thrown, and then fails the test.
        model.importLink(QStringLiteral("https://example.org"));
        ADD_FAILURE();
    } catch (const FormatError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("Not a connection link"));
    }
}

} // namespace
} // namespace quillbox
