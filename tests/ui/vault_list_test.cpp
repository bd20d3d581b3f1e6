// The vault list on the private MariaDB: its filters and folders, the keyboard, copying and
// fresh codes, the row model, the entry menu and the rows' drawing of hostile texts.
#include "ui_test_support.h"

#include "models/account.h"
#include "providers/vault_provider.h"
#include "support/run_task.h"
#include "support/test_database.h"
#include "support/unlocked_service.h"
#include "ui/core/navigation/message_host.h"
#include "ui/core/navigation/navigator.h"
#include "ui/core/vault_selection.h"
#include "ui/core/widgets/app_button.h"
#include "ui/core/widgets/app_chip.h"
#include "ui/core/widgets/labeled_field.h"
#include "ui/core/widgets/live_totp.h"
#include "ui/core/widgets/pressable.h"
#include "ui/core/widgets/search_field.h"
#include "ui/features/account/views/account_image.h"
#include "ui/features/open_limit/view_models/folder_rule_view_model.h"
#include "ui/features/vault/view_models/vault_list_view_model.h"
#include "ui/features/vault/views/vault_list_actions.h"
#include "ui/features/vault/views/vault_list_model.h"
#include "ui/features/vault/views/vault_list_view.h"
#include "utils/clock.h"

#include <QAbstractItemModelTester>
#include <QClipboard>
#include <QLineEdit>
#include <QPainter>
#include <QScrollBar>
#include <QVBoxLayout>

namespace quillbox {
namespace {

using namespace quillbox::test;

const QString kSecret = QStringLiteral("JBFHX9CSUMMI2IFV");

// An open vault of its own on the test server, on a clock the test moves.
struct OpenVault {
    // Only the database is passed on here, yet the order of the members matters: clock and
    // database are built before the unlocked service and the vault that use them, and are
    // destroyed after both.
    OpenVault() : unlocked(database) {
        vault = std::make_unique<VaultProvider>(unlocked.service(), clock);
        // Waits for the first load, so a test can add entries and build views at once.
        runTask(vault->loadAccounts()).get();
    }
    Account add(const QString& name, std::optional<QString> folder = std::nullopt,
                std::optional<QString> totp = std::nullopt, bool favourite = false) {
        NewAccount fields;
        fields.name = name;
        fields.category = std::move(folder);
        fields.username = name.toLower() + QStringLiteral("@example.org");
        fields.password = QStringLiteral("pw-") + name;
        fields.totpSecret = std::move(totp);
        const Account added = runTask(vault->addAccount(fields)).get();
        if (favourite)
            runTask(vault->toggleFavorite(added.id())).get();
        return added;
    }

    // The vault reads this same clock, so advancing it here changes the codes the vault generates.
    // It starts one second into a 30 second code period: 30'000 ms later it is 07:08:31, again one
    // second into a period, with the next code in force.
    FixedClock clock{QDateTime(QDate(2026, 5, 6), QTime(7, 8, 1), Qt::UTC)};
    TestDatabase database;
    UnlockedDatabase unlocked;
    std::unique_ptr<VaultProvider> vault;
};

// The list on a window of its own, over a navigator (for menus, dialogs and messages).
struct ListScreen {
    ListScreen(VaultProvider& vault, bool embedded, QSize size = QSize(900, 700),
               VaultListView::Options options = {}, Brightness brightness = Brightness::light) {
        window = themedWindow(brightness, size);
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        // Only an embedded list gets a selection. Otherwise the pointer stays null and is passed
        // on as null, so a test that builds the screen with embedded set to false must not touch
        // screen.selection.
        if (embedded)
            selection = std::make_unique<VaultSelection>();
        // The layout always follows the width and replaces what the caller put in options.layout:
        // 1280 is expanded, 900 is medium and 400 is compact, with the steps at exactly 1024 and
        // 600.
        options.layout = size.width() >= 1024  ? WindowSize::expanded
                         : size.width() >= 600 ? WindowSize::medium
                                               : WindowSize::compact;
        // The view and the navigator are plain pointers. They end up in the window's widget tree
        // through the layout, so they are not deleted by hand and are valid only as long as the
        // window is.
        view = new VaultListView(vault, selection.get(), options);
        navigator = new Navigator(view);
        layout->addWidget(navigator);
        window->show();
        // Lets the layout run, so that the row rectangles and button positions the tests click on
        // are real.
        settle();
    }
    QLineEdit* box() const { return view->searchField()->lineEdit(); }
    // Finds a chip by its exact label and gives null when there is none. Tests ask again after a
    // change instead of keeping the pointer.
    AppChip* chip(const QString& label) const {
        for (AppChip* c : view->chips()->chips())
            if (c->label() == label)
                return c;
        return nullptr;
    }

