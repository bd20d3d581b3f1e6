// The vault list in the whole app frame on the private MariaDB: both themes at the three
// window sizes, and the entry menu, the new-item menu and the move dialog.
#include "owner_window.h"
#include "ui_test_support.h"

#include "providers/auth_provider.h"
#include "providers/vault_provider.h"
#include "services/biometric_service.h"
#include "services/secure_storage_service.h"
#include "support/fake_local_authentication.h"
#include "support/fake_secret_store.h"
#include "support/fake_server_config_store.h"
#include "support/run_task.h"
#include "support/test_database.h"
#include "ui/app/auth_gate.h"
#include "ui/app/program_screens.h"
#include "ui/app/quillbox_app.h"
#include "ui/core/navigation/navigator.h"
#include "ui/core/widgets/app_button.h"
#include "ui/core/widgets/app_chip.h"
#include "ui/core/widgets/app_icon_button.h"
#include "ui/core/widgets/containers.h"
#include "ui/core/widgets/labeled_field.h"
#include "ui/core/widgets/pressable.h"
#include "ui/core/widgets/text_label.h"
#include "ui/features/account/views/move_to_folder_dialog.h"
#include "ui/features/open_limit/views/folder_rules_dialog.h"
#include "ui/features/vault/views/vault_list_actions.h"
#include "ui/features/vault/views/vault_list_model.h"
#include "ui/features/vault/views/vault_list_view.h"

#include <QBuffer>
#include <QLineEdit>
#include <QPainter>
#include <QScrollArea>
#include <QTemporaryDir>

namespace quillbox {
namespace {

using namespace quillbox::test;

// Draws a 128 by 128 picture, a disc of colour b on a ground of colour a, and returns it as the
// Base64 text of a PNG, the form in which the tests hand it to setAccountIcon. The disc starts at
// 24 and is 80 wide, so it ends at 104 and leaves the same 24 pixel margin on every side.
QString picture(QColor a, QColor b) {
    QImage image(128, 128, QImage::Format_ARGB32);
    QPainter painter(&image);
    // A QImage of this format starts with undefined pixels, so the fill has to cover the whole
    // rectangle before the disc goes on top.
    painter.fillRect(image.rect(), a);
    painter.setBrush(b);
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QRect(24, 24, 80, 80));
    // Ends the drawing before the image is read for saving.
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return QString::fromLatin1(bytes.toBase64());
}

// The whole app on the test server, with its secrets, documents and theme file kept in fakes and
// temporary directories of its own. The constructor builds the provider first, gives it its local
// security, then moves it into the app's options. A test then waits for the gate to show "setup",
// creates a vault, and waits for "shell" before it uses app->vault().
struct FramedApp {
    explicit FramedApp(const QString& database, int pollIntervalMs = 5000)
        : settings(std::make_unique<MemoryServerConfigStore>(
              ServerConfig({TestServer::get().host}, TestServer::get().plainPort, database,
                           TestServer::get().user, TestServer::get().password, false))) {
        // Called here and again in the destructor. It is a static call, so whatever it resets is
        // shared by the whole process and would otherwise pass from one FramedApp to the next.
        SecureStorageService::resetForTests();
        auto provider = std::make_unique<AuthProvider>(settings, hooks);
        // The plain pointer is taken before the provider is moved into the options below, after
        // which the local unique_ptr is empty. From then on the app owns the provider, so auth may
        // be used only while app exists.
        auth = provider.get();
        auth->useLocalSecurity(
            std::make_unique<SecureStorageService>(
                SecureStorageService::Options{secrets, documents.path(), documents.path()}),
            std::make_unique<BiometricService>(std::make_shared<FakeLocalAuthentication>()));
        QuillboxApp::Options options;
        options.auth = std::move(provider);
        // The path is copied into a local and captured by value, so the theme store's callback
        // does not depend on this constructor's scope or on the fixture's address.
        const QString dir = themeDir.path();
        options.themeStore = std::make_unique<JsonFileThemeModeStore>(
            [dir]() -> std::optional<QString> { return dir; });
        options.shell = programShellSlots();
        options.links = programScreenLinks();
        options.pollIntervalMs = pollIntervalMs;
        app = std::make_unique<QuillboxApp>(std::move(options));
        // The size is set before the window is shown, so that its first layout is already the wide
        // one.
        app->resize(1280, 720);
        app->show();
    }
    ~FramedApp() {
        // The app goes first, while the settings, hooks, fakes and directories it was built with
        // still exist, and before the shared storage state is reset. Member order alone would
        // destroy it only after that reset.
        app.reset();
        SecureStorageService::resetForTests();
    }

