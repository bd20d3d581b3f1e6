// The lock and clipboard rows of the settings screen, the generator's styles in the editor's
// model, and the "Vault health" screen, on the private MariaDB.
#include "open_vault_window.h"

#include "providers/vault_health_monitor.h"
#include "ui_test_support.h"

#include "models/item_meta.h"
#include "services/app_settings.h"
#include "ui/app/program_screens.h"
#include "ui/core/widgets/app_button.h"
#include "ui/core/widgets/app_switch.h"
#include "ui/core/widgets/app_top_bar.h"
#include "ui/core/widgets/containers.h"
#include "ui/core/widgets/segmented_choice.h"
#include "ui/core/widgets/settings_group.h"
#include "ui/core/widgets/text_label.h"
#include "ui/features/account/view_models/account_edit_view_model.h"
#include "ui/features/account/views/account_detail_view.h"
#include "ui/features/agent/views/agent_activity_view.h"
#include "ui/features/health/views/vault_health_view.h"
#include "ui/features/settings/views/settings_view.h"

#include <QLabel>
#include <QScrollArea>

namespace quillbox {
namespace {

using namespace quillbox::test;

TEST(SecuritySettingsTest, RowsShowAndChangeTheLockAndClipboardChoices) {
    QUILLBOX_REQUIRE_SERVER();
    // The folder and the settings outlive the window that shows them.
    QTemporaryDir dir;
    // The settings ask a function for their path, and the path is captured by value. The second
    // AppSettings below is given the same file.
    AppSettings settings(
        [p = dir.filePath("ui_settings.json")]() -> std::optional<QString> { return p; });
    OpenVaultWindow w(QSize(1280, 720), Brightness::light);
    auto* view = new SettingsView(*w.auth, w.vault.get(), w.theme.get(), &settings);
    w.show(view);
    settle(5);
    auto* lockAfter = view->findChild<SegmentedChoice*>(QStringLiteral("lockAfterChoice"));
    auto* minimise = view->findChild<AppSwitch*>(QStringLiteral("lockOnMinimiseSwitch"));
    auto* clipboard = view->findChild<SegmentedChoice*>(QStringLiteral("clipboardClearChoice"));
    auto* tray = view->findChild<AppSwitch*>(QStringLiteral("keepInTraySwitch"));
    ASSERT_TRUE(lockAfter && minimise && clipboard && tray);
    // selected() gives the value of the chosen segment and not its index: 15 minutes is the third
    // segment.
    EXPECT_EQ(lockAfter->selected().toInt(), 15) << "the default";
    EXPECT_EQ(clipboard->selected().toInt(), 30);
    EXPECT_FALSE(minimise->isOn());
    EXPECT_FALSE(tray->isOn()) << "closing the window ends the program unless chosen";
    savePng(w.window.get(), QStringLiteral("settings-security-light-1280x720"));

    // Segments: 1, 5, 15 min, 1 h, Never; 10, 30, 90 s, Never.
    const struct {
        SegmentedChoice* choice;
        int segment;
        // Reads the choice back from the settings, so a click counts once it was stored and not
        // when the control merely looks different. "Never" is kept as an empty optional, hence the
        // negated cases.
        std::function<bool()> took;
    } cases[] = {
        {lockAfter, 1, [&] { return settings.lockAfterMinutes() == 5; }},
        {lockAfter, 4, [&] { return !settings.lockAfterMinutes(); }},
        {lockAfter, 3, [&] { return settings.lockAfterMinutes() == 60; }},
        {clipboard, 2, [&] { return settings.clipboardClearSeconds() == 90; }},
        {clipboard, 3, [&] { return !settings.clipboardClearSeconds(); }},
    };
    // The order matters: each click moves away from the value before it (15 to 5 to never to 60
    // minutes, then 30 to 90 seconds to never), so no case can pass on a value that was already
    // set.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.segment);
        // An ASSERT, because at() on a missing segment would end the whole run.
        ASSERT_GT(c.choice->segments().size(), c.segment);
        click(c.choice->segments().at(c.segment));
        EXPECT_TRUE(c.took());
    }
    click(minimise);
    EXPECT_TRUE(settings.lockOnMinimise());
    click(tray);
    EXPECT_TRUE(settings.keepInTray());
    // Writes go on in the background; without this wait the second reader could load the file
    // before the last choice is in it.
    settings.waitForWrites();
    // A separate object with no shared state, so what it reports must have come from the file.
    AppSettings reread(
        [p = dir.filePath("ui_settings.json")]() -> std::optional<QString> { return p; });
    runTask(reread.load()).get();
    EXPECT_TRUE(reread.keepInTray()) << "the choice is kept";
    // A change made elsewhere (another window) shows.
    settings.setLockAfterMinutes(1);
    // The settings were changed directly and not through the control, so the view must be
    // listening: the choice moves from 60 to 1 without a click.
    EXPECT_EQ(lockAfter->selected().toInt(), 1);
    settings.waitForWrites(); // before the folder goes
}

TEST(GeneratorStyleTest, EditorFillsThePasswordInTheChosenStyle) {
    QUILLBOX_REQUIRE_SERVER();
    OpenVaultWindow w;
    AccountEditViewModel model(std::nullopt, QStringLiteral("login"), *w.vault);
    // Fewer words than the passphrase needs: seven parts from four words means that some repeat,
    // which the generator has to allow.
    const QStringList words = {"amber", "birch", "cedar", "delta"};
    GeneratorRecipe recipe;
    recipe.style = GeneratorStyle::passphrase;
    recipe.words = 7;
    recipe.separator = QStringLiteral(" ");
    ASSERT_TRUE(model.generatePassword(recipe, words));
    // None of the words contains a space, so splitting at the separator gives back exactly the
    // chosen parts.
    const QStringList parts = model.text(EditInput::password).split(' ');
    EXPECT_EQ(parts.size(), 7);
    for (const QString& p : parts)
        EXPECT_TRUE(words.contains(p)) << p.toStdString();

    recipe.style = GeneratorStyle::readable;
    // This style is measured in characters, while the passphrase above was measured in words.
    recipe.readableLength = 32;
    ASSERT_TRUE(model.generatePassword(recipe, words));
    EXPECT_EQ(model.text(EditInput::password).size(), 32);

    // Without a word list nothing is overwritten.
    const QString before = model.text(EditInput::password);
    recipe.style = GeneratorStyle::passphrase;
    // A passphrase cannot be made from an empty list. The model answers false and leaves the
    // password alone, so the owner does not lose what was there.
    EXPECT_FALSE(model.generatePassword(recipe, {}));
    EXPECT_EQ(model.text(EditInput::password), before);
}

// A vault with something of every kind to find.
void seedFindings(OpenVaultWindow& w) {
    w.add(QStringLiteral("Shop")); // the helper gives every entry one password: reused
    w.add(QStringLiteral("Forum"));
    NewAccount card;
    card.name = QStringLiteral("Credit card");
    // Long and used nowhere else in this vault, so the card is not reported for its password; what
    // it adds is the expiry.
    card.password = QStringLiteral("x7#Kq!vR2m$Lp9@Zt4&Wn");
    ItemMeta meta;
    // Counted from today so that the test does not age: 12 days ahead is soon enough to be
    // "expiring" and not yet "expired".
    meta.expires = QDate::currentDate().addDays(12).toString(Qt::ISODate);
    meta.ask = true;
    card.meta = meta;
    runTask(w.vault->addAccount(card)).get();
    NewAccount router;
    router.name = QStringLiteral("Router");
    // Short and easily guessed; this is the entry behind the "weak" group.
    router.password = QStringLiteral("admin");
    runTask(w.vault->addAccount(router)).get();
    NewAccount bank;
    bank.name = QStringLiteral("Bank");
    bank.website = QStringLiteral("bank.example");
    bank.password = QStringLiteral("Qm9!vT3#pLx8@Rw2$Zk5");
    // Only `ask` is set and the other fields keep their defaults, so Bank has no expiry date.
    bank.meta = ItemMeta{.ask = true};
    runTask(w.vault->addAccount(bank)).get();
    NewAccount key;
    key.name = QStringLiteral("Bank authenticator");
    // The same site as Bank's, written with a scheme and "www". This entry holds the one-time code
    // secret and has no password of its own.
    key.website = QStringLiteral("https://www.bank.example");
    key.totpSecret = QStringLiteral("JBFHX9CSUMMI2IFV");
    runTask(w.vault->addAccount(key)).get();
}

TEST(VaultHealthViewTest, GroupsFindingsOpensTheEntryAndFollowsTheVault) {
    QUILLBOX_REQUIRE_SERVER();
    OpenVaultWindow w;
    seedFindings(w);
    QStringList opened;
    ScreenLinks links;
    // The link only records the id, so a click on a finding can be checked without an entry really
    // opening over the list.
    links.openEntry = [&](QWidget*, const QString& id) { opened << id; };
    w.context->setLinks(links);
    auto* view = w.show(new VaultHealthView(*w.vault));
    settle(5);
    for (const char* group :
         {"agentRiskGroup", "reusedGroup", "weakGroup", "expiringGroup", "missingTwoFactorGroup"})
        EXPECT_TRUE(view->findChild<SettingsGroup*>(QString::fromLatin1(group))) << group;
    // Nothing in the vault has expired, and a group without findings is left out instead of being
    // shown empty.
    EXPECT_FALSE(view->findChild<SettingsGroup*>(QStringLiteral("expiredGroup")));
    const auto* summary = view->findChild<QLabel*>(QStringLiteral("healthSummary"));
    ASSERT_TRUE(summary);
    // seedFindings() adds six entries and five are counted. The number is of entries, not of
    // findings.
    EXPECT_EQ(summary->text(), QStringLiteral("5 entries need a look"));

    // Fixing the weak one takes its findings away.
    AccountRef router;
    for (const AccountRef& a : w.vault->allAccounts())
        if (a->name() == QLatin1String("Router"))
            router = a;
    ASSERT_TRUE(router);
    // Starts from the stored fields, so the id stays the same and the save changes this entry
    // instead of adding one.
    auto fixed = router->fields();
    fixed.password = QStringLiteral("Wq4!nZ8#rTx2@Lp7$Km9");
    runTask(w.vault->updateAccount(Account(fixed))).get();
    // The view is not opened again: it has to follow the vault by itself.
    settle(3);
    EXPECT_FALSE(view->findChild<SettingsGroup*>(QStringLiteral("weakGroup")));
    // Looked up anew, so the check does not depend on the earlier label having survived the
    // update. Router had no other finding, so the count drops by exactly one.
    EXPECT_EQ(view->findChild<QLabel*>(QStringLiteral("healthSummary"))->text(),
              QStringLiteral("4 entries need a look"));

    // Rows are named after the id of their entry, which ties a finding to its account. The vault's
    // first account must therefore still have a finding at this point.
    auto* row = view->findChild<SettingsRow*>(
        QStringLiteral("finding_%1").arg(w.vault->allAccounts().first()->id()));
    ASSERT_TRUE(row);
    click(row);
    EXPECT_TRUE(waitUntil([&] { return !opened.isEmpty(); }, 2000));
    EXPECT_EQ(opened, QStringList{w.vault->allAccounts().first()->id()});
}

// An entry opened from the findings goes back to them: in a page and in a dialog alike.
TEST(VaultHealthViewTest, BackFromAnEntryReturnsToTheFindings) {
    QUILLBOX_REQUIRE_SERVER();
    // The narrow phone size and the two wider ones cover the different ways in which the entry is
    // opened over the list.
    for (const QSize size : {QSize(400, 800), QSize(900, 720), QSize(1280, 720)}) {
        for (const Brightness b : {Brightness::light, Brightness::dark}) {
            SCOPED_TRACE(size.width());
            OpenVaultWindow w(size, b);
            seedFindings(w);
            // The program's real links this time, since the way to the entry and back is what is
            // being tested.
            w.context->setLinks(programScreenLinks());
            // An empty page to open from, so that the health list is not the bottom of the stack.
            QWidget* home = w.show(new QWidget());
            VaultHealthView::show(home);
            settle(5);
            auto* health = w.window->findChild<VaultHealthView*>();
            ASSERT_TRUE(health);
            savePng(w.window.get(), QStringLiteral("vault-health-%1-%2x%3")
                                        .arg(brightnessName(b))
                                        .arg(size.width())
                                        .arg(size.height()));
            const QString id = w.vault->allAccounts().first()->id();
            auto* row = health->findChild<SettingsRow*>(QStringLiteral("finding_%1").arg(id));
            ASSERT_TRUE(row);
            click(row);
            // What is on top may be missing for a moment while the entry opens, so it is checked
            // before its widget is read.
            ASSERT_TRUE(waitUntil([&] {
                return w.top() && qobject_cast<AccountDetailView*>(w.top()->widget()) != nullptr;
            }));
            // Lets the opening finish before the back button is looked up and clicked.
            settle();
            auto* bar = w.top()->widget()->findChild<AppTopBar*>();
            ASSERT_TRUE(bar && bar->backButton());
            click(bar->backButton());
            // The top must be the very view found before, or hold it somewhere below its direct
            // children. Comparing with `health` itself means that a list built afresh would not
            // pass as "back".
            ASSERT_TRUE(waitUntil([&] {
                return w.top() &&
                       w.top()->widget()->findChild<VaultHealthView*>(
                           QString(), Qt::FindDirectChildrenOnly) == nullptr &&
                       (w.top()->widget() == health || w.top()->widget()->isAncestorOf(health));
            })) << "back on the health list";
            EXPECT_TRUE(health->isVisible());
        }
    }
}

// A password an entry had before counts as reused, as on the command line: the window reads
// the password history too, and again after an edit.
TEST(VaultHealthViewTest, APasswordFromTheHistoryCountsAsReused) {
    QUILLBOX_REQUIRE_SERVER();
    OpenVaultWindow w;
    const QString strong = QStringLiteral("Qm9!vT3#pLx8@Rw2$Zk5");
    NewAccount mail;
    mail.name = QStringLiteral("Mail");
    mail.password = strong;
    // Kept as it was stored, because saveEdits() below is given both the changed entry and the one
    // it started from.
    const Account stored = runTask(w.vault->addAccount(mail)).get();
    auto* view = w.show(new VaultHealthView(*w.vault));
    settle(5);
    // One entry alone with a password reuses nothing. This zero makes sure that the finding
    // further down comes from the edit and the new entry.
    EXPECT_EQ(view->viewModel()->report().count(HealthKind::reused), 0);

    // Mail moves on; Bank then takes Mail's old password.
    AccountFields changed = stored.fields();
    changed.password = QStringLiteral("Wq4!nZ8#rTx2@Lp7$Km9");
    // After this no entry has the strong password as its current one; it lives on in Mail's
    // history.
    runTask(w.vault->saveEdits(Account(changed), stored)).get();
    NewAccount bank;
    bank.name = QStringLiteral("Bank");
    bank.password = strong;
    const QString bankId = runTask(w.vault->addAccount(bank)).get().id();
    // The report catches up in the background after the vault changes. The loop looks for Bank's
    // own id, because a finding on some other entry would not prove the point.
    ASSERT_TRUE(waitUntil([&] {
        for (const HealthFinding& f : view->viewModel()->report().of(HealthKind::reused))
            if (f.entryId == bankId)
                return true;
        return false;
    }));
    EXPECT_TRUE(view->findChild<SettingsGroup*>(QStringLiteral("reusedGroup")));
    // The monitor is fetched through the vault and not through the view, to show that the result
    // is not private to this screen.
    EXPECT_GE(VaultHealthMonitor::of(*w.vault).entriesWithFindings(), 1)
        << "the sidebar and settings read the same report";
}

// Makes no checks of its own; it writes one picture of the filled screen for each brightness.
TEST(VaultHealthViewTest, Screenshots) {
    QUILLBOX_REQUIRE_SERVER();
    for (const Brightness brightness : {Brightness::light, Brightness::dark}) {
        OpenVaultWindow w(QSize(1280, 720), brightness);
        seedFindings(w);
        w.show(new VaultHealthView(*w.vault));
        settle(5);
        savePng(w.window.get(),
                QStringLiteral("health-%1-1280x720").arg(brightnessName(brightness)));
    }
}

TEST(AgentActivityViewTest, ShowsTheLinesNewestFirst) {
    QUILLBOX_REQUIRE_SERVER();
    OpenVaultWindow w(QSize(1280, 720), Brightness::light);
    // An hour back, so that no record lies in the future: the five lines are a minute apart and
    // the last is 56 minutes old.
    const QDateTime start = QDateTime::currentDateTimeUtc().addSecs(-3600);
    const struct {
        const char* agent;
        const char* entry;
        const char* kind;
        AgentAnswer answer;
    } seeds[] = {
        {"Claude", "GitHub", "approve", AgentAnswer::approved},
        {"Claude", "", "unlock", AgentAnswer::wrongPassword},
        {"Claude", "", "unlock", AgentAnswer::unlocked},
        {"Codex", "Bank", "approve", AgentAnswer::denied},
        {"Codex", "Mail", "approve", AgentAnswer::withdrawn},
    };
    QList<AgentActivity> lines;
    int minute = 0;
    for (const auto& seed : seeds) {
        AgentActivity line;
        // The seeds are listed oldest first, one minute apart. The times are distinct, so "newest
        // first" has just one right answer.
        line.at = start.addSecs(60 * minute++);
        line.program = QStringLiteral("/usr/lib/quillbox-agent/agent-module");
        line.agent = QString::fromLatin1(seed.agent);
        line.entryName = QString::fromLatin1(seed.entry);
        line.kind = QString::fromLatin1(seed.kind);
        line.answer = seed.answer;
        lines << line;
    }
    // The lines are in the database before the view is made, so its first load has to find them
    // all.
    runTask(w.auth->database().addAgentActivity(lines)).get();
    auto* view = w.show(new AgentActivityView(*w.vault));
    ASSERT_TRUE(waitUntil([&] { return view->viewModel()->lines().size() == 5; }));
    settle(5);
    const auto* group = view->findChild<SettingsGroup*>(QStringLiteral("activityLines"));
    ASSERT_TRUE(group);
    const QList<QWidget*> rows = group->rows();
    ASSERT_EQ(rows.size(), 5);
    // The newest row is the last seed, Codex and Mail, although it was written last: the view
    // turns the order round.
    EXPECT_EQ(static_cast<SettingsRow*>(rows.first())->title(),
              QStringLiteral("Codex asked to use Mail"));
    EXPECT_TRUE(static_cast<SettingsRow*>(rows.first())->subtitle().startsWith("Withdrawn · "));
    // The third newest of five is the third seed. An "unlock" line has no entry name, so its title
    // speaks of the master password instead.
    EXPECT_EQ(static_cast<SettingsRow*>(rows.at(2))->title(),
              QStringLiteral("Claude asked for the master password"));
    savePng(w.window.get(), QStringLiteral("agent-activity-light-1280x720"));
}

// Five records a minute apart, oldest first, as the log's screens show them.
void seedActivity(OpenVaultWindow& w, const QDateTime& start) {
    QList<AgentActivity> lines;
    for (int i = 0; i < 5; ++i) {
        AgentActivity line;
        // The times run from the start to four minutes after it, so a test can name one record by
        // its offset: "Entry 2" is the one at 120 seconds.
        line.at = start.addSecs(60 * i);
        line.program = QStringLiteral("/usr/lib/quillbox-agent/agent-module");
        line.agent = QStringLiteral("Claude");
        line.entryName = QStringLiteral("Entry %1").arg(i);
        line.kind = QStringLiteral("approve");
        line.answer = AgentAnswer::approved;
        lines << line;
    }
    runTask(w.auth->database().addAgentActivity(lines)).get();
}

// Opened from the settings of an expanded window, the log is a dialog that shows its lines at
// once; a broken chain is a warning above them until the owner starts a new chain.
TEST(AgentActivityViewTest, OpensAsADialogShowingTheLogAndWarnsOfABrokenChain) {
    QUILLBOX_REQUIRE_SERVER();
    for (const Brightness brightness : {Brightness::light, Brightness::dark}) {
        OpenVaultWindow w(QSize(1280, 720), brightness);
        // Whole seconds on purpose: the DELETE below compares the time for equality, and a
        // fraction of a second could keep it from matching. UTC, because the warning prints its
        // time that way.
        const QDateTime start =
            QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch() - 3600, Qt::UTC);
        seedActivity(w, start);
        // Takes "Entry 2" out directly in the database, past the program's own functions, so the
        // remaining records no longer follow on from each other.
        w.database.exec("DELETE FROM agent_activity WHERE at = ?", {start.addSecs(120)});
        auto* home = w.show(new QWidget());
        AgentActivityView::show(home);
        ASSERT_TRUE(w.top());
        auto* view = qobject_cast<AgentActivityView*>(w.top()->widget());
        ASSERT_TRUE(view);
        ASSERT_TRUE(waitUntil([&] { return view->viewModel()->lines().size() == 4; }));
        settle(5);
        // The dialog grew to show every line: none is scrolled out of view.
        const auto* group = view->findChild<SettingsGroup*>(QStringLiteral("activityLines"));
        ASSERT_TRUE(group);
        // The visible part is as tall as the group itself, so nothing is cut off by a scroll area.
        EXPECT_EQ(group->visibleRegion().boundingRect().height(), group->height());
        auto* warning = view->findChild<QWidget*>(QStringLiteral("activityChainWarning"));
        ASSERT_TRUE(warning);
        // It is not enough that the warning exists; some part of it has to be on the screen.
        EXPECT_FALSE(warning->visibleRegion().isEmpty());
        const auto* breaks = view->findChild<TextLabel*>(QStringLiteral("activityChainBreaks"));
        ASSERT_TRUE(breaks);
        // The gap is reported at the record after it. The one at 120 seconds is gone, so the
        // message names the one at 180.
        EXPECT_EQ(breaks->text(),
                  QStringLiteral("The record of %1: a record before it is missing.")
                      .arg(start.addSecs(180).toString("yyyy-MM-dd HH:mm:ss 'UTC'")));
        savePng(
            w.window.get(),
            QStringLiteral("agent-activity-dialog-%1-1280x720").arg(brightnessName(brightness)));

        // The owner starts a new chain: the warning goes, and the log notes the new chain.
        auto* restart = view->findChild<AppButton*>(QStringLiteral("restartChainButton"));
        ASSERT_TRUE(restart);
        QTest::mouseClick(restart, Qt::LeftButton);
        // Starting a new chain adds a record of its own: the four that were left and this one make
        // five. The deleted record does not come back.
        ASSERT_TRUE(waitUntil([&] { return view->viewModel()->lines().size() == 5; }));
        settle(3);
        EXPECT_TRUE(view->viewModel()->breaks().isEmpty());
        EXPECT_FALSE(view->findChild<QWidget*>(QStringLiteral("activityChainWarning")));
        // The restart is the latest event, so it stands first in the list.
        EXPECT_TRUE(view->viewModel()->lines().first().chainRestart);
    }
}

} // namespace
} // namespace quillbox