    // Declared before the window so that it is destroyed after it: the view inside the window was
    // given a pointer to this object.
    std::unique_ptr<VaultSelection> selection;
    std::unique_ptr<QWidget> window;
    Navigator* navigator = nullptr;
    VaultListView* view = nullptr;
};

// ---- filters and folders ----------------------------------------------------------------

TEST(VaultListTest, TwoFactorFilterFallsBackToAllWhenTheLastCodeGoes) {
    QUILLBOX_REQUIRE_SERVER();
    OpenVault v;
    v.add(QStringLiteral("Mail"));
    const Account github = v.add(QStringLiteral("GitHub"), std::nullopt, kSecret);
    // The model is used without a screen and without a selection, since this test is about the
    // filters alone.
    VaultListViewModel model(*v.vault, nullptr, TotpClock::system(), {}, {});
    const auto labels = [&] {
        QStringList list;
        for (const VaultFilterOption& o : model.filters())
            list << QStringLiteral("%1 %2").arg(o.label).arg(o.count);
        return list;
    };
    // The favourites filter is listed even with a count of 0, while the 2FA filter is there only
    // as long as some entry has a code, as the shorter list at the end shows.
    EXPECT_EQ(labels(), QStringList({"All 2", "Favourites 0", "2FA 1"}));
    model.selectFilter(VaultListFilter::twoFactor());
    EXPECT_EQ(model.filter(), VaultListFilter::twoFactor());
    ASSERT_EQ(model.accounts().size(), 1);

    // The entry is deleted through the vault and not through the model, so the model has to notice
    // by itself that its filter no longer exists. Without the fall back to all, the owner would be
    // left with an empty list and no chip to leave it by.
    runTask(v.vault->deleteAccount(github.id())).get();
    EXPECT_EQ(v.vault->filterOption(), FilterOption::all);
    EXPECT_EQ(model.filter(), VaultListFilter::all());
    EXPECT_EQ(model.accounts().size(), 1);
    EXPECT_EQ(labels(), QStringList({"All 1", "Favourites 0"}));
}

TEST(VaultListTest, TappingTheSelectedChipTurnsItOffAndANewFolderShowsEmpty) {
    QUILLBOX_REQUIRE_SERVER();
    OpenVault v;
    v.add(QStringLiteral("Bank"), QStringLiteral("Finance"), std::nullopt, true);
    v.add(QStringLiteral("Mail"), QStringLiteral("Work"));
    ListScreen screen(*v.vault, false, QSize(400, 800));

    AppChip* favourites = screen.chip(QStringLiteral("Favourites"));
    ASSERT_TRUE(favourites);
    click(favourites);
    settle();
    EXPECT_EQ(v.vault->filterOption(), FilterOption::favorites);
    EXPECT_EQ(screen.view->rows()->model()->rowCount(), 1);
    // Looked up again, because the chips may have been made anew when the filter changed.
    favourites = screen.chip(QStringLiteral("Favourites"));
    EXPECT_TRUE(favourites->isSelected());
    click(favourites);
    settle();
    EXPECT_EQ(v.vault->filterOption(), FilterOption::all);
    EXPECT_TRUE(screen.chip(QStringLiteral("All"))->isSelected());

    // "Folder" from the new-item menu, through the dialog.
    auto flow = createFolder(screen.view, *screen.view->model());
    ASSERT_TRUE(waitUntil([&] {
        return screen.window->findChild<LabeledField*>(QStringLiteral("folderNameField"));
    }));
    auto* field = screen.window->findChild<LabeledField*>(QStringLiteral("folderNameField"));
    auto* create = screen.window->findChild<AppButton*>(QStringLiteral("createButton"));
    EXPECT_FALSE(create->isActive());
    // The blanks around the name are typed on purpose: the folder selected below is "Travel",
    // without them.
    QTest::keyClicks(field->lineEdit(), QStringLiteral("  Travel "));
    EXPECT_TRUE(create->isActive());
    click(create);
    // The flow ends only after the dialog has been confirmed, so waiting for it any earlier would
    // block the test.
    runTask(std::move(flow)).get();
    settle();
    EXPECT_EQ(v.vault->selectedCategory(), QStringLiteral("Travel"));
    EXPECT_EQ(screen.navigator->messageHost()->currentText(),
              QStringLiteral("Folder “Travel” selected. Add or move accounts to it."));
    AppChip* travel = screen.chip(QStringLiteral("Travel"));
    ASSERT_TRUE(travel);
    EXPECT_TRUE(travel->isSelected());
    EXPECT_EQ(travel->spokenLabel(), QStringLiteral("Folder Travel, 0"));
    EXPECT_EQ(screen.view->emptyText(), QStringLiteral("No accounts in “Travel”"));
    // The model reports no shown folder for one that is selected but still empty, though its chip
    // is there and selected.
    EXPECT_FALSE(screen.view->model()->shownFolder());
    // Finance and Work hold entries and come in alphabetical order, and the empty Travel is added
    // after them.
    EXPECT_EQ(screen.view->model()->moveTargets(), QStringList({"Finance", "Work", "Travel"}))
        << "a folder just made is offered for moves";
}

// Folder names are the owner's text: place markers in them stay as typed wherever the name
// is put into a sentence.
TEST(VaultListTest, PlaceMarkersInAFolderNameStayAsTyped) {
    QUILLBOX_REQUIRE_SERVER();
    OpenVault v;
    // QString::arg called twice in a row would spoil this name. "Folder %1, %2" with the name put
    // in becomes "Folder Deals %2 %1, %2", and the count 1 would then go into the name's own %1
    // and give "Folder Deals %2 1, %2".
    const QString folder = QStringLiteral("Deals %2 %1");
    v.add(QStringLiteral("Shop"), folder);
    ListScreen screen(*v.vault, false, QSize(400, 800));
    AppChip* chip = screen.chip(folder);
    ASSERT_TRUE(chip);
    EXPECT_EQ(chip->spokenLabel(), QStringLiteral("Folder Deals %2 %1, 1"));
    // The same check on a longer sentence, which puts the folder, the rule and the number of
    // ticked entries together. Entries have to be switched on before they can be ticked.
    FolderRuleViewModel rule(*v.vault, folder);
    rule.select(OpenRule::always);
    rule.chooseEntries(true);
    rule.tickAll(true);
    EXPECT_EQ(rule.changeLabel(), QStringLiteral("“Deals %2 %1”: never ask · 1 entry"));
}

// ---- keyboard ---------------------------------------------------------------------------

TEST(VaultListTest, TypingWithNoFieldFocusedStartsTheSearch) {
    QUILLBOX_REQUIRE_SERVER();
    OpenVault v;
    v.add(QStringLiteral("GitHub"));
    v.add(QStringLiteral("Mail"));
    ListScreen screen(*v.vault, true);
    // The window itself takes the focus, so no text field has it when the first key arrives.
    screen.window->setFocus();
    settle();
    QTest::keyClick(screen.window.get(), Qt::Key_G);
    EXPECT_EQ(v.vault->searchQuery(), QStringLiteral("g"));
    EXPECT_TRUE(screen.box()->hasFocus());
    // The cursor stands after the first letter with nothing selected, so the letters that follow
    // are added to it and do not replace it.
    EXPECT_EQ(screen.box()->cursorPosition(), 1);

    // Escape in the box clears it and leaves it; Backspace elsewhere edits the search.
    QTest::keyClicks(screen.box(), QStringLiteral("ith"));
    // The query is now "gith", which only GitHub matches.
    EXPECT_EQ(screen.view->rows()->model()->rowCount(), 1);
    QTest::keyClick(screen.box(), Qt::Key_Escape);
    EXPECT_EQ(v.vault->searchQuery(), QString());
    EXPECT_FALSE(screen.box()->hasFocus());
    // The first letter goes through the window and the second straight into the box, giving "ma".
    // With the focus taken away again, Backspace on the window has to shorten that to "m".
    QTest::keyClick(screen.window.get(), Qt::Key_M);
    QTest::keyClick(screen.box(), Qt::Key_A);
    screen.box()->clearFocus();
    QTest::keyClick(screen.window.get(), Qt::Key_Backspace);
    EXPECT_EQ(v.vault->searchQuery(), QStringLiteral("m"));

    // A space on a focused button presses the button, not the search.
    screen.box()->clearFocus();
    auto* newItem = screen.window->findChild<QWidget*>(QStringLiteral("newItemButton"));
    ASSERT_TRUE(newItem);
    newItem->setFocus(Qt::TabFocusReason);
    QTest::keyClick(newItem, Qt::Key_Space);
    settle();
    // Had the space been taken as typing, the query would now be "m " and no menu would be open.
    EXPECT_EQ(v.vault->searchQuery(), QStringLiteral("m"));
    // The route is tested for null before its name is read, as there is none to read if the menu
    // failed to open.
    ASSERT_TRUE(screen.navigator->topRoute());
    EXPECT_EQ(screen.navigator->topRoute()->name(), QStringLiteral("menu"));
    // While the menu is up, typing does not reach the list.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_X);
    EXPECT_EQ(v.vault->searchQuery(), QStringLiteral("m"));
}

// On a focused row of the list, Space opens it as Enter does; a letter typed there goes on
// with the query, at its end.
TEST(VaultListTest, SpaceOnARowOpensItAndTypingThereGoesOnWithTheQuery) {
    QUILLBOX_REQUIRE_SERVER();
    OpenVault v;
    const QString alpha = v.add(QStringLiteral("Alpha")).id();
    v.add(QStringLiteral("Alpine"));
    v.add(QStringLiteral("Bravo"));
    ListScreen screen(*v.vault, true);
    VaultRowsView* rows = screen.view->rows();
    rows->setFocus(Qt::TabFocusReason);
    // Setting the current index only places the focus ring on Alpha, and the Space that follows
    // has to make it the selected entry.
    rows->setCurrentIndex(rows->model()->index(rows->listModel()->rowOf(alpha), 0));
    QTest::keyClick(rows, Qt::Key_Space);
    EXPECT_EQ(screen.selection->selectedId(), alpha);
    EXPECT_EQ(v.vault->searchQuery(), QString()) << "the space did not go to the search";

    QTest::keyClicks(screen.box(), QStringLiteral("al"));
    // Alpha and Alpine contain "al" and Bravo does not, so two rows remain.
    ASSERT_EQ(rows->model()->rowCount(), 2);
    rows->setFocus(Qt::TabFocusReason);
    rows->setCurrentIndex(rows->model()->index(0, 0));
    QTest::keyClick(rows, Qt::Key_P);
    EXPECT_EQ(v.vault->searchQuery(), QStringLiteral("alp"));
    EXPECT_TRUE(screen.box()->hasFocus());
    // The cursor at 3 is the end of "alp". The next letter makes it "alpi", which Alpha no longer
    // matches, so a letter put in at any other place would show up in the query and in the count
    // of rows.
    EXPECT_EQ(screen.box()->cursorPosition(), 3);
    QTest::keyClick(screen.box(), Qt::Key_I);
    EXPECT_EQ(v.vault->searchQuery(), QStringLiteral("alpi"));
    EXPECT_EQ(rows->model()->rowCount(), 1);
}

TEST(VaultListTest, KeysTypedWithinASecondOfUnlockingAreDropped) {
    QUILLBOX_REQUIRE_SERVER();
    OpenVault v;
    v.add(QStringLiteral("GitHub"));
    // Noted before the screen is made, so the list starts with the guard already up, as it does
    // when the owner is still typing at the moment of unlocking.
    TypingGuard::noteTyping();
    ListScreen screen(*v.vault, true);
    EXPECT_TRUE(screen.view->guardActive());
    screen.window->setFocus();
    // The keys fall at about 0, 300, 600 and 900 ms and the loop ends at about 1200. A guard of
    // one second counted from the first key would have run out by then, so finding it still active
    // shows that each dropped key starts the second again.
    for (int i = 0; i < 4; ++i) { // typing on keeps the guard up
        QTest::keyClick(screen.window.get(), Qt::Key_S);
        QTest::qWait(300);
    }
    EXPECT_EQ(v.vault->searchQuery(), QString());
    EXPECT_TRUE(screen.view->guardActive());
    ASSERT_TRUE(waitUntil([&] { return !screen.view->guardActive(); }, 3000));
    QTest::keyClick(screen.window.get(), Qt::Key_G);
    EXPECT_EQ(v.vault->searchQuery(), QStringLiteral("g"));
    // The guard's state is static and would otherwise reach the lists of later tests.
    TypingGuard::reset();
}

TEST(VaultListTest, ArrowsMoveTheSelectionAndWrapAround) {
    QUILLBOX_REQUIRE_SERVER();
    OpenVault v;
    const QString a = v.add(QStringLiteral("Alpha")).id();
    const QString b = v.add(QStringLiteral("Bravo")).id();
    const QString c = v.add(QStringLiteral("Charlie")).id();
    ListScreen screen(*v.vault, true);
    screen.window->setFocus();
    // Sends the key to the window, not to the list, and returns the id selected afterwards, or an
    // empty text when nothing is selected.
    const auto press = [&](Qt::Key key) {
        QTest::keyClick(screen.window.get(), key);
        return screen.selection->selectedId().value_or(QString());
    };
    EXPECT_EQ(press(Qt::Key_Down), a);
    EXPECT_EQ(press(Qt::Key_Down), b);
    EXPECT_EQ(press(Qt::Key_Down), c);
    EXPECT_EQ(press(Qt::Key_Down), a) << "wraps at the end";
    EXPECT_EQ(press(Qt::Key_Up), c) << "wraps at the start";
    // The selection is emptied through the object the view shares with the screen, so the next Up
    // starts with nothing selected.
    screen.selection->clear();
    EXPECT_EQ(press(Qt::Key_Up), c) << "Up with nothing selected picks the last";
    EXPECT_EQ(press(Qt::Key_Escape), QString());
}

// ---- copies -----------------------------------------------------------------------------

TEST(VaultListTest, PhoneFormKeepsACopiedCodeFreshUntilAnotherCopy) {
    QUILLBOX_REQUIRE_SERVER();
    OpenVault v;
    const Account github = v.add(QStringLiteral("GitHub"), std::nullopt, kSecret);
    TotpClock clock(20);
    // Records what the list writes through the callback below. Like the clock, it is declared
    // before the screen, which holds references to both and is destroyed first.
    QStringList written;
    VaultListView::Options options;
    options.clock = &clock;
    // Writes to the real clipboard as well, so the list can find its code there later. Only the
    // renewed codes come this way: the checks on written below show that copies made by a click do
    // not pass through it.
    options.clipboard = [&written](const QString& text) {
        QGuiApplication::clipboard()->setText(text);
        written << text;
        return true;
    };
    ListScreen screen(*v.vault, false, QSize(400, 800), options);
    VaultRowsView* rows = screen.view->rows();
    ASSERT_EQ(rows->model()->rowCount(), 1);
    const QModelIndex index = rows->model()->index(0, 0);
    // The pills are painted and are not widgets of their own, so the place to click is taken from
    // the same delegate layout that the row uses.
    const VaultRowLayout layout =
        rows->rowDelegate()->layoutOf(*v.vault->getAccount(github.id()), rows->visualRect(index));
    ASSERT_FALSE(layout.code.isNull());
    const QString first = *v.vault->generateTOTPCode(github);
    click(rows->viewport(), layout.code.center().toPoint());
    EXPECT_EQ(QGuiApplication::clipboard()->text(), first);
    EXPECT_EQ(screen.view->model()->freshCode(), first);

    // One code period further on, so the vault generates another code. The list has to notice on
    // its own tick and replace the old one in the clipboard.
    v.clock.advanceMs(30'000);
    const QString second = *v.vault->generateTOTPCode(github);
    ASSERT_NE(first, second);
    ASSERT_TRUE(waitUntil([&] { return written.contains(second); }));

    // A password copy stops it.
    click(rows->viewport(), layout.password.center().toPoint());
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("pw-GitHub"));
    // Copying anything else ends the renewal, otherwise the next code would overwrite the password
    // just copied.
    EXPECT_FALSE(screen.view->model()->freshEntryId());
    v.clock.advanceMs(30'000);
    // Nothing is expected to happen here, so the test waits a little for the clock's ticks to pass
    // before it checks that no further code was written.
    QTest::qWait(150);
    EXPECT_EQ(written, QStringList({second}));
    EXPECT_GT(rows->tickRepaints(), 0) << "the live code's row was painted on the ticks";

    // What the owner copied since, here or in another program, is never written over.
    const QString third = *v.vault->generateTOTPCode(github);
    click(rows->viewport(), layout.code.center().toPoint());
    ASSERT_EQ(QGuiApplication::clipboard()->text(), third);
    ASSERT_TRUE(screen.view->model()->freshEntryId());
    // Stands for a copy made in another program. At the next code the list has to see that the
    // clipboard no longer holds its own code, and give up without writing.
    QGuiApplication::clipboard()->setText(QStringLiteral("copied elsewhere"));
    v.clock.advanceMs(30'000);
    ASSERT_TRUE(waitUntil([&] { return !screen.view->model()->freshEntryId(); }));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("copied elsewhere"));
    EXPECT_EQ(written, QStringList({second}));
}

// A copy moves its entry up the vault's order, but not under the pointer: the rows stay as
// they are while the pointer is over them or they have the keyboard, so a second click on the
// same place copies the same entry. Leaving the list, or a new query, shows the new order.
TEST(VaultListTest, CopyingKeepsTheRowsInPlaceUntilThePointerAndFocusLeave) {
    QUILLBOX_REQUIRE_SERVER();
    OpenVault v;
    for (const char* name : {"Alpha", "Bravo", "Charlie"})
        v.add(QString::fromLatin1(name));
    ListScreen screen(*v.vault, false, QSize(400, 800));
    VaultRowsView* rows = screen.view->rows();
    const auto names = [&] {
        QStringList list;
        for (int row = 0; row < rows->model()->rowCount(); ++row)
            list << rows->listModel()->entryAt(row)->name();
        return list;
    };
    const QStringList before = names();
    ASSERT_EQ(before.size(), 3);
    // Gives the middle of the password pill for whichever entry is in that row now, measured anew
    // on each call.
    const auto passwordPill = [&](int row) {
        const QModelIndex index = rows->model()->index(row, 0);
        return rows->rowDelegate()
            ->layoutOf(*rows->listModel()->entryAt(row), rows->visualRect(index))
            .password.center()
            .toPoint();
    };
    // This point is kept for both clicks on purpose, since the rule is about the same place on the
    // screen and not the same entry.
    const QPoint last = passwordPill(2);
    const QString copied = QStringLiteral("pw-") + before[2];
    QTest::mouseMove(rows->viewport(), last);
    click(rows->viewport(), last);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), copied);
    // The vault puts the copied entry first; the rows under the pointer do not follow.
    ASSERT_TRUE(waitUntil([&] { return v.vault->accounts().first()->name() == before[2]; }));
    settle();
    EXPECT_EQ(names(), before);
    // Emptied so that the check after the second click cannot pass on the text left by the first.
    QGuiApplication::clipboard()->clear();
    click(rows->viewport(), last);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), copied) << "the same entry again";

    // Out of the list, with the keyboard elsewhere: the vault's order shows.
    QTest::mouseMove(screen.box(), QPoint(10, 10));
    // The leave event is sent by hand, so the rows learn that the pointer has gone whether or not
    // the simulated move produces one.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(rows, &leave);
    settle();
    // Two things hold the order, the pointer and the keyboard. Only the pointer has left so far,
    // so the rows must not move yet.
    EXPECT_EQ(names(), before) << "the list still has the keyboard";
    screen.box()->setFocus();
    settle();
    // The entry copied from the last row has come first and the other two have each moved down by
    // one: from 0, 1, 2 to 2, 0, 1.
    EXPECT_EQ(names(), QStringList({before[2], before[0], before[1]}));

    // Held again, a new query shows its own order at once.
    QTest::mouseMove(rows->viewport(), passwordPill(2));
    click(rows->viewport(), passwordPill(2));
    ASSERT_TRUE(waitUntil([&] { return v.vault->accounts().first()->name() == before[1]; }));
    settle();
    // The vault already has this entry first, while the held rows still show it last.
    EXPECT_EQ(names().last(), before[1]);
    // All three names contain an "a", so the query removes no row and only the order can change.
    // The query must bring it up to date although the pointer is still over the rows.
    screen.view->model()->search(QStringLiteral("a"));
    EXPECT_EQ(names().first(), before[1]);
}