    QTemporaryDir themeDir;
    QTemporaryDir documents;
    std::shared_ptr<FakeSecretStore> secrets = std::make_shared<FakeSecretStore>();
    ServerSettings settings;
    SessionHooks hooks;
    AuthProvider* auth = nullptr;
    std::unique_ptr<QuillboxApp> app;
};

// About fifteen entries of every sort: pictures, 2FA codes, favourites, folders, a door code.
void fill(VaultProvider& vault) {
    const auto add = [&](const char* name, const char* folder, const char* user,
                         std::optional<QString> totp = std::nullopt,
                         std::optional<ItemKind> kind = std::nullopt) {
        NewAccount f;
        f.name = QString::fromUtf8(name);
        if (folder)
            f.category = QString::fromUtf8(folder);
        if (user)
            f.username = QString::fromUtf8(user);
        f.password = QStringLiteral("Secret-%1!").arg(f.name.size());
        f.totpSecret = std::move(totp);
        f.website = QStringLiteral("https://%1.example.com").arg(f.name.toLower().left(6));
        if (kind)
            f.meta = ItemMeta{.kind = *kind};
        return runTask(vault.addAccount(f)).get();
    };
    const QString totp = QStringLiteral("JBFHX9CSUMMI2IFV");
    const Account github = add("GitHub", "Work", "octo-owner", totp);
    const Account mail = add("Mail", "Personal", "me@example.org");
    add("Bank of Nowhere", "Finance", "customer-2231", totp);
    const Account cloud = add("Cloud Console", "Work", "admin@example.org", totp);
    add("Home Wi-Fi", nullptr, nullptr, std::nullopt, ItemKind::wifi);
    add("Build server API", "Work", nullptr, std::nullopt, ItemKind::apiKey);
    add("Photo editor licence", nullptr, "owner@example.org", std::nullopt, ItemKind::license);
    add("Shop", "Personal", "shopper", std::nullopt);
    add("Forum with a very long name that does not fit on one line at all", nullptr,
        "someone-with-a-long-user-name@example.org");
    add("Router", "Home", "admin", std::nullopt, ItemKind::device);
    add("Recovery notes", nullptr, nullptr, std::nullopt, ItemKind::note);
    add("Travel club", "Personal", "traveller");
    const Account chat = add("Chat", nullptr, "me", totp);
    // Built by hand because the helper above sets a password and a website on each entry, while
    // this one is to hold only a name and a door code.
    NewAccount door;
    door.name = QStringLiteral("Office building");
    door.doorCode = DoorCode{
        .door = QStringLiteral("Back entrance"),
        .codes = {NamedCode{.label = QStringLiteral("Main"), .code = QStringLiteral("4711")}}};
    const Account office = runTask(vault.addAccount(door)).get();
    // Three entries get a picture and the others keep none, so both looks of a row appear in the
    // saved images.
    runTask(vault.setAccountIcon(github.id(), picture(QColor(36, 41, 47), Qt::white))).get();
    runTask(vault.setAccountIcon(mail.id(), picture(QColor(234, 67, 53), QColor(251, 188, 5))))
        .get();
    runTask(vault.setAccountIcon(chat.id(), picture(QColor(88, 101, 242), Qt::white))).get();
    // The call toggles, so each entry must be named once here: a second round over the same id
    // would turn the mark off again.
    for (const Account& favourite : {github, cloud, office})
        runTask(vault.toggleFavorite(favourite.id())).get();
}

TEST(VaultListScreensTest, ListInTheAppFrameAndItsMenus) {
    QUILLBOX_REQUIRE_SERVER();
    TestDatabase database;
    FramedApp t(database.name());
    // The steps follow the gate: it has to reach "setup" before a vault can be created, and
    // "shell" before the vault is used. Both waits are given 20 seconds, since real database work
    // lies behind them.
    ASSERT_TRUE(waitUntil([&] { return t.app->gate()->key() == QLatin1String("setup"); }, 20000));
    ASSERT_TRUE(runTask(t.auth->createVault(QStringLiteral("A fine master password 7!"))).get());
    ASSERT_TRUE(waitUntil([&] { return t.app->gate()->key() == QLatin1String("shell"); }, 20000));
    fill(*t.app->vault());
    settle(4);

    // Two themes times three sizes give six pictures, named like vault-list-dark-900x700.
    for (const ThemeMode mode : {ThemeMode::light, ThemeMode::dark}) {
        runTask(t.app->theme().setMode(mode));
        for (const QSize size : {QSize(400, 800), QSize(900, 700), QSize(1280, 720)}) {
            t.app->resize(size);
            settle(4);
            // The list is looked up again after each resize, and once more after the loops, so no
            // pointer to it is kept across a change of layout.
            ASSERT_TRUE(t.app->findChild<VaultListView*>()) << size.width();
            QTest::qWait(600); // pictures are made off the window's thread
            savePng(t.app.get(), QStringLiteral("vault-list-%1-%2x%3")
                                     .arg(mode == ThemeMode::light ? "light" : "dark")
                                     .arg(size.width())
                                     .arg(size.height()));
        }
    }
    // The pictures that follow have "light-1280x720" in their names, while the loops end in the
    // dark theme.
    runTask(t.app->theme().setMode(ThemeMode::light));
    t.app->resize(1280, 720);
    settle(4);
    QTest::qWait(600);
    auto* list = t.app->findChild<VaultListView*>();
    ASSERT_TRUE(list);
    Navigator* navigator = t.app->navigator();

    // The entry menu of the first row, at the pointer.
    VaultRowsView* rows = list->rows();
    // visualRect answers in viewport coordinates, which is why the point is mapped through
    // rows->viewport() and not through the rows widget itself.
    const QRect first = rows->visualRect(rows->model()->index(0, 0));
    // The entry's id is read by the bare role number and then passed to openMenuFor. Renumbering
    // the model's roles would break this line without a compile error.
    const QString id = rows->model()->index(0, 0).data(Qt::UserRole + 1).toString();
    list->openMenuFor(id, rows->viewport()->mapToGlobal(first.center()));
    ASSERT_TRUE(waitUntil([&] { return navigator->topRoute()->name() == QLatin1String("menu"); }));
    savePng(t.app.get(), QStringLiteral("vault-list-entry-menu-light-1280x720"));
    // The new-item menu opens under the same route name, "menu". If this one were still on top,
    // the next wait would succeed at once and the wrong menu would be saved.
    navigator->pop();
    settle(4);

    list->openNewItemMenu();
    ASSERT_TRUE(waitUntil([&] { return navigator->topRoute()->name() == QLatin1String("menu"); }));
    savePng(t.app.get(), QStringLiteral("vault-list-new-item-menu-light-1280x720"));
    navigator->pop();
    settle(4);

    // The task ends with the dialog, so it is kept and not waited for yet: calling get() here
    // would block before the dialog could be closed. Popping the route without a choice must make
    // it yield false.
    auto move = showMoveToFolderDialog(list, QStringLiteral("GitHub"), QStringLiteral("Work"),
                                       list->model()->moveTargets());
    ASSERT_TRUE(
        waitUntil([&] { return navigator->topRoute()->name() == QLatin1String("moveToFolder"); }));
    savePng(t.app.get(), QStringLiteral("vault-list-move-dialog-light-1280x720"));
    navigator->pop();
    EXPECT_FALSE(runTask(std::move(move)).get());
}

// What an owner does: a right click on a row of the open window, "Move to folder", a folder
// row; then the window's change polls read the vault again under the list and the detail.
TEST(VaultListScreensTest, MovingFromTheRowMenuThenPollingKeepsTheWindowWhole) {
    QUILLBOX_REQUIRE_SERVER();
    TestDatabase database;
    // The window's own change poll, every 50 ms, runs through the move and after it.
    FramedApp t(database.name(), 50);
    ASSERT_TRUE(waitUntil([&] { return t.app->gate()->key() == QLatin1String("setup"); }, 20000));
    ASSERT_TRUE(runTask(t.auth->createVault(QStringLiteral("A fine master password 7!"))).get());
    ASSERT_TRUE(waitUntil([&] { return t.app->gate()->key() == QLatin1String("shell"); }, 20000));
    VaultProvider& vault = *t.app->vault();
    fill(vault);
    settle(4);
    auto* list = t.app->findChild<VaultListView*>();
    ASSERT_TRUE(list);
    VaultRowsView* rows = list->rows();
    auto* model = rows->listModel();
    // Finds the entry by name, because fill returns nothing. An empty reference stands for "not
    // found" and is caught by the assertion that follows.
    const AccountRef mail = [&] {
        for (const AccountRef& entry : vault.allAccounts())
            if (entry->name() == QLatin1String("Mail"))
                return entry;
        return AccountRef();
    }();
    ASSERT_TRUE(mail);
    // The later checks go by this id and ask the vault again, so they do not rest on the entry
    // object found before the move.
    const QString id = mail->id();
    // The row is open beside the list, as after a click on it.
    QRect rect = rows->visualRect(model->index(model->rowOf(id)));
    click(rows->viewport(), rect.center());
    settle(4);
    // Measured again once the click has been handled, because the right click must land on Mail
    // wherever its row lies by then.
    rect = rows->visualRect(model->index(model->rowOf(id)));
    // The event carries the same point twice, in the viewport's coordinates and in global ones,
    // and is sent to the viewport because that is where the rows' rectangles are measured.
    QContextMenuEvent rightClick(QContextMenuEvent::Mouse, rect.center(),
                                 rows->viewport()->mapToGlobal(rect.center()));
    QApplication::sendEvent(rows->viewport(), &rightClick);
    ASSERT_TRUE(
        waitUntil([&] { return t.app->findChild<Pressable*>(QStringLiteral("menuItem_move")); }));
    click(t.app->findChild<Pressable*>(QStringLiteral("menuItem_move")));
    ASSERT_TRUE(
        waitUntil([&] { return t.app->findChild<QWidget*>(QStringLiteral("folderRow_Finance")); }));
    click(t.app->findChild<QWidget*>(QStringLiteral("folderRow_Finance")));
    // The entry is asked for anew on each try and tested for null first, since the polls run at
    // the same time as the move.
    ASSERT_TRUE(waitUntil([&] {
        const AccountRef held = vault.getAccount(id);
        return held && held->category() == QStringLiteral("Finance");
    }));
    // The spy is made only after the move has been seen, so the six polls it counts all come after
    // it. At 50 ms each that is roughly 300 ms of polling with the list and the detail open.
    QSignalSpy polls(t.app.get(), &QuillboxApp::lookedForChanges);
    ASSERT_TRUE(waitUntil([&] { return polls.size() >= 6; }));
    settle(4);
    // With no filter set, a row lost or doubled by the polls would make the two counts differ.
    EXPECT_EQ(model->rowCount(), int(vault.allAccounts().size()));
    EXPECT_EQ(model->index(model->rowOf(id)).data().toString(), QStringLiteral("Mail"));
    // The wait above looked at the entry the provider holds. This goes through fetchAccount, so
    // that the category is checked on the stored entry as well.
    const std::optional<Account> stored = runTask(vault.fetchAccount(id)).get();
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->category(), QStringLiteral("Finance"));
}

