// The master-password gate, the loosen dialog and the agent-rule screens, on
// the private MariaDB.
#include "open_vault_window.h"

#include "models/errors.h"
#include "services/agent/agent_bridge.h"
#include "services/agent/agent_prompt_service.h"
#include "ui/core/widgets/app_button.h"
#include "ui/core/widgets/labeled_field.h"
#include "ui/core/widgets/text_label.h"
#include "ui/features/open_limit/view_models/folder_rule_view_model.h"
#include "ui/features/open_limit/view_models/loosen_view_model.h"
#include "ui/features/open_limit/view_models/open_limit_view_model.h"
#include "ui/features/open_limit/views/agent_rules_group.h"
#include "ui/features/open_limit/views/folder_rules_dialog.h"
#include "ui/features/open_limit/views/key_note.h"
#include "ui/features/open_limit/views/loosen_dialog.h"
#include "ui/features/open_limit/views/master_password_gate.h"
#include "ui/features/open_limit/views/open_limit_button.h"
#include "ui/features/open_limit/views/open_limit_text.h"

#include <QAction>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <algorithm>

namespace quillbox {
namespace {

using namespace quillbox::test;

// Runs a gate's task in the background; `answer` is set when it ends.
struct GateRun {
    std::optional<bool> answer;
    // What the task threw. A throw also sets answer to false, so this is what tells a failure from
    // a refusal.
    std::exception_ptr error;
    // The callback writes to this object, so a GateRun has to stay in place until the task is
    // over; the tests wait for ended() before they leave its scope.
    void start(QObject* context, QCoro::Task<bool> task) {
        QCoro::connect(catching(std::move(task)), context, [this](std::optional<bool> end) {
            answer = end;
            // nullopt here means that the task threw. It is turned into false so that answer holds
            // a value and ended() stops waiting.
            if (!end)
                answer = false;
        });
    }
    // False means that the time ran out, not that the gate answered no; the answer itself is in
    // answer.
    bool ended(int ms = 10000) const {
        return waitUntil([&] { return answer.has_value(); }, ms);
    }

private:
    // Takes the task by value, so it lives in this coroutine's frame for as long as it is awaited.
    // An exception is stored in error and becomes nullopt, which start() can tell from both real
    // answers.
    QCoro::Task<std::optional<bool>> catching(QCoro::Task<bool> task) {
        try {
            co_return co_await std::move(task);
        } catch (...) {
            error = std::current_exception();
        }
        co_return std::nullopt;
    }
};

// Looks the dialog up afresh on each call and gives null when there is none, so the tests also use
// it to ask whether the gate is asking.
LoosenDialog* loosenDialog(const OpenVaultWindow& w) {
    return w.window->findChild<LoosenDialog*>(QStringLiteral("loosenDialog"));
}

// ---- the loosen dialog's model
// --------------------------------------------------------------

TEST(LoosenViewModelTest, EmptyWrongRightAndAFailedCheck) {
    QUILLBOX_REQUIRE_SERVER();
    OpenVaultWindow w;
    // Used without a dialog: runTask() drives each submit() to its end, and the spy counts the
    // notices a view would get.
    LoosenViewModel model(*w.vault);
    QSignalSpy notices(&model, &LoosenViewModel::changed);

    // An empty password gets a message of its own, different from the one for a wrong password,
    // and starts no cover.
    EXPECT_FALSE(runTask(model.submit(QString())).get());
    EXPECT_EQ(model.error(), QStringLiteral("Type your master password"));
    EXPECT_FALSE(w.vault->loosenCovered());

    model.edited();
    EXPECT_FALSE(model.error().has_value()) << "editing clears the error";

    EXPECT_FALSE(runTask(model.submit(QStringLiteral("not the password"))).get());
    EXPECT_EQ(model.error(), QStringLiteral("Wrong master password"));
    EXPECT_FALSE(model.checking());
    EXPECT_FALSE(w.vault->loosenCovered());

    // Counted from here so that the notices of the earlier attempts don't help to reach the two
    // expected.
    const int before = notices.count();
    EXPECT_TRUE(runTask(model.submit(OpenVaultWindow::kMaster)).get());
    EXPECT_FALSE(model.error().has_value());
    EXPECT_TRUE(w.vault->loosenCovered()) << "a right password starts the cover";
    EXPECT_GE(notices.count() - before, 2) << "checking starts and ends";

    // With the database closed the check itself fails. Even the right password then gives false,
    // and the message asks to try again instead of calling the password wrong.
    runTask(w.auth->database().close()).get();
    EXPECT_FALSE(runTask(model.submit(OpenVaultWindow::kMaster)).get());
    EXPECT_EQ(model.error(), QStringLiteral("Could not check the master password. Try again."));
    EXPECT_FALSE(model.checking());
}

// ---- the gate
// ------------------------------------------------------------------------------

// An action that needs the master password on its first run, counting its runs.
struct GuardedAction {
    int runs = 0;
    // Set to false, the first run succeeds too and the gate has no reason to ask.
    bool needsPassword = true;
    // Returns a function and not a task, because the gate has to start the action a second time
    // and a coroutine runs only once. The function captures this, so the GuardedAction must
    // outlive the gate's run.
    std::function<QCoro::Task<>()> action() {
        return [this]() -> QCoro::Task<> {
            ++runs;
            // Only the first run throws. Two runs in the end therefore mean one refusal, one
            // question and one repeat, whichever password was typed in between.
            if (needsPassword && runs == 1)
                throw MasterPasswordRequired();
            co_return;
        };
    }
};

TEST(MasterPasswordGateTest, AsksOnceThenRunsTheActionAgain) {
    QUILLBOX_REQUIRE_SERVER();
    OpenVaultWindow w;
    GuardedAction guarded;
    GateRun run;
    // The gate tries the action first and opens the dialog only when that throws
    // MasterPasswordRequired; the right password then leads to the second try.
    run.start(w.window.get(), withMasterPassword(w.navigator, guarded.action(),
                                                 QStringLiteral("Open limit: 1 week"), true));
    ASSERT_TRUE(waitUntil([&] { return loosenDialog(w) != nullptr; }));
    LoosenDialog* dialog = loosenDialog(w);
    // This is the first try, made before the dialog opened; a wrong password must not add another.
    EXPECT_EQ(guarded.runs, 1);
    EXPECT_EQ(dialog->findChild<TextLabel*>(QStringLiteral("changeTitle"))->text(),
              QStringLiteral("Open limit: 1 week"));
    auto* note = dialog->findChild<KeyNote*>();
    ASSERT_TRUE(note);
    // The fourth argument of withMasterPassword() alone brings the plain note; the next test shows
    // the fifth one bringing the danger note.
    EXPECT_FALSE(note->isDanger());
    EXPECT_TRUE(waitUntil([&] { return dialog->field()->lineEdit()->hasFocus(); }))
        << "the field is focused at once";

    w.typeMasterPassword(QStringLiteral("not the password"));
    ASSERT_TRUE(waitUntil([&] { return !dialog->field()->errorText().isEmpty(); }));
    EXPECT_EQ(dialog->field()->errorText(), QStringLiteral("Wrong master password"));
    EXPECT_EQ(dialog->field()->lineEdit()->selectedText(), QStringLiteral("not the password"))
        << "the whole text is selected for typing again";
    EXPECT_FALSE(run.answer.has_value()) << "the dialog stays open";

    // The whole text is still selected, so one Backspace empties the field and the right password
    // is typed into an empty one.
    QTest::keyClick(dialog->field()->lineEdit(), Qt::Key_Backspace);
    EXPECT_TRUE(dialog->field()->errorText().isEmpty()) << "editing clears the error";

    w.typeMasterPassword(OpenVaultWindow::kMaster);
    ASSERT_TRUE(run.ended());
    EXPECT_TRUE(*run.answer);
    EXPECT_EQ(guarded.runs, 2);
    // The guarded action never touches the vault, so the cover comes from the password check in
    // the dialog.
    EXPECT_TRUE(w.vault->loosenCovered());
    // Lets the closed dialog go before it is looked up again.
    settle();
    EXPECT_EQ(loosenDialog(w), nullptr);
}

TEST(MasterPasswordGateTest, CancelAnswersFalseWithoutASecondRun) {
    QUILLBOX_REQUIRE_SERVER();
    OpenVaultWindow w;
    const struct {
        const char* how;
        // Passed as the gate's last argument. Together the two cases cover both ways to refuse and
        // both states of the note.
        bool neverAsk;
    } cases[] = {{"Cancel", true}, {"Escape", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        GuardedAction guarded;
        GateRun run;
        // The fourth argument is false in both cases, so a note can only come from neverAsk.
        run.start(w.window.get(), withMasterPassword(w.navigator, guarded.action(),
                                                     QStringLiteral("Move"), false, c.neverAsk));
        ASSERT_TRUE(waitUntil([&] { return loosenDialog(w) != nullptr; }));
        LoosenDialog* dialog = loosenDialog(w);
        auto* note = dialog->findChild<KeyNote*>();
        EXPECT_EQ(note != nullptr, c.neverAsk) << "no note without a kept key";
        if (note) {
            EXPECT_TRUE(note->isDanger());
        }
        if (QString::fromLatin1(c.how) == QLatin1String("Cancel"))
            click(dialog->findChild<AppButton*>(QStringLiteral("cancelButton")));
        else
            QTest::keyClick(dialog->field()->lineEdit(), Qt::Key_Escape);
        ASSERT_TRUE(run.ended());
        EXPECT_FALSE(*run.answer);
        // The one run is the try that made the gate ask; a refusal must not repeat the action.
        EXPECT_EQ(guarded.runs, 1);
        // Both cases share one window: without this the next pass could find the dialog that was
        // just closed.
        settle();
    }
}

TEST(MasterPasswordGateTest, OtherFailuresReachTheCallerAndAnActionThatRunsNeedsNoDialog) {
    QUILLBOX_REQUIRE_SERVER();
    OpenVaultWindow w;
    GuardedAction free;
    free.needsPassword = false;
    // Nobody types a password here, so the task could not end by itself if the gate had opened a
    // dialog.
    EXPECT_TRUE(runTask(withMasterPassword(w.navigator, free.action(), QStringLiteral("x"))).get());
    EXPECT_EQ(free.runs, 1);

    // The co_return after the throw is never reached, but it makes the lambda a coroutine: the
    // exception then travels inside the task and is not thrown by the call itself.
    auto failing = []() -> QCoro::Task<> {
        throw PolicyConflictException();
        co_return;
    };
    const auto end = runTask(withMasterPassword(w.navigator, failing, QStringLiteral("x")));
    // The gate handles only the demand for a password; a different exception passes through it to
    // the one who awaits the task.
    EXPECT_FALSE(end.ok());
    EXPECT_EQ(messageOf(end.error), PolicyConflictException().message());

    // A rule change reports it in the message bar instead.
    EXPECT_FALSE(runTask(changeAgentRule(w.navigator, failing, false, QStringLiteral("x"))).get());
    // The failure has become false plus a message, with nothing thrown. A cancelled dialog also
    // gives false but leaves the message bar empty, as the next test checks.
    EXPECT_EQ(w.message(), QStringLiteral("Could not save the rules for AI agents."));
}

// Loosening the open limit through the gate asks for the master password: a
// wrong one keeps the old rule; tightening saves at once.
TEST(MasterPasswordGateTest, LooseningTheOpenLimitAsksAndTighteningDoesNot) {
    QUILLBOX_REQUIRE_SERVER();
    OpenVaultWindow w;
    // The rest builds on this start: seen from day, week is looser and each is tighter.
    ASSERT_EQ(w.vault->storedPolicy().policy().limit(), OpenRule::day);
    VaultProvider* vault = w.vault.get();
    // Makes an action the gate can call twice. The vault pointer and the rule are captured by
    // value, so the action stays valid after this helper has returned.
    const auto setLimit = [vault](OpenRule rule) {
        return [vault, rule]() { return vault->setOpenLimit(rule); };
    };

    GateRun loosen;
    loosen.start(w.window.get(), changeAgentRule(w.navigator, setLimit(OpenRule::week), true,
                                                 QStringLiteral("Open limit: 1 week")));
    ASSERT_TRUE(waitUntil([&] { return loosenDialog(w) != nullptr; }));
    w.typeMasterPassword(QStringLiteral("not the password"));
    // Cancelling only after a wrong attempt shows that the attempt itself saved nothing.
    ASSERT_TRUE(waitUntil([&] { return !loosenDialog(w)->field()->errorText().isEmpty(); }));
    click(loosenDialog(w)->findChild<AppButton*>(QStringLiteral("cancelButton")));
    ASSERT_TRUE(loosen.ended());
    EXPECT_FALSE(*loosen.answer);
    EXPECT_TRUE(w.message().isEmpty()) << "a cancelled change shows no error";
    // Reads the rules again first, so that the check does not rest on what the provider still held
    // from before.
    runTask(w.vault->reloadPolicy()).get();
    EXPECT_EQ(w.vault->storedPolicy().policy().limit(), OpenRule::day) << "the old rule stays";

    GateRun tighten;
    tighten.start(w.window.get(), changeAgentRule(w.navigator, setLimit(OpenRule::each), false,
                                                  QStringLiteral("Open limit: Every time")));
    // Ends with nobody typing anything, which it could not do if the gate were waiting for a
    // password.
    ASSERT_TRUE(tighten.ended());
    EXPECT_TRUE(*tighten.answer);
    EXPECT_EQ(loosenDialog(w), nullptr) << "tightening does not ask";
    runTask(w.vault->reloadPolicy()).get();
    EXPECT_EQ(w.vault->storedPolicy().policy().limit(), OpenRule::each);
}

TEST(MasterPasswordGateTest, LoosenDialogScreenshot) {
    QUILLBOX_REQUIRE_SERVER();
    OpenVaultWindow w(QSize(1280, 720), Brightness::dark);
    GuardedAction guarded;
    GateRun run;
    run.start(w.window.get(),
              withMasterPassword(w.navigator, guarded.action(),
                                 QStringLiteral("“Bank”: never ask · 2 entries"), true, true));
    ASSERT_TRUE(waitUntil([&] { return loosenDialog(w) != nullptr; }));
    // A wrong password on purpose, so that the picture shows the dialog with its error text.
    w.typeMasterPassword(QStringLiteral("wrong"));
    ASSERT_TRUE(waitUntil([&] { return !loosenDialog(w)->field()->errorText().isEmpty(); }));
    savePng(w.window.get(), QStringLiteral("loosen-dialog-dark-1280x720"));
    // Ends the gate before the test does; its task still refers to guarded and run.
    QTest::keyClick(loosenDialog(w)->field()->lineEdit(), Qt::Key_Escape);
    ASSERT_TRUE(run.ended());
}

// ---- the open limit and the folder lines
// ---------------------------------------------------

NewAccount doorIn(const QString& folder) {
    NewAccount fields;
    fields.name = QStringLiteral("Front door");
    fields.category = folder;
    // A door code and no password. Folder counts leave such an entry out, so a folder with nothing
    // else in it reads as having no entries.
    fields.doorCode = DoorCode{QStringLiteral("Main entrance"),
                               {NamedCode{QStringLiteral("Code"), QStringLiteral("1234")}}};
    return fields;
}

TEST(OpenLimitViewModelTest, FolderLinesLabelsAndSummary) {
    QUILLBOX_REQUIRE_SERVER();
    OpenVaultWindow w;
    // Created before there are any entries or rules; the later checks show that it follows the
    // vault without being told to reload.
    OpenLimitViewModel model(*w.vault, w.auth.get());
    EXPECT_EQ(model.folderSummary(), QStringLiteral("Every folder follows the open limit"));
    EXPECT_EQ(model.description(), QStringLiteral("Open limit for AI agents: Until midnight"));

    const Account bank = w.add(QStringLiteral("Bank"), QStringLiteral("bank"));
    w.add(QStringLiteral("Broker"), QStringLiteral("bank"));
    w.add(QStringLiteral("Mail"), QStringLiteral("Work"));
    runTask(w.vault->addAccount(doorIn(QStringLiteral("Doors")))).get();
    // Starts the cover that the looser folder rules below need; without it, setting them would be
    // refused.
    ASSERT_TRUE(runTask(w.vault->confirmMasterPassword(OpenVaultWindow::kMaster)).get());
    // Admits one of the two entries in this folder by its id, which is where "1 of 2 entries"
    // comes from.
    runTask(
        w.vault->setFolderRule(QStringLiteral("bank"), OpenRule::always, QStringList{bank.id()}))
        .get();
    runTask(w.vault->setFolderRule(QStringLiteral("Doors"), OpenRule::week)).get();
    // No entry is in this folder; the rule alone is enough to put it on the list.
    runTask(w.vault->setFolderRule(QStringLiteral("Archive"), OpenRule::each)).get();

    QStringList lines;
    for (const FolderRuleInfo& info : model.folders())
        lines << info.name + QStringLiteral(": ") + info.label();
    // Sorted by plain character codes, "bank" would come last, after "Work". Work has an entry but
    // no rule, so it is listed as following the vault.
    EXPECT_EQ(lines, (QStringList{QStringLiteral("Archive: Every time · no entries"),
                                  QStringLiteral("bank: Never ask · 1 of 2 entries"),
                                  QStringLiteral("Doors: Once a week · no entries"),
                                  QStringLiteral("Work: Same as the vault")}))
        << "sorted without regard to case; door codes are not counted";
    // Only folders with a rule of their own appear here, so Work is left out. A folder with
    // nothing to count is marked as empty.
    EXPECT_EQ(model.folderSummary(), QStringLiteral("Archive: every time (empty) · bank: never "
                                                    "ask · Doors: once a week (empty)"));
    EXPECT_TRUE(model.keepsKey());

    runTask(w.vault->setFolderRule(QStringLiteral("Work"), OpenRule::day)).get();
    runTask(w.vault->setFolderRule(QStringLiteral("Zeta"), OpenRule::month)).get();
    // Five folders have a rule now: Archive, bank, Doors, Work and Zeta. The first three are
    // written out and the other two become "+2".
    EXPECT_TRUE(model.folderSummary().endsWith(QStringLiteral(" · +2")))
        << model.folderSummary().toStdString();
    // Each folder that is written out brings one colon, so three colons mean three named folders.
    EXPECT_EQ(model.folderSummary().count(QStringLiteral(": ")), 3);
}

TEST(OpenLimitViewModelTest, UnreadableRulesWarnAndShowNotSet) {
    QUILLBOX_REQUIRE_SERVER();
    OpenVaultWindow w;
    // A limit other than the starting one, so the label checked further down can't pass by showing
    // the default.
    runTask(w.vault->setOpenLimit(OpenRule::each)).get();
    // Written straight to the table, past the provider, which learns of it only when something
    // reads the rules again.
    w.database.exec(QStringLiteral("UPDATE vault_policy SET policy = 'not sealed'"));
    // Has to exist before the group is shown, because the announcement comes when the group finds
    // the rules unreadable.
    AnnouncementLog log(w.window.get());
    auto* group = w.show(new AgentRulesGroup(*w.vault, w.auth.get()));
    ASSERT_TRUE(waitUntil([&] { return group->viewModel()->unreadable(); }))
        << "the group reads the rules again when it shows";
    EXPECT_TRUE(group->viewModel()->warns());
    // The group does not present a limit as chosen while the rules can't be read, although the
    // limit in force is still the strict one.
    EXPECT_EQ(group->findChild<TextLabel*>(QStringLiteral("openLimitValue"))->text(),
              QStringLiteral("Not set"));
    EXPECT_TRUE(group->findChild<KeyNote*>(QStringLiteral("unreadableNote"))->isVisible());
    EXPECT_TRUE(log.contains(OpenLimitText::unreadableNote()));

    // This button is never shown: its texts come from the vault's state, not from being visible.
    OpenLimitButton pill(*w.vault, w.auth.get(), false);
    EXPECT_EQ(pill.tip(), OpenLimitText::unreadableNote());
    EXPECT_EQ(pill.spokenLabel(), QStringLiteral("Open limit for AI agents: Every time"));

    // Choosing the limit it holds anyway saves it, which makes the rules readable
    // again.
    QMenu* menu = group->openMenu();
    ASSERT_TRUE(menu);
    QAction* each = menu->findChild<QAction*>(QStringLiteral("openLimit_each"));
    ASSERT_TRUE(each);
    EXPECT_FALSE(each->isChecked()) << "nothing is checked while the rules can't be read";
    // With readable rules, choosing the current limit saves nothing. Here it has to save, as that
    // replaces the unreadable text in the table.
    each->trigger();
    ASSERT_TRUE(waitUntil([&] { return !group->viewModel()->unreadable(); }));
    EXPECT_FALSE(group->findChild<KeyNote*>(QStringLiteral("unreadableNote"))->isVisible());
    // The button was not touched; it follows the vault that the group has just saved to.
    EXPECT_EQ(pill.tip(), QStringLiteral("Open limit for AI agents"));
}

// ---- the open-limit menu
// -------------------------------------------------------------------

TEST(OpenLimitMenuTest, LooseningAsksTighteningSavesAndTheSameLimitDoesNothing) {
    QUILLBOX_REQUIRE_SERVER();
    OpenVaultWindow w;
    auto* button = w.show(new OpenLimitButton(*w.vault, w.auth.get(), false));
    // A save makes the vault send this signal, so a count of zero shows that nothing was saved.
    QSignalSpy vaultNotices(w.vault.get(), &VaultProvider::changed);

    QMenu* menu = button->openMenu();
    ASSERT_TRUE(menu);
    EXPECT_TRUE(menu->findChild<QAction*>(QStringLiteral("openLimit_day"))->isChecked());
    // Only the limits themselves can be ticked, so counting the checkable actions leaves out
    // whatever else the menu holds.
    const QList<QAction*> items = menu->actions();
    EXPECT_EQ(
        std::count_if(items.begin(), items.end(), [](QAction* a) { return a->isCheckable(); }), 5);
    menu->findChild<QAction*>(QStringLiteral("openLimit_day"))->trigger();
    // Gives an unwanted save the time to show up before the count is checked.
    settle();
    EXPECT_EQ(vaultNotices.count(), 0) << "the current limit is not saved again";
    menu->close();

    // The menu is fetched again for each choice; a pointer from an earlier openMenu() is not used
    // after that menu has closed.
    menu = button->openMenu();
    menu->findChild<QAction*>(QStringLiteral("openLimit_week"))->trigger();
    ASSERT_TRUE(waitUntil([&] { return loosenDialog(w) != nullptr; }));
    EXPECT_EQ(loosenDialog(w)->findChild<TextLabel*>(QStringLiteral("changeTitle"))->text(),
              QStringLiteral("Open limit: 1 week"));
    ASSERT_TRUE(loosenDialog(w)->findChild<KeyNote*>());
    EXPECT_FALSE(loosenDialog(w)->findChild<KeyNote*>()->isDanger());
    click(loosenDialog(w)->findChild<AppButton*>(QStringLiteral("cancelButton")));
    // Wait until this dialog is gone, or the next lookup could find it in place of the new one.
    ASSERT_TRUE(waitUntil([&] { return loosenDialog(w) == nullptr; }));
    EXPECT_EQ(w.vault->storedPolicy().policy().limit(), OpenRule::day);
    EXPECT_TRUE(w.message().isEmpty());

    menu = button->openMenu();
    menu->findChild<QAction*>(QStringLiteral("openLimit_week"))->trigger();
    ASSERT_TRUE(waitUntil([&] { return loosenDialog(w) != nullptr; }));
    w.typeMasterPassword(OpenVaultWindow::kMaster);
    // A menu choice gives the test no task to wait for, so it watches the stored rule instead.
    ASSERT_TRUE(
        waitUntil([&] { return w.vault->storedPolicy().policy().limit() == OpenRule::week; }));
    EXPECT_EQ(button->viewModel()->limitLabel(), QStringLiteral("1 week"));

    menu = button->openMenu();
    menu->findChild<QAction*>(QStringLiteral("openLimit_each"))->trigger();
    ASSERT_TRUE(
        waitUntil([&] { return w.vault->storedPolicy().policy().limit() == OpenRule::each; }));
    EXPECT_EQ(loosenDialog(w), nullptr) << "tightening does not ask";
}

TEST(OpenLimitMenuTest, TheMenuIsNarrowAndTicksTheCurrentLimit) {
    QUILLBOX_REQUIRE_SERVER();
    OpenVaultWindow w;
    auto* button = w.show(new OpenLimitButton(*w.vault, w.auth.get(), false));
    // Two limits, so that the mark has to move from one row to the other. The order matters: going
    // from day to each is a tightening and needs no password.
    for (const OpenRule current : {OpenRule::day, OpenRule::each}) {
        SCOPED_TRACE(current.id().toStdString());
        // In the first pass the vault already has this limit and nothing is saved.
        if (current != w.vault->storedPolicy().policy().limit())
            runTask(w.vault->setOpenLimit(current)).get();
        QMenu* menu = button->openMenu();
        ASSERT_TRUE(menu);
        settle();
        EXPECT_LE(menu->sizeHint().width(), 360) << "its notes wrap";
        // The current limit's row carries a mark in the accent colour; no other row does.
        const QImage shot = menu->grab().toImage();
        // Taken from the button's own theme, so the search uses the colour the menu is drawn with.
        const QColor accent = AppColors::of(button).primary;
        for (const OpenRule rule : OpenRule::limitChoices()) {
            QAction* item =
                menu->findChild<QAction*>(QStringLiteral("openLimit_%1").arg(rule.id()));
            ASSERT_TRUE(item);
            // (The tick's lines are thin: their pixels are the accent softened.)
            const int marked = pixelsNear(shot, accent, menu->actionGeometry(item), 110);
            // The other rows must have no pixel near the accent at all; the current one needs more
            // than three, so a speck or two does not pass for a tick.
            if (rule == current)
                EXPECT_GT(marked, 3) << rule.id().toStdString();
            else
                EXPECT_EQ(marked, 0) << rule.id().toStdString();
        }
        menu->close();
        settle();
    }
}

TEST(OpenLimitMenuTest, AnOutdatedAgentModuleWarnsAsSoonAsItConnects) {
    QUILLBOX_REQUIRE_SERVER();
    OpenVaultWindow w;
    // Belongs to a service that the whole process shares. It is reset before use, so an earlier
    // test can't influence this one, and again at the end for those that follow.
    AgentModuleWatch& watch = AgentPromptService::instance().moduleWatch();
    watch.reset();
    runTask(w.vault->setOpenLimit(OpenRule::each)).get();
    auto* button = w.show(new OpenLimitButton(*w.vault, w.auth.get(), false));
    EXPECT_FALSE(button->viewModel()->warns());
    watch.moduleSpoke(agent_bridge::kProtocol);
    EXPECT_FALSE(button->viewModel()->warns()) << "a current module";
    // One step behind the protocol this build speaks is already enough for the warning.
    watch.moduleSpoke(agent_bridge::kProtocol - 1);
    EXPECT_TRUE(button->viewModel()->warns());
    EXPECT_EQ(button->toolTip(), OpenLimitText::moduleOutdatedNote())
        << "the button tells at once, with nothing else changed";
    watch.reset();
    EXPECT_FALSE(button->viewModel()->warns());
}

TEST(OpenLimitMenuTest, Screenshot) {
    QUILLBOX_REQUIRE_SERVER();
    // Three widths in two themes make six pictures, each from a window of its own.
    for (const int width : {400, 900, 1280}) {
        for (const Brightness b : {Brightness::light, Brightness::dark}) {
            OpenVaultWindow w(QSize(width, 720), b);
            auto* bar = new QWidget();
            auto* row = new QHBoxLayout(bar);
            row->addStretch(1);
            auto* pill = new OpenLimitButton(*w.vault, w.auth.get(), false);
            row->addWidget(pill);
            // The second button differs only in its last argument; both stand in the same row so
            // that the picture shows the two forms together.
            row->addWidget(new OpenLimitButton(*w.vault, w.auth.get(), true));
            auto* page = new QWidget();
            auto* column = new QVBoxLayout(page);
            column->addWidget(bar);
            column->addStretch(1);
            w.show(page);
            QMenu* menu = pill->openMenu();
            ASSERT_TRUE(menu);
            settle();
            // The menu is a window of its own: drawn over the window's picture where it
            // stands.
            QPixmap shot = w.window->grab();
            QPainter painter(&shot);
            // A menu's position is in screen coordinates, so it is mapped into the window's before
            // drawing.
            painter.drawPixmap(w.window->mapFromGlobal(menu->pos()), menu->grab());
            // The painter has to finish before the picture it paints on is saved.
            painter.end();
            const QString dir =
                QStringLiteral(QUILLBOX_TEST_OUTPUT_DIR) + QStringLiteral("/screenshots");
            QDir().mkpath(dir);
            EXPECT_TRUE(shot.save(dir + QStringLiteral("/open-limit-menu-%1-%2x720.png")
                                            .arg(brightnessName(b))
                                            .arg(width)));
            menu->close();
        }
    }
}

// ---- the folder-rule dialog
// ----------------------------------------------------------------

TEST(FolderRuleViewModelTest, StartsToAdmitAndTracksChanges) {
    QUILLBOX_REQUIRE_SERVER();
    OpenVaultWindow w;
    // One lower-case and one capital initial, so the order of the names shows whether case counts.
    const Account bank = w.add(QStringLiteral("bank"), QStringLiteral("Money"));
    const Account broker = w.add(QStringLiteral("Broker"), QStringLiteral("Money"));
    runTask(w.vault->addAccount(doorIn(QStringLiteral("Money")))).get();

    // Without an entry id the dialog's model starts at the choice of a rule, with none selected as
    // the folder has none.
    FolderRuleViewModel plain(*w.vault, QStringLiteral("Money"));
    EXPECT_EQ(plain.step(), FolderRuleViewModel::Step::rules);
    EXPECT_FALSE(plain.selected().has_value());
    EXPECT_FALSE(plain.hasChanges());
    EXPECT_EQ(plain.changeLabel(), QStringLiteral("“Money”: same as the vault"));
    QStringList names;
    for (const AccountRef& entry : plain.entries())
        names << entry->name();
    // Plain character order would put "Broker" and "Front door" before "bank". The door entry is
    // listed although it can't be ticked.
    EXPECT_EQ(names, (QStringList{QStringLiteral("bank"), QStringLiteral("Broker"),
                                  QStringLiteral("Front door")}));
    EXPECT_EQ(plain.tickableCount(), 2) << "the door code is app-only";

    // An entry id means that the entry is to be admitted: the model goes straight to the entries,
    // selects "never ask" and ticks that one. This counts as a change before the user has done
    // anything.
    FolderRuleViewModel admit(*w.vault, QStringLiteral("Money"), bank.id());
    EXPECT_EQ(admit.step(), FolderRuleViewModel::Step::entries);
    EXPECT_EQ(admit.selected(), OpenRule::always);
    EXPECT_TRUE(admit.isTicked(bank.id()));
    EXPECT_EQ(admit.changeLabel(), QStringLiteral("“Money”: never ask · 1 entry"));
    EXPECT_TRUE(admit.hasChanges());
    // Ticks the two entries that can be ticked and passes over the door code, hence "2 entries"
    // for a folder of three.
    admit.tickAll(true);
    EXPECT_TRUE(admit.allTicked());
    EXPECT_EQ(admit.changeLabel(), QStringLiteral("“Money”: never ask · 2 entries"));
    admit.tick(broker.id(), false);
    EXPECT_EQ(admit.tickedCount(), 1);

    // Saving a new admission needs the master password.
    const auto refused = runTask(admit.save());
    // No password has been confirmed on this vault yet, so the save is refused and nothing is
    // admitted.
    EXPECT_FALSE(refused.ok());
    EXPECT_FALSE(admit.saving()) << "saving ends also on failure";
    ASSERT_TRUE(runTask(w.vault->confirmMasterPassword(OpenVaultWindow::kMaster)).get());
    // The same model is saved again: the refused attempt has kept its rule and its ticks.
    runTask(admit.save()).get();
    EXPECT_EQ(w.vault->admittedIn(QStringLiteral("Money")), QStringList{bank.id()});
    // After a save, changes are measured against what was saved.
    EXPECT_FALSE(admit.hasChanges());
    EXPECT_FALSE(admit.emptyWithRule());
}

TEST(FolderRuleDialogTest, AdmittingAnEntryAsksWithTheDangerNote) {
    QUILLBOX_REQUIRE_SERVER();
    OpenVaultWindow w;
    const Account bank = w.add(QStringLiteral("Bank"), QStringLiteral("Money"));
    GateRun run;
    run.start(w.window.get(),
              showFolderRuleDialog(w.navigator, QStringLiteral("Money"), bank.id()));
    // Filled in by the lambda below, which looks for the dialog again and again until it is there.
    FolderRuleDialog* dialog = nullptr;
    ASSERT_TRUE(
        waitUntil([&] { return (dialog = w.window->findChild<FolderRuleDialog*>()) != nullptr; }));
    settle();
    EXPECT_TRUE(dialog->findChild<QWidget*>(QStringLiteral("entriesStep"))->isVisible());
    EXPECT_FALSE(dialog->findChild<AppButton*>(QStringLiteral("tickAllButton"))->isVisible())
        << "one entry to tick: neither tick all nor clear all";
    auto* save = dialog->findChild<AppButton*>(QStringLiteral("saveEntriesButton"));
    EXPECT_EQ(save->label(), QStringLiteral("Never ask for 1 entry"));
    // The folder dialog stays open while the gate asks on top of it; the right password then lets
    // the save finish and ends both.
    click(save);
    ASSERT_TRUE(waitUntil([&] { return loosenDialog(w) != nullptr; }));
    auto* note = loosenDialog(w)->findChild<KeyNote*>();
    ASSERT_TRUE(note);
    EXPECT_TRUE(note->isDanger());
    EXPECT_EQ(loosenDialog(w)->findChild<TextLabel*>(QStringLiteral("changeTitle"))->text(),
              QStringLiteral("“Money”: never ask · 1 entry"));
    w.typeMasterPassword(OpenVaultWindow::kMaster);
    ASSERT_TRUE(run.ended());
    EXPECT_TRUE(*run.answer);
    EXPECT_EQ(w.vault->admittedIn(QStringLiteral("Money")), QStringList{bank.id()});
}

// Removing "Every time" hands the folder to the vault's looser limit, so the gate asks first.
TEST(FolderRuleDialogTest, ADoorOnlyFolderWithARuleOffersToRemoveIt) {
    QUILLBOX_REQUIRE_SERVER();
    OpenVaultWindow w;
    runTask(w.vault->addAccount(doorIn(QStringLiteral("Doors")))).get();
    // Stricter than the vault's starting limit, so it is saved here without a password.
    runTask(w.vault->setFolderRule(QStringLiteral("Doors"), OpenRule::each)).get();
    GateRun run;
    run.start(w.window.get(), showFolderRuleDialog(w.navigator, QStringLiteral("Doors")));
    FolderRuleDialog* dialog = nullptr;
    ASSERT_TRUE(
        waitUntil([&] { return (dialog = w.window->findChild<FolderRuleDialog*>()) != nullptr; }));
    settle();
    // The folder does hold an entry, but a door code doesn't count, so the dialog treats the
    // folder as empty.
    EXPECT_TRUE(dialog->findChild<QWidget*>(QStringLiteral("emptyFolderNote"))->isVisible());
    click(dialog->findChild<AppButton*>(QStringLiteral("removeRuleButton")));
    ASSERT_TRUE(waitUntil([&] { return loosenDialog(w) != nullptr; }));
    w.typeMasterPassword(OpenVaultWindow::kMaster);
    ASSERT_TRUE(run.ended());
    EXPECT_TRUE(*run.answer);
    // No value means that the folder follows the vault again, which is different from a rule that
    // happens to equal the vault's limit.
    EXPECT_FALSE(w.vault->folderRule(QStringLiteral("Doors")).has_value());
}

TEST(FolderRuleDialogTest, Screenshot) {
    QUILLBOX_REQUIRE_SERVER();
    OpenVaultWindow w;
    w.add(QStringLiteral("Bank"), QStringLiteral("Money"));
    // The same as the vault's starting limit, so this is no loosening and needs no password.
    runTask(w.vault->setFolderRule(QStringLiteral("Money"), OpenRule::day)).get();
    GateRun run;
    run.start(w.window.get(), showFolderRuleDialog(w.navigator, QStringLiteral("Money")));
    FolderRuleDialog* dialog = nullptr;
    ASSERT_TRUE(
        waitUntil([&] { return (dialog = w.window->findChild<FolderRuleDialog*>()) != nullptr; }));
    // Changes the choice in the dialog only, so that the picture shows a pending change; nothing
    // is saved.
    dialog->viewModel()->select(OpenRule::week);
    savePng(w.window.get(), QStringLiteral("folder-rule-dialog-light-1280x720"));
    click(dialog->findChild<AppButton*>(QStringLiteral("cancelButton")));
    ASSERT_TRUE(run.ended());
    EXPECT_FALSE(*run.answer);
}

// Moving an entry into a folder whose rule is looser goes through the gate.
TEST(MasterPasswordGateTest, MovingIntoALooserFolderAsksFirst) {
    QUILLBOX_REQUIRE_SERVER();
    OpenVaultWindow w;
    const Account mail = w.add(QStringLiteral("Mail"), QStringLiteral("Strict"));
    // Tightening needs no password, while the month rule two steps below is looser than the
    // vault's limit and does.
    runTask(w.vault->setFolderRule(QStringLiteral("Strict"), OpenRule::each)).get();
    ASSERT_TRUE(runTask(w.vault->confirmMasterPassword(OpenVaultWindow::kMaster)).get());
    runTask(w.vault->setFolderRule(QStringLiteral("Loose"), OpenRule::month)).get();
    // A new session holds no cover: the move must ask.
    VaultProvider fresh(w.auth->database());
    runTask(fresh.loadAccounts()).get();
    // The window must work with the same provider as the move: the cover has to start on the
    // provider that makes the second try.
    w.context->setVault(&fresh);
    VaultProvider* vault = &fresh;
    // Copied so that the action owns what it needs; the gate calls it once before the question and
    // once after.
    const QString id = mail.id();
    GateRun run;
    run.start(w.window.get(),
              withMasterPassword(
                  w.navigator,
                  [vault, id]() { return vault->setAccountCategory(id, QStringLiteral("Loose")); },
                  OpenLimitText::move(mail.name(), QStringLiteral("Loose"))));
    ASSERT_TRUE(waitUntil([&] { return loosenDialog(w) != nullptr; }));
    EXPECT_EQ(loosenDialog(w)->findChild<TextLabel*>(QStringLiteral("changeTitle"))->text(),
              QStringLiteral("Move “Mail” to “Loose”"));
    // The first try was refused before anything changed; the entry moves only in the second.
    EXPECT_EQ(fresh.getAccount(id)->category(), QStringLiteral("Strict")) << "not moved yet";
    w.typeMasterPassword(OpenVaultWindow::kMaster);
    ASSERT_TRUE(run.ended());
    EXPECT_TRUE(*run.answer);
    EXPECT_EQ(fresh.getAccount(id)->category(), QStringLiteral("Loose"));
    // Puts the window's own provider back, because fresh is destroyed before the window is.
    w.context->setVault(w.vault.get());
}

} // namespace
} // namespace quillbox