// ---- the model --------------------------------------------------------------------------

TEST(VaultListTest, RowModelFollowsTheVault) {
    QUILLBOX_REQUIRE_SERVER();
    OpenVault v;
    v.add(QStringLiteral("Bank"), QStringLiteral("Finance"), std::nullopt, true);
    const Account github = v.add(QStringLiteral("GitHub"), std::nullopt, kSecret);
    VaultListViewModel model(*v.vault, nullptr, TotpClock::system(), {}, {});
    VaultListModel rows(model);
    // QAbstractItemModelTester in its warning mode only prints what it finds. This handler turns
    // its "FAIL!" messages into test failures. The handler holds for the whole process, so the
    // previous one is kept and put back at the end.
    const auto previous = qInstallMessageHandler(
        [](QtMsgType type, const QMessageLogContext&, const QString& message) {
            if (type >= QtWarningMsg && message.contains(QLatin1String("FAIL!")))
                ADD_FAILURE() << message.toStdString();
        });
    {
        // The tester watches the model from here to the end of the block, and is gone before the
        // old message handler returns.
        QAbstractItemModelTester tester(&rows,
                                        QAbstractItemModelTester::FailureReportingMode::Warning);
        ASSERT_EQ(rows.rowCount(), 2);
        EXPECT_EQ(rows.index(0).data(Qt::AccessibleTextRole).toString(),
                  QStringLiteral("Bank, bank@example.org, favourite"));
        const QModelIndex gh = rows.index(rows.rowOf(github.id()));
        EXPECT_EQ(gh.data(VaultListModel::CopyPasswordLabelRole).toString(),
                  QStringLiteral("Copy GitHub password"));
        EXPECT_EQ(gh.data(VaultListModel::CopyCodeLabelRole).toString(),
                  QStringLiteral("Copy GitHub code"));

        // The spies are made after the first checks, so they count only what the steps below
        // cause.
        QSignalSpy resets(&rows, &QAbstractItemModel::modelReset);
        QSignalSpy changes(&rows, &QAbstractItemModel::dataChanged);
        model.search(QStringLiteral("git"));
        EXPECT_EQ(rows.rowCount(), 1);
        EXPECT_EQ(resets.size(), 1);
        // The same single row remains, so the model must report changed data and not a reset,
        // which would cost the view its current row.
        runTask(v.vault->toggleFavorite(github.id())).get(); // same rows, new look
        EXPECT_EQ(resets.size(), 1);
        // At least one, because a single change in the vault may be reported more than once.
        EXPECT_GE(changes.size(), 1);
        // Back to all entries, then one is added and one deleted: Bank and Zoo remain. The tester
        // checks the model's signals through each of these steps.
        model.search(QString());
        v.add(QStringLiteral("Zoo"));
        runTask(v.vault->deleteAccount(github.id())).get();
        EXPECT_EQ(rows.rowCount(), 2);
    }
    qInstallMessageHandler(previous);
}