// The folder's rule button in the window, a rule row, Save: the stored policy has the rule.
TEST(VaultListScreensTest, AFolderRuleSetInTheWindowIsStored) {
    QUILLBOX_REQUIRE_SERVER();
    TestDatabase database;
    FramedApp t(database.name());
    ASSERT_TRUE(waitUntil([&] { return t.app->gate()->key() == QLatin1String("setup"); }, 20000));
    ASSERT_TRUE(runTask(t.auth->createVault(QStringLiteral("A fine master password 7!"))).get());
    ASSERT_TRUE(waitUntil([&] { return t.app->gate()->key() == QLatin1String("shell"); }, 20000));
    VaultProvider& vault = *t.app->vault();
    fill(vault);
    t.app->resize(900, 700); // the folders are chips over the list
    settle(4);
    auto* list = t.app->findChild<VaultListView*>();
    // The chips are tested together with the list because the loop below goes through them at
    // once, and a layout without them would give nothing to walk.
    ASSERT_TRUE(list && list->chips());
    AppChip* finance = nullptr;
    for (AppChip* chip : list->chips()->chips())
        if (chip->label() == QLatin1String("Finance"))
            finance = chip;
    ASSERT_TRUE(finance);
    click(finance);
    settle(4);
    // findChild also returns hidden widgets, so finding the button is not enough: it must be
    // visible once the folder is chosen.
    auto* ruleButton = list->findChild<AppIconButton*>(QStringLiteral("folderRuleButton"));
    ASSERT_TRUE(ruleButton && ruleButton->isVisible());
    click(ruleButton);
    FolderRuleDialog* dialog = nullptr;
    // The condition stores the pointer while it tests it, so dialog is set as soon as the wait
    // succeeds.
    ASSERT_TRUE(
        waitUntil([&] { return (dialog = t.app->findChild<FolderRuleDialog*>()) != nullptr; }));
    settle(4);
    auto* save = dialog->findChild<AppButton*>(QStringLiteral("saveButton"));
    EXPECT_FALSE(save->isActive()) << "nothing chosen yet";
    // The row's object name is "choice_" followed by the rule's own id, so the test asks OpenRule
    // for the id and does not repeat it as text.
    click(dialog->findChild<QWidget*>(
        QStringLiteral("choice_%1").arg(OpenRule(OpenRule::each).id())));
    settle();
    ASSERT_TRUE(save->isActive()) << "the dialog follows the choice";
    click(save);
    // The dialog must be gone before the policy is read. The policy is then loaded again, so that
    // the last check does not rest on what the dialog left in memory.
    ASSERT_TRUE(waitUntil([&] { return !t.app->findChild<FolderRuleDialog*>(); }));
    runTask(vault.reloadPolicy()).get();
    EXPECT_EQ(vault.folderRule(QStringLiteral("Finance")), OpenRule::each);
}

