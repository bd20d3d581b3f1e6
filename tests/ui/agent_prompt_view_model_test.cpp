/*
 * Tests the view model behind an agent's prompt with fake prompts, each of which writes what it
 * was sent into a FakeChannelLog. A test wraps a prompt in a request, hands that to the model,
 * acts on the model and then reads both its state and the log, so the log is declared first and
 * outlives them. The cases cover the title's wording, when a password may pass through, and how a
 * check ends: by a report, by the timeout or by dispose().
 */
#include "support/run_task.h"
#include "ui/features/agent_prompt/view_models/agent_prompt_view_model.h"

#include "services/agent_test_support.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace quillbox;
using namespace quillbox::test;

namespace {

std::shared_ptr<AgentPromptRequest> requestFor(std::shared_ptr<AgentPrompt> prompt) {
    return std::make_shared<AgentPromptRequest>(std::move(prompt));
}

TEST(AgentPromptViewModelTest, TitleNamesTheRequestAndPrefersTheVaultsNameForTheEntry) {
    // Knows two ids and answers nullopt for others, so `id-2` falls back to the name the module
    // gave, `Bank`.
    const AgentPromptViewModel::AccountNames vault =
        [](const QString& id) -> std::optional<QString> {
        if (id == QLatin1String("id-1"))
            return QStringLiteral("GitHub (work)");
        // This name holds U+202E, which turns the reading direction around; the title must show
        // U+FFFD in its place.
        if (id == QLatin1String("id-rtl"))
            return QString::fromUtf8("invoice\u202Efdp.exe");
        return std::nullopt;
    };
    struct Case {
        AgentPromptKind kind;
        AgentPromptDetails details;
        bool withVault;
        QString title;
    };
    const Case cases[] = {
        {AgentPromptKind::approve,
         {"Claude", "GitHub", "id-1"},
         true,
         "An agent. Wants your approval"},
        {AgentPromptKind::unlock,
         {"Claude", "GitHub", ""},
         false,
         "An agent. Needs your master password to open “GitHub”"},
        {AgentPromptKind::unlock,
         {"Claude", "", ""},
         false,
         "An agent. Needs your master password"},
        // The vault knows the entry by id: its own name wins over what the module claims.
        {AgentPromptKind::unlock,
         {"Claude", "Bank", "id-1"},
         true,
         "An agent. Needs your master password to open “GitHub (work)”"},
        {AgentPromptKind::unlock,
         {"Claude", "Bank", "id-2"},
         true,
         "An agent. Needs your master password to open “Bank”"},
        // An entry's own name cannot turn the card's text around either.
        {AgentPromptKind::unlock,
         {"Claude", "Bank", "id-rtl"},
         true,
         "An agent. Needs your master password to open “invoice\uFFFDfdp.exe”"},
    };
    for (const auto& c : cases) {
        FakeChannelLog log;
        AgentPromptViewModel model(requestFor(fakePrompt(c.kind, log, c.details)),
                                   c.withVault ? vault : AgentPromptViewModel::AccountNames{});
        EXPECT_EQ(model.title(), c.title);
        EXPECT_EQ(model.isApprove(), c.kind == AgentPromptKind::approve);
        EXPECT_EQ(model.isUnlock(), c.kind == AgentPromptKind::unlock);
    }
}

TEST(AgentPromptViewModelTest, PasswordsGoOnlyToOpenUnlockPrompts) {
    FakeChannelLog approveLog;
    AgentPromptViewModel approve(requestFor(fakePrompt(AgentPromptKind::approve, approveLog)));
    approve.passwordChanged(QStringLiteral("abc"));
    approve.submitPassword(QStringLiteral("abc"));
    EXPECT_TRUE(approveLog.lines.isEmpty());

    FakeChannelLog unlockLog;
    AgentPromptViewModel unlock(requestFor(fakePrompt(AgentPromptKind::unlock, unlockLog)));
    unlock.deny();
    EXPECT_TRUE(unlock.isDone());
    EXPECT_TRUE(unlock.request().closed());
    // Once denied, the three calls below must do nothing: the log stays empty and `ends` stays at
    // 1, though deny() runs twice.
    unlock.passwordChanged(QStringLiteral("abc"));
    unlock.submitPassword(QStringLiteral("abc"));
    unlock.deny();
    EXPECT_TRUE(unlockLog.lines.isEmpty());
    EXPECT_EQ(unlockLog.ends, 1);
}

TEST(AgentPromptViewModelTest, WrongPasswordsCountAndCheckingEndsOnReportOrTimeout) {
    FakeChannelLog log;
    const auto prompt = fakePrompt(AgentPromptKind::unlock, log);
    // The last argument cuts the wait for an answer to 50 ms; the second submit gets no report and
    // relies on it.
    AgentPromptViewModel model(requestFor(prompt), {}, 50);
    QSignalSpy changes(&model, &AgentPromptViewModel::changed);

    model.submitPassword(QStringLiteral("first-try"));
    EXPECT_TRUE(model.isChecking());
    prompt->reportWrongPassword();
    EXPECT_EQ(model.wrongPasswordCount(), 1);
    EXPECT_FALSE(model.isChecking());

    model.submitPassword(QStringLiteral("second-try"));
    EXPECT_TRUE(waitUntil([&] { return !model.isChecking(); }, 1000))
        << "the module never answered";
    // Four changes: submit, report, submit, timeout. The timeout ends the check but leaves the
    // wrong password count at 1.
    EXPECT_EQ(changes.count(), 4);

    // After dispose nothing changes any more, and the timer is stopped.
    model.submitPassword(QStringLiteral("third-try"));
    model.dispose();
    prompt->reportWrongPassword();
    QTest::qWait(100);
    EXPECT_EQ(model.wrongPasswordCount(), 1);
    // Only the third submit adds to the count; neither dispose(), the late report nor the 50 ms
    // timeout, outlasted by the 100 ms wait, does.
    EXPECT_EQ(changes.count(), 5);
    EXPECT_TRUE(model.isDisposed());
}

} // namespace