// ---- the entry menu ---------------------------------------------------------------------

TEST(VaultListTest, EntryMenuListsTheActionsAndCopies) {
    QUILLBOX_REQUIRE_SERVER();
    OpenVault v;
    const Account github = v.add(QStringLiteral("GitHub"), QStringLiteral("Work"), kSecret);
    ListScreen screen(*v.vault, true);
    screen.view->openMenuFor(github.id(), screen.window->mapToGlobal(QPoint(100, 100)));
    ASSERT_TRUE(
        waitUntil([&] { return screen.window->findChild<QWidget*>(QStringLiteral("vaultMenu")); }));
    QStringList labels;
    // Other pressable widgets live in the window too, so the menu's rows are picked by the start
    // of their object name.
    for (Pressable* row : screen.window->findChildren<Pressable*>())
        if (row->objectName().startsWith(QLatin1String("menuItem_")))
            labels << row->spokenLabel();
    EXPECT_EQ(labels, QStringList({"Copy username", "Copy password", "Copy code", "Edit",
                                   "Add to favourites", "Move to folder", "Set image",
                                   "Agent Login Guide", "Delete"}));
    // The log is started before the click, so that it cannot miss the announcement.
    AnnouncementLog announced(screen.view);
    click(screen.window->findChild<Pressable*>(QStringLiteral("menuItem_copyPassword")));
    ASSERT_TRUE(waitUntil([&] {
        return screen.navigator->messageHost()->currentText() == QLatin1String("Password copied");
    }));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("pw-GitHub"));
    EXPECT_TRUE(announced.contains(QStringLiteral("Password copied")));
}