// The row menu's "Move to folder" and the detail's offer the same folders: a folder of door
// codes as well, and a folder just made with New item → Folder that holds nothing yet.
TEST(VaultListScreensTest, BothMoveDialogsOfferTheSameFolders) {
    QUILLBOX_REQUIRE_SERVER();
    OwnerWindow w;
    ASSERT_TRUE(w.open());
    VaultProvider& vault = *w.app->vault();
    NewAccount login;
    login.name = QStringLiteral("GitHub");
    login.category = QStringLiteral("Work");
    login.password = QStringLiteral("pw");
    const Account github = runTask(vault.addAccount(login)).get();
    NewAccount door;
    door.name = QStringLiteral("Office");
    door.category = QStringLiteral("Gates");
    door.doorCode = DoorCode{
        .door = QStringLiteral("Back"),
        .codes = {NamedCode{.label = QStringLiteral("Main"), .code = QStringLiteral("4711")}}};
    runTask(vault.addAccount(door)).get();
    settle(4);
    auto* list = w.shown<VaultListView>(QStringLiteral("vaultListEmbedded"));
    ASSERT_TRUE(list);
    Navigator* navigator = w.app->navigator();

    // The task finishes only after the dialog has been filled in and confirmed, so it is held here
    // and waited for after the click on the create button.
    auto made = createFolder(list, *list->model());
    auto* field = w.shown<LabeledField>(QStringLiteral("folderNameField"));
    ASSERT_TRUE(field);
    QTest::keyClicks(field->lineEdit(), QStringLiteral("Travel"));
    click(w.shown<AppButton>(QStringLiteral("createButton")));
    runTask(std::move(made)).get();
    // A folder just made is also the selected one. Going back to all entries makes sure that
    // Travel is offered though it is neither selected nor holds an entry.
    list->model()->selectFilter(VaultListFilter::all()); // the owner looks elsewhere first
    settle(4);

    // Collects the row titles of the dialog with this object name, in the order its children are
    // found. If the dialog does not show, the list stays empty and the comparisons at the end
    // fail.
    const auto rowsOf = [&](const QString& dialog) {
        QStringList titles;
        if (QWidget* shown = w.shown(dialog))
            for (SettingsRow* row : shown->findChildren<SettingsRow*>())
                titles << row->title();
        return titles;
    };
    list->openMenuFor(github.id(), list->mapToGlobal(QPoint(40, 120)));
    click(w.shown<Pressable>(QStringLiteral("menuItem_move")));
    const QStringList fromMenu = rowsOf(QStringLiteral("moveToFolderDialog"));
    // Both dialogs have the same object name, so the first has to be closed before the second
    // opens, or its rows could be read a second time.
    click(w.shown<AppButton>(QStringLiteral("cancelButton")));
    settle(4);

    // This overload gets only the entry's id and no folders, unlike the call with a name, a folder
    // and the move targets, so it has to work out the offered folders by itself.
    auto fromDetail = showMoveToFolderDialog(list, github.id());
    ASSERT_TRUE(
        waitUntil([&] { return navigator->topRoute()->name() == QLatin1String("moveToFolder"); }));
    const QStringList detail = rowsOf(QStringLiteral("moveToFolderDialog"));
    navigator->pop();
    runTask(std::move(fromDetail)).get();

    // "No folder" comes first, then the folders that hold entries in alphabetical order. Travel
    // comes after Work although T sorts before W, because the empty folder is added at the end.
    EXPECT_EQ(fromMenu, QStringList({"No folder", "Gates", "Work", "Travel"}));
    EXPECT_EQ(detail, fromMenu);
}

// Where the focus goes in the open window at 1280 px: Tab from the list goes straight onto the
// detail's first control (no hidden stop, one row marked); after Escape in the list, a delete
// from the row menu or a save in the editor the focus is back on the list, never on the window
// bar's open-limit button.
TEST(VaultListScreensTest, TheFocusStaysWithTheListAndTheDetail) {
    QUILLBOX_REQUIRE_SERVER();
    OwnerWindow w;
    ASSERT_TRUE(w.open());
    const QString alpha = w.add(QStringLiteral("Alpha")).id();
    const QString bravo = w.add(QStringLiteral("Bravo")).id();
    settle(4);
    auto* rows = w.shown<VaultRowsView>(QStringLiteral("vaultRows"));
    ASSERT_TRUE(rows);
    QWidget* pane = w.shown(QStringLiteral("detailPane"));
    ASSERT_TRUE(pane);
    const auto focused = [] { return QApplication::focusWidget(); };
    // Waits up to 3 seconds, so that focus which returns only after a dialog or menu has closed
    // still counts.
    const auto onTheList = [&] { return waitUntil([&] { return focused() == rows; }, 3000); };
    // Clicks the row of this entry, at a point inside its top left corner, and takes the presence
    // of an edit button as the sign that a detail is up. The row is looked up by id on each call,
    // because a delete or a rename may have moved it.
    const auto selectRow = [&](const QString& id) {
        const QRect rect = rows->visualRect(rows->model()->index(rows->listModel()->rowOf(id), 0));
        click(rows->viewport(), rect.topLeft() + QPoint(60, 20));
        settle(4);
        return waitUntil([&] { return w.app->findChild<QWidget*>(QStringLiteral("editButton")); });
    };

    // Tab from the list: onto a control of the detail, the focus ring on the selected row only.
    ASSERT_TRUE(selectRow(alpha));
    QTest::keyClick(rows, Qt::Key_Down);
    settle(4);
    // The focus ring is the view's current index and the selection is the list model's selected
    // id. They are kept in different places, so an arrow key has to move both. With nothing
    // selected the right side is an empty text, which no id matches.
    EXPECT_EQ(rows->currentIndex().data(VaultListModel::IdRole).toString(),
              w.app->findChild<VaultListView*>()->model()->selectedId().value_or(QString()))
        << "the focus ring and the selection mark one row";
    QTest::keyClick(rows, Qt::Key_Tab);
    QWidget* next = focused();
    ASSERT_TRUE(next);
    EXPECT_TRUE(pane->isAncestorOf(next)) << next->metaObject()->className();
    // The scroll area may lie inside the pane, in which case the ancestor check alone would accept
    // it. This one insists on a real control.
    EXPECT_FALSE(qobject_cast<QScrollArea*>(next)) << "the detail's scroll area took the Tab";
    EXPECT_FALSE(next->accessibleName().isEmpty()) << next->metaObject()->className();

    // A picture picked for the entry while the focus is in its detail: the detail is drawn
    // again, the focus stays with the panes.
    runTask(w.app->vault()->setAccountIcon(alpha, picture(Qt::darkGreen, Qt::white))).get();
    settle(4);
    // Null if the focused widget was destroyed in the redraw and nothing took the focus over,
    // hence the assertion before it is used.
    QWidget* afterPicture = focused();
    ASSERT_TRUE(afterPicture);
    EXPECT_TRUE(afterPicture == rows || pane->isAncestorOf(afterPicture))
        << afterPicture->objectName().toStdString();

    // Escape in the list.
    rows->setFocus(Qt::MouseFocusReason);
    QTest::keyClick(rows, Qt::Key_Escape);
    settle(4);
    EXPECT_TRUE(onTheList()) << (focused() ? focused()->objectName().toStdString() : "none");

    // Delete from the row menu, confirmed, of the entry shown beside the list.
    ASSERT_TRUE(selectRow(bravo));
    w.app->findChild<VaultListView*>()->openMenuFor(bravo, rows->mapToGlobal(QPoint(40, 40)));
    click(w.shown<Pressable>(QStringLiteral("menuItem_delete")));
    click(w.shown<AppButton>(QStringLiteral("confirmButton")));
    // Waits for the vault to drop the entry, so that the focus is checked after the delete and not
    // while it is still running.
    ASSERT_TRUE(waitUntil([&] { return !w.app->vault()->getAccount(bravo); }));
    settle(4);
    EXPECT_TRUE(onTheList()) << (focused() ? focused()->objectName().toStdString() : "none");

    // Edit and save from the detail.
    ASSERT_TRUE(selectRow(alpha));
    click(w.shown<AppButton>(QStringLiteral("editButton")));
    auto* name = w.shown<LabeledField>(QStringLiteral("nameField"));
    ASSERT_TRUE(name);
    // The field already holds "Alpha" and the keys are typed after it, which gives the "Alpha Two"
    // awaited below.
    QTest::keyClicks(name->lineEdit(), QStringLiteral(" Two"));
    click(w.shown<AppButton>(QStringLiteral("saveButton")));
    ASSERT_TRUE(waitUntil(
        [&] { return w.app->vault()->getAccount(alpha)->name() == QLatin1String("Alpha Two"); }));
    settle(4);
    QWidget* after = focused();
    ASSERT_TRUE(after);
    // Checked by name ahead of the general rule below, so a failure says outright that the focus
    // went to the window bar.
    EXPECT_NE(after->objectName(), QStringLiteral("openLimitButton"));
    EXPECT_TRUE(after == rows || pane->isAncestorOf(after)) << after->objectName().toStdString();
}