// The empty vault offers every kind of item, as the list's own "New item" does.
TEST(VaultListTest, TheEmptyVaultOffersTheNewItemMenu) {
    QUILLBOX_REQUIRE_SERVER();
    OpenVault v;
    // Three widths in two themes give six pictures.
    for (const int width : {400, 900, 1280})
        for (const Brightness b : {Brightness::light, Brightness::dark}) {
            // The same limit of 600 at which ListScreen leaves the compact layout, so only the
            // phone form goes without a selection.
            const bool embedded = width >= 600;
            ListScreen screen(*v.vault, embedded, QSize(width, 800), {}, b);
            EXPECT_EQ(screen.view->emptyText(), QStringLiteral("No accounts yet"));
            auto* newItem =
                screen.window->findChild<AppButton*>(QStringLiteral("emptyNewItemButton"));
            ASSERT_TRUE(newItem && newItem->isVisible());
            EXPECT_EQ(newItem->accessibleName(), QStringLiteral("New item"));
            savePng(screen.window.get(),
                    QStringLiteral("vault-list-empty-%1-%2x800").arg(brightnessName(b)).arg(width));
            // The dark rounds are there for the picture only, as the contents of the menu do not
            // depend on the colours.
            if (b == Brightness::dark)
                continue;
            click(newItem);
            ASSERT_TRUE(waitUntil([&] {
                return screen.navigator->topRoute() &&
                       screen.navigator->topRoute()->name() == QLatin1String("menu");
            }));
            QStringList labels;
            for (Pressable* row : screen.window->findChildren<Pressable*>())
                if (row->objectName().startsWith(QLatin1String("menuItem_")))
                    labels << row->spokenLabel();
            // The expected names come from the vault's own templates, so a template missing from
            // the menu fails here without a list kept by hand.
            for (const ItemTemplate& t : v.vault->templates().all())
                EXPECT_TRUE(labels.contains(t.name)) << t.name.toStdString();
            EXPECT_TRUE(labels.contains(QStringLiteral("Folder")));
            // The menu is closed before the screen goes out of scope at the end of the round.
            screen.navigator->pop();
            settle();
        }
}