// Beside the list, the detail's title shows whole whenever the pane has the room, in every
// layout with panes; the list and detail are saved at each size and in both themes.
TEST(VaultListScreensTest, TheDetailBesideTheListShowsItsWholeTitle) {
    QUILLBOX_REQUIRE_SERVER();
    OwnerWindow w(QSize(900, 700));
    ASSERT_TRUE(w.open());
    const QString title = QStringLiteral("Photo editor licence");
    NewAccount fields;
    fields.name = title;
    fields.username = QStringLiteral("owner@example.org");
    fields.password = QStringLiteral("pw");
    fields.website = QStringLiteral("https://photo.example.com");
    fields.totpSecret = QStringLiteral("JBFHX9CSUMMI2IFV");
    const Account entry = runTask(w.app->vault()->addAccount(fields)).get();
    // Three widths in two themes give six rounds and six pictures. The entry is selected anew in
    // each one, because the list is looked up again after the resize.
    for (const int width : {700, 900, 1280}) {
        for (const ThemeMode mode : {ThemeMode::light, ThemeMode::dark}) {
            runTask(w.app->theme().setMode(mode));
            w.app->resize(width, width == 1280 ? 720 : 700);
            settle(4);
            auto* list = w.shown<VaultListView>(QStringLiteral("vaultListEmbedded"));
            ASSERT_TRUE(list) << width;
            list->model()->select(entry.id());
            settle(4);
            TextLabel* name = nullptr;
            // Each try looks for only 100 ms and the outer wait repeats it, so a label that is
            // replaced while the pane is built is picked up on a later try.
            ASSERT_TRUE(waitUntil([&] {
                name = w.shown<TextLabel>(QStringLiteral("entryName"), 100);
                return name != nullptr;
            })) << width;
            QTest::qWait(400); // the pane's fade
            // Whole when the words fit on two lines of the room it has: never cut earlier.
            const int room = name->contentsRect().width();
            // The width the title would need on a single line in the label's own font.
            const int words = QFontMetrics(name->font()).horizontalAdvance(title);
            // Applies only when one line is too short. With a title of 300 pixels, a room of 200
            // passes, as two lines hold 400, while a room of 140 fails with 280. At 700 the pane
            // is only saved as a picture and not measured.
            if (width >= 900 && words > room) {
                EXPECT_GE(2 * room, words) << width;
                // A height of at least two line spacings shows that the title was wrapped, not cut
                // off on one line.
                EXPECT_GE(name->height(), 2 * name->fontMetrics().lineSpacing())
                    << "on two lines at " << width;
            }
            savePng(w.app.get(), QStringLiteral("vault-detail-%1-%2x%3")
                                     .arg(mode == ThemeMode::light ? "light" : "dark")
                                     .arg(width)
                                     .arg(w.app->height()));
        }
    }
}

} // namespace
} // namespace quillbox