// On the phone list the floating "New item" button never covers the last row's copy button:
// the rows scroll up clear of it.
TEST(VaultListTest, TheLastRowScrollsClearOfTheFloatingButton) {
    QUILLBOX_REQUIRE_SERVER();
    OpenVault v;
    // Numbers padded to two digits, "Account 00" to "Account 29", far more than fit into a window
    // 800 high.
    for (int i = 0; i < 30; ++i)
        v.add(QStringLiteral("Account %1").arg(i, 2, 10, QLatin1Char('0')));
    ListScreen screen(*v.vault, false, QSize(400, 800));
    VaultRowsView* rows = screen.view->rows();
    auto* fab = screen.window->findChild<QWidget*>(QStringLiteral("newItemFab"));
    ASSERT_TRUE(fab && fab->isVisible());
    rows->scrollToBottom();
    settle();
    const int last = rows->model()->rowCount() - 1;
    const QRect rect = rows->visualRect(rows->model()->index(last, 0));
    const QRectF pill =
        rows->rowDelegate()->layoutOf(*rows->listModel()->entryAt(last), rect).password;
    // The pill is measured in the viewport and the button in its own parent, so both are brought
    // into window coordinates before they are compared.
    const QRect onWindow(rows->viewport()->mapTo(screen.window.get(), pill.topLeft().toPoint()),
                         pill.size().toSize());
    const QRect fabOnWindow(fab->mapTo(screen.window.get(), QPoint(0, 0)), fab->size());
    EXPECT_FALSE(onWindow.intersects(fabOnWindow));
    // Clear of the button is not enough: the pill must also end above the viewport's lower edge,
    // or it could be cut off there.
    EXPECT_LT(
        onWindow.bottom(),
        rows->viewport()->mapTo(screen.window.get(), QPoint(0, rows->viewport()->height())).y());
    savePng(screen.window.get(), QStringLiteral("vault-list-end-light-400x800"));
    QGuiApplication::clipboard()->clear();
    // A real click on the pill shows that nothing lies over it. The clipboard was emptied first,
    // so the text can only come from this click.
    click(rows->viewport(), pill.center().toPoint());
    EXPECT_EQ(QGuiApplication::clipboard()->text(),
              QStringLiteral("pw-") + rows->listModel()->entryAt(last)->name());
}

// ---- hostile texts ----------------------------------------------------------------------

TEST(VaultListTest, LongMixedAndControlTextsStayOnOneElidedLine) {
    QUILLBOX_REQUIRE_SERVER();
    OpenVault v;
    // The name and user-name columns hold 255 characters each.
    const QString huge = QString(200, QLatin1Char('W'));
    // Mixes a right-to-left override, Hebrew and Arabic words, emoji and control characters, among
    // them a line feed that would break the row if it were drawn as it stands.
    const QString mixed =
        QStringLiteral("\u202Eשלום עולם 🔐🧪 \n\t\r\u0007 مرحبا");
    for (const QString& name : {QString(200, QLatin1Char('W')), mixed}) {
        NewAccount fields;
        fields.name = name;
        // About two dozen characters and 200 more, which stays below the 255 the column holds.
        fields.username = mixed + huge;
        fields.password = QStringLiteral("pw");
        fields.totpSecret = kSecret;
        runTask(v.vault->addAccount(fields)).get();
    }
    ListScreen screen(*v.vault, false, QSize(400, 800));
    VaultRowsView* rows = screen.view->rows();
    ASSERT_EQ(rows->model()->rowCount(), 2);
    for (int row = 0; row < 2; ++row) {
        const QModelIndex index = rows->model()->index(row, 0);
        const QRect rect = rows->visualRect(index);
        // A text that wrapped or obeyed its line feed would make the row taller than this.
        EXPECT_LE(rect.height(), 120) << "one line per text";
        const VaultRowLayout l =
            rows->rowDelegate()->layoutOf(*rows->listModel()->entryAt(row), rect);
        // The name must end inside the card, and its width must not turn negative when the pills
        // leave it little room.
        EXPECT_LE(l.name.right(), l.card.right());
        EXPECT_GE(l.name.width(), 0);
    }
    // Grabbing the window makes it paint, so the delegate really draws these texts here and does
    // not only lay them out.
    const QImage shot = screen.window->grab().toImage();
    EXPECT_FALSE(shot.isNull());
}

// A new query starts at the top of its results, wherever the list was scrolled to; Down in the
// box goes onto the first result without opening it.
TEST(VaultListTest, EveryQueryStartsAtTheTopAndDownMovesIntoTheResults) {
    QUILLBOX_REQUIRE_SERVER();
    OpenVault v;
    for (int i = 0; i < 60; ++i)
        v.add(QStringLiteral("Account %1").arg(i, 2, 10, QLatin1Char('0')));
    ListScreen screen(*v.vault, false, QSize(400, 800));
    VaultRowsView* rows = screen.view->rows();
    rows->scrollToBottom();
    settle();
    // Proves that the list was scrolled at all, without which the 0 expected below would mean
    // nothing.
    ASSERT_GT(rows->verticalScrollBar()->value(), 0);
    screen.box()->setFocus();
    // All sixty names match, so the list stays as long as it was and the jump to the top cannot
    // come from having fewer rows.
    QTest::keyClicks(screen.box(), QStringLiteral("acc"));
    settle();
    EXPECT_EQ(rows->verticalScrollBar()->value(), 0);
    EXPECT_EQ(rows->model()->rowCount(), 60);

    QTest::keyClick(screen.box(), Qt::Key_Down);
    EXPECT_TRUE(rows->hasFocus());
    // The focus alone is not enough: the first row must also be current, so that the next arrow
    // key has a place to go on from.
    EXPECT_EQ(rows->currentIndex().row(), 0);
    EXPECT_FALSE(v.vault->searchQuery().isEmpty()) << "the query stays";
}

} // namespace
} // namespace quillbox
