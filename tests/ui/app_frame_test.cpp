// The app's root, gate and shell: layouts by window width, the vault's life across lock and
// unlock, the change poll, and the road from the server screen to the shell on the private
// MariaDB.
#include "fake_auth_session.h"
#include "ui_test_support.h"

#include "providers/auth_provider.h"
#include "providers/vault_provider.h"
#include "services/agent/agent_prompt_service.h"
#include "services/biometric_service.h"
#include "services/secure_storage_service.h"
#include "support/agent_module_client.h"
#include "support/fake_local_authentication.h"
#include "support/fake_secret_store.h"
#include "support/fake_server_config_store.h"
#include "support/run_task.h"
#include "support/test_database.h"
#include "ui/app/app_shell.h"
#include "ui/app/auth_gate.h"
#include "ui/app/auth_provider_session.h"
#include "ui/app/quillbox_app.h"
#include "ui/app/shell_navigation.h"
#include "ui/app/tray_icon.h"
#include "ui/core/navigation/navigator.h"
#include "ui/core/secret_clipboard.h"
#include "ui/core/widgets/app_button.h"
#include "ui/core/widgets/app_top_bar.h"
#include "ui/core/widgets/confirm_dialog.h"
#include "ui/core/widgets/containers.h"
#include "ui/core/widgets/labeled_field.h"
#include "ui/core/widgets/text_label.h"
#include "ui/features/agent/views/agent_prompt_layer.h"
#include "ui/features/auth/views/lock_view.h"
#include "ui/features/auth/views/password_box.h"
#include "ui/features/auth/views/server_connect_view.h"
#include "utils/clock.h"
#include "utils/work_holds.h"

#include <QAccessible>
#include <QLineEdit>
#include <QMenu>
#include <QTemporaryDir>
#include <QVBoxLayout>

namespace quillbox {
namespace {

using namespace quillbox::test;

// Every object a screen reader reaches under `iface`.
void reachableFrom(QAccessibleInterface* iface, QList<QAccessibleInterface*>& out) {
    // A null root gives an empty result, and a null child is skipped. Each object is added ahead
    // of its own subtree, so the list is depth-first; `iface` itself is not in it.
    for (int i = 0; iface && i < iface->childCount(); ++i) {
        if (QAccessibleInterface* child = iface->child(i)) {
            out << child;
            reachableFrom(child, out);
        }
    }
}

// A session whose state a test can set, as the session's own operations would.
class SettableAuthProvider : public AuthProvider {
public:
    using AuthProvider::AuthProvider;
    // No password is checked and no connection is opened here. A test that wants an open vault
    // connects the database first and then forces `unlocked`; the listeners told here move the
    // gate on.
    void force(AuthState state) {
        setState(state);
        notifyListeners();
    }
};

// Limits for a session against a test server. One host attempt (2000 ms) fits twice into the whole
// connect (4000 ms), and the 300 ms retry lets the server-down test see a second check well within
// its 3000 ms wait.
Timings shortTimings() {
    Timings t;
    t.hostStaggerMs = 100;
    t.hostAttemptMs = 2000;
    t.sessionConnectMs = 4000;
    t.verifierRetryMs = 300;
    return t;
}

// The road test compares the settings saved from its typed fields with this value, so a change
// here must be matched by what that test types.
ServerConfig configFor(const QString& database) {
    const TestServer& s = TestServer::get();
    return ServerConfig({s.host}, s.plainPort, database, s.user, s.password, false);
}

// The session's own operations, counting the live checks.
class CountingSession : public AuthProviderSession {
public:
    using AuthProviderSession::AuthProviderSession;
    // Counts at the call, before the real check runs, so a check that fails or never ends is
    // counted too. The server-down test reads the count to tell a retry from the first check.
    QCoro::Task<MasterPasswordCheck> isMasterPassword(QString password) override {
        ++checks;
        return AuthProviderSession::isMasterPassword(std::move(password));
    }
    int checks = 0;
};

// The app over a session of its own (settings in memory, hooks of its own, a fake OS secret
// store and a private documents folder).
struct AppUnderTest {
    // Builds and shows the app in one go: the auth provider first, then the options that carry it,
    // then the app. `fakeSession` chooses which of `session` and `counting` is set; the other
    // stays null, so a test may use only the pointer that fits its choice. `stored` as nullopt
    // means no server settings yet, which leads to the server screen.
    explicit AppUnderTest(std::optional<ServerConfig> stored, QSize size = QSize(400, 800),
                          bool fakeSession = false, int pollMs = 5000,
                          AgentPromptService* prompts = nullptr,
                          std::unique_ptr<ClipboardPort> clipboard = nullptr,
                          QuillboxApp::Tray tray = QuillboxApp::Tray::whereAvailable)
        : settings(std::make_unique<MemoryServerConfigStore>(std::move(stored))) {
        // The service keeps state shared across the process, so it is cleared before the new app
        // and again after it in the destructor; otherwise one test's state could reach the next.
        SecureStorageService::resetForTests();
        auto provider = std::make_unique<SettableAuthProvider>(settings, hooks, shortTimings());
        auth = provider.get();
        auth->useLocalSecurity(
            std::make_unique<SecureStorageService>(
                SecureStorageService::Options{secrets, documents.path(), documents.path()}),
            std::make_unique<BiometricService>(std::make_shared<FakeLocalAuthentication>()));
        QuillboxApp::Options options;
        options.auth = std::move(provider);
        if (fakeSession) {
            auto s = std::make_unique<FakeAuthSession>();
            session = s.get();
            options.session = std::move(s);
        } else {
            auto s = std::make_unique<CountingSession>(*auth);
            counting = s.get();
            options.session = std::move(s);
        }
        const QString dir = themeDir.path();
        options.themeStore = std::make_unique<JsonFileThemeModeStore>(
            [dir]() -> std::optional<QString> { return dir; });
        options.pollIntervalMs = pollMs;
        options.prompts = prompts;
        options.settings = std::make_unique<AppSettings>([dir]() -> std::optional<QString> {
            return dir + QStringLiteral("/ui_settings.json");
        });
        options.clock = &clock;
        options.clipboard = std::move(clipboard);
        options.tray = tray;
        app = std::make_unique<QuillboxApp>(std::move(options));
        // Sets the light colours before the first show, so a test that never changes the theme can
        // save its picture under a name with `light`.
        ThemeScope::of(app.get())->setColors(AppColors::light());
        app->resize(size);
        app->show();
    }
    ~AppUnderTest() {
        // Settings are written on a worker: those writes end before the test's folder goes.
        if (app)
            app->settings().waitForWrites();
        // The app goes explicitly here, not with the members, because the service must be reset
        // after the app has stopped using it.
        app.reset();
        SecureStorageService::resetForTests();
    }
    QString key() const { return app->gate()->key(); }
    // Searches the whole tree under the window by object name. A missing name or a widget of
    // another type gives null, so callers that dereference the result wait for the right screen
    // first.
    template <typename T = QWidget> T* find(const char* name) const {
        return app->findChild<T*>(QString::fromLatin1(name));
    }
    bool waitFor(const QString& wanted, int ms = 10000) const {
        return waitUntil([&] { return key() == wanted; }, ms);
    }

    // The order matters: members are destroyed in reverse, so the app, declared last, goes before
    // the clock it borrows and the folders it writes to.
    QTemporaryDir themeDir;
    QTemporaryDir documents;
    FixedClock clock{QDateTime::fromString("2026-03-01T09:00:00Z", Qt::ISODate)};
    std::shared_ptr<FakeSecretStore> secrets = std::make_shared<FakeSecretStore>();
    ServerSettings settings;
    SessionHooks hooks;
    SettableAuthProvider* auth = nullptr;
    FakeAuthSession* session = nullptr;
    CountingSession* counting = nullptr;
    std::unique_ptr<QuillboxApp> app;
};

// ---- the shell's layouts ----------------------------------------------------------------

TEST(AppShellTest, WindowWidthPicksTheLayoutAndTheFolderPlacement) {
    ServerSettings settings(std::make_unique<MemoryServerConfigStore>());
    SessionHooks hooks;
    AuthProvider auth(settings, hooks);
    // The widths sit on both sides of each border: 599/600, 1023/1024 and 1399/1400. A listWidth
    // of 0 means the compact layout has no list width to measure.
    const struct {
        int width;
        WindowSize size;
        bool folderColumn;
        int listWidth;
        const char* navigation;
    } cases[] = {
        {599, WindowSize::compact, false, 0, "bottomNavigation"},
        {600, WindowSize::medium, false, 280, "navigationRail"},
        {650, WindowSize::medium, false, 280, "navigationRail"},
        {1000, WindowSize::medium, false, 360, "navigationRail"},
        {1023, WindowSize::medium, false, 360, "navigationRail"},
        {1024, WindowSize::expanded, false, 440, "shellSidebar"},
        {1399, WindowSize::expanded, false, 440, "shellSidebar"},
        {1400, WindowSize::expanded, true, 440, "shellSidebar"},
    };
    for (const auto& c : cases) {
        // Each width gets a new window, so this checks the layout picked at first show; the next
        // test covers a change by resizing.
        auto window = themedWindow(Brightness::light, QSize(c.width, 720));
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        auto* shell = new AppShell(auth);
        layout->addWidget(shell);
        window->show();
        settle();
        EXPECT_EQ(shell->layoutSize(), c.size) << c.width;
        EXPECT_EQ(shell->showsFolderColumn(), c.folderColumn) << c.width;
        EXPECT_EQ(shell->listWidth(), c.listWidth) << c.width;
        EXPECT_TRUE(shell->findChild<QWidget*>(QString::fromLatin1(c.navigation))) << c.width;
        EXPECT_EQ(shell->findChild<QWidget*>(QStringLiteral("folderColumn")) != nullptr,
                  c.folderColumn)
            << c.width;
        // At 599 the list width is 0 and the pane is not looked for; from 600 up the pane's real
        // width must equal what the shell reports.
        if (c.listWidth > 0) {
            QWidget* list = shell->findChild<QWidget*>(QStringLiteral("listPane"));
            ASSERT_TRUE(list) << c.width;
            EXPECT_EQ(list->width(), c.listWidth) << c.width;
        }
        EXPECT_TRUE(shell->findChild<EmptyState*>()) << "the detail pane says \"Select an item\"";
    }
}

// Dragging the window's edge within the medium layout only widens the list pane; the shell is
// built again only when the layout changes.
TEST(AppShellTest, ResizingWithinALayoutKeepsItsWidgets) {
    ServerSettings settings(std::make_unique<MemoryServerConfigStore>());
    SessionHooks hooks;
    AuthProvider auth(settings, hooks);
    auto window = themedWindow(Brightness::light, QSize(700, 720));
    auto* layout = new QVBoxLayout(window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    auto* shell = new AppShell(auth);
    layout->addWidget(shell);
    window->show();
    settle();
    // A QPointer turns null when its widget is deleted, which is how the loop notices that the
    // shell was built again.
    const QPointer<QWidget> rail = shell->findChild<QWidget*>(QStringLiteral("navigationRail"));
    ASSERT_TRUE(rail);
    // Thirty widths, all inside the medium range of 600 to 1023, so the same rail must survive
    // each step.
    for (int width = 710; width <= 1000; width += 10) {
        window->resize(width, 720);
        settle();
        ASSERT_TRUE(rail) << "built again at " << width;
        EXPECT_EQ(shell->findChild<QWidget*>(QStringLiteral("listPane"))->width(),
                  mediumListWidth(width))
            << width;
    }
    window->resize(1100, 720);
    settle();
    EXPECT_FALSE(rail) << "the expanded layout replaces the rail";
    EXPECT_EQ(shell->layoutSize(), WindowSize::expanded);
}

TEST(AppShellTest, NavigationItemsNameTheirTabAndSwitchTheSection) {
    ServerSettings settings(std::make_unique<MemoryServerConfigStore>());
    SessionHooks hooks;
    AuthProvider auth(settings, hooks);
    auto window = themedWindow(Brightness::light, QSize(400, 800));
    auto* layout = new QVBoxLayout(window.get());
    auto* shell = new AppShell(auth);
    layout->addWidget(shell);
    window->show();
    settle();
    const QList<NavItem*> items = shell->findChildren<NavItem*>();
    ASSERT_EQ(items.size(), 2);
    EXPECT_EQ(items[0]->spokenLabel(), QStringLiteral("Vault, tab 1 of 2"));
    EXPECT_EQ(items[1]->spokenLabel(), QStringLiteral("Settings, tab 2 of 2"));
    EXPECT_TRUE(items[0]->isSelected());
    click(items[1]);
    settle();
    EXPECT_EQ(shell->controller()->section(), ShellSection::settings);
    EXPECT_TRUE(shell->findChild<QWidget*>(QStringLiteral("settingsColumn")));
    const auto bar = shell->findChild<AppTopBar*>();
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->title(), QStringLiteral("Settings"));
}

TEST(AppShellTest, OwnSelectionUnlessOneIsGiven) {
    ServerSettings settings(std::make_unique<MemoryServerConfigStore>());
    SessionHooks hooks;
    AuthProvider auth(settings, hooks);
    // Declared before the shell that borrows it. Comparing addresses shows that the shell uses
    // this very object and not a copy.
    VaultSelection given;
    AppShell withGiven(auth, nullptr, &given);
    EXPECT_EQ(withGiven.selection(), &given);
    AppShell own(auth);
    EXPECT_NE(own.selection(), nullptr);
}

// ---- the root ---------------------------------------------------------------------------

TEST(AuthGateTest, KeysFollowTheSessionState) {
    // `unlocked` is the state tried with both flags: false still shows the loading screen, true
    // the shell. `locked` is tried with true, and the lock screen wins.
    EXPECT_EQ(AuthGate::keyFor(AuthState::loading, false), QStringLiteral("loading"));
    EXPECT_EQ(AuthGate::keyFor(AuthState::needsServer, false), QStringLiteral("server"));
    EXPECT_EQ(AuthGate::keyFor(AuthState::uninitialized, false), QStringLiteral("setup"));
    EXPECT_EQ(AuthGate::keyFor(AuthState::locked, true), QStringLiteral("lock"));
    EXPECT_EQ(AuthGate::keyFor(AuthState::unlocked, false), QStringLiteral("loading"));
    EXPECT_EQ(AuthGate::keyFor(AuthState::unlocked, true), QStringLiteral("shell"));
}

TEST(QuillboxAppTest, WithoutSettingsTheServerScreenShows) {
    AppUnderTest t(std::nullopt);
    EXPECT_EQ(t.app->windowTitle(), QStringLiteral("Quillbox"));
    ASSERT_TRUE(t.waitFor(QStringLiteral("server")));
    EXPECT_TRUE(qobject_cast<ServerConnectView*>(t.app->gate()->screen()));
}

TEST(QuillboxAppTest, LockingClosesDialogsAndPagesThenDropsTheVault) {
    QUILLBOX_REQUIRE_SERVER();
    TestDatabase database;
    AppUnderTest t(configFor(database.name()), QSize(1280, 720), true);
    ASSERT_TRUE(t.waitFor(QStringLiteral("setup")));
    // Forcing `unlocked` opens no connection, so the database is connected first for the vault the
    // shell then builds on it.
    runTask(t.auth->database().connect()).get();
    t.auth->force(AuthState::unlocked);
    ASSERT_TRUE(t.waitFor(QStringLiteral("shell")));
    ASSERT_TRUE(t.app->vault());
    EXPECT_TRUE(t.app->selection());

    Navigator* navigator = t.app->navigator();
    navigator->push(new TextLabel(QStringLiteral("A detail page")));
    // Opened from the page on top, so the stack holds home, page and dialog: the three routes
    // counted next.
    openConfirmDialog(navigator->topRoute()->widget(), QStringLiteral("Delete?"),
                      QStringLiteral("Sure?"), QStringLiteral("Delete"));
    ASSERT_EQ(navigator->routes().size(), 3);

    runTask(t.auth->lock()).get();
    // By the time lock() is done the routes are closed, but the vault is only marked for removal.
    // Code that dropped it before or together with the pages would fail these lines.
    EXPECT_EQ(navigator->routes().size(), 1) << "only the home route is left";
    EXPECT_EQ(navigator->topRoute(), navigator->firstRoute());
    EXPECT_TRUE(t.app->teardownPending());
    EXPECT_TRUE(t.app->vault()) << "the vault goes one frame later";
    ASSERT_TRUE(waitUntil([&] { return !t.app->vault(); }));
    EXPECT_FALSE(t.app->selection());
    EXPECT_EQ(t.key(), QStringLiteral("lock"));
}

TEST(QuillboxAppTest, ThePollAsksTheOpenVaultOnly) {
    QUILLBOX_REQUIRE_SERVER();
    TestDatabase database;
    // Polls at 40 ms, so each 150 ms wait below has room for three polls and an unwanted one would
    // show.
    AppUnderTest t(configFor(database.name()), QSize(400, 800), true, 40);
    ASSERT_TRUE(t.waitFor(QStringLiteral("setup")));
    QTest::qWait(150);
    EXPECT_EQ(t.app->changeChecks(), 0) << "no vault, no question";
    runTask(t.auth->database().connect()).get();
    t.auth->force(AuthState::unlocked);
    EXPECT_TRUE(waitUntil([&] { return t.app->changeChecks() >= 2; }, 2000));
    runTask(t.auth->lock()).get();
    ASSERT_TRUE(waitUntil([&] { return !t.app->vault(); }));
    // Read only after the vault is gone, since a poll may still run between the lock and the
    // teardown.
    const int checks = t.app->changeChecks();
    QTest::qWait(150);
    EXPECT_EQ(t.app->changeChecks(), checks);
}

// A clipboard of the test's own.
struct FakeClipboard : ClipboardPort {
    QString held;
    // Ignores the flag and never fails. Nothing reaches the system clipboard, and `held` shows
    // what the app left there.
    bool put(const QString& text, bool) override {
        held = text;
        return true;
    }
    QString text() const override { return held; }
    void clear() override { held.clear(); }
};

TEST(QuillboxAppTest, IdleInTheWindowLocksAfterTheChosenTimeAndTheLockForgetsACopiedSecret) {
    QUILLBOX_REQUIRE_SERVER();
    TestDatabase database;
    auto clipboard = std::make_unique<FakeClipboard>();
    // Taken before the move: the app owns the clipboard afterwards, and the pointer is good as
    // long as `t` lives.
    FakeClipboard* held = clipboard.get();
    AppUnderTest t(configFor(database.name()), QSize(1280, 720), true, 5000, nullptr,
                   std::move(clipboard));
    ASSERT_TRUE(t.waitFor(QStringLiteral("setup")));
    t.app->settings().setLockAfterMinutes(5);
    runTask(t.auth->database().connect()).get();
    t.auth->force(AuthState::unlocked);
    ASSERT_TRUE(t.waitFor(QStringLiteral("shell")));

    // Input in the window starts the wait again.
    t.clock.advanceMs(4 * 60 * 1000);
    // At minute 4 a key is pressed, at minute 6 the check runs. Six minutes have passed since the
    // unlock, but 2 since the key, which is under the chosen 5.
    QTest::keyClick(t.app.get(), Qt::Key_Shift);
    t.clock.advanceMs(2 * 60 * 1000);
    t.app->autoLock().check();
    EXPECT_EQ(t.auth->state(), AuthState::unlocked);
    {
        // A running save holds the lock back.
        WorkHolds::Hold save = t.auth->database().workHolds().hold();
        // Now 2 + 3 = 5 minutes since the key, so the lock is due, and the hold alone keeps the
        // vault open.
        t.clock.advanceMs(3 * 60 * 1000);
        t.app->autoLock().check();
        QTest::qWait(50);
        EXPECT_EQ(t.auth->state(), AuthState::unlocked);
        // A secret copied now waits on the clipboard (its 30 s have not passed).
        ASSERT_TRUE(copyToClipboard(t.app.get(), QStringLiteral("s3cret-pw"),
                                    QStringLiteral("Copied"), true));
        // The clock stands still from here on, so the countdown cannot empty the clipboard; when
        // it is found empty below, the lock did it.
        EXPECT_EQ(t.app->clipboard().secondsLeft(), 30);
    }
    // The hold ended with the block. No check() follows, so the app must take up the delayed lock
    // by itself.
    ASSERT_TRUE(t.waitFor(QStringLiteral("lock")));
    EXPECT_EQ(held->held, QString()) << "the lock forgets the copied secret";
    EXPECT_EQ(t.app->clipboard().secondsLeft(), std::nullopt);
}

// ---- the tray ----------------------------------------------------------------------------

// Clicks a tray menu item as a person does: the menu opens, the item is clicked.
void clickTrayItem(TrayIcon* tray, QAction* action) {
    // Uses popup(), which returns at once, where exec() would block the test. An ASSERT in this
    // helper returns from the helper alone, so the calling test goes on even when the menu never
    // opened.
    QMenu* menu = tray->menu();
    menu->popup(QPoint(40, 40));
    ASSERT_TRUE(waitUntil([&] { return menu->isVisible(); }));
    ASSERT_TRUE(action->isEnabled()) << action->text().toStdString();
    QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(action).center());
    settle();
}

TEST(QuillboxAppTest, TheTrayMenuHidesShowsLocksAndQuits) {
    QUILLBOX_REQUIRE_SERVER();
    TestDatabase database;
    // `menuOnly` gives the icon object and its menu without a place in a system tray, so the test
    // does not depend on the machine having one.
    AppUnderTest t(configFor(database.name()), QSize(1280, 720), true, 5000, nullptr, nullptr,
                   QuillboxApp::Tray::menuOnly);
    TrayIcon* tray = t.app->tray();
    ASSERT_TRUE(tray);
    EXPECT_FALSE(tray->inTray()) << "no tray on this platform: the menu alone";
    ASSERT_TRUE(t.waitFor(QStringLiteral("setup")));
    EXPECT_TRUE(tray->showsLocked());
    EXPECT_FALSE(tray->lockAction()->isEnabled()) << "nothing to lock yet";
    // Kept to compare twice: the open look must differ from it, and the look after locking must
    // equal it.
    const QImage lockedLook = tray->icon().pixmap(32).toImage();
    runTask(t.auth->database().connect()).get();
    t.auth->force(AuthState::unlocked);
    ASSERT_TRUE(t.waitFor(QStringLiteral("shell")));
    EXPECT_FALSE(tray->showsLocked());
    EXPECT_EQ(tray->toolTip(), QStringLiteral("Quillbox: open"));
    EXPECT_NE(tray->icon().pixmap(32).toImage(), lockedLook) << "the icon tells locked from open";

    tray->menu()->popup(QPoint(40, 40));
    ASSERT_TRUE(waitUntil([&] { return tray->menu()->isVisible(); }));
    EXPECT_EQ(tray->showHideAction()->text(), QStringLiteral("Hide Quillbox"));
    const QSize size = tray->menu()->size();
    savePng(tray->menu(),
            QStringLiteral("tray-menu-light-%1x%2").arg(size.width()).arg(size.height()));
    tray->menu()->hide();

    clickTrayItem(tray, tray->showHideAction());
    EXPECT_FALSE(t.app->isVisible());
    EXPECT_EQ(tray->showHideAction()->text(), QStringLiteral("Show Quillbox"));
    EXPECT_EQ(t.auth->state(), AuthState::unlocked) << "hiding is not locking";
    clickTrayItem(tray, tray->showHideAction());
    EXPECT_TRUE(t.app->isVisible());
    EXPECT_EQ(tray->showHideAction()->text(), QStringLiteral("Hide Quillbox"));

    clickTrayItem(tray, tray->lockAction());
    ASSERT_TRUE(t.waitFor(QStringLiteral("lock")));
    EXPECT_TRUE(tray->showsLocked());
    EXPECT_EQ(tray->toolTip(), QStringLiteral("Quillbox: locked"));
    EXPECT_EQ(tray->icon().pixmap(32).toImage(), lockedLook);
    EXPECT_FALSE(tray->lockAction()->isEnabled());

    // Quitting is announced by a signal; the test only counts it and nothing here ends the
    // process.
    QSignalSpy quit(t.app.get(), &QuillboxApp::quitRequested);
    clickTrayItem(tray, tray->quitAction());
    EXPECT_EQ(quit.count(), 1);
}

// Closed into the tray, the window only hides: the program, its lock by itself and the
// clipboard's countdown go on.
TEST(QuillboxAppTest, HiddenInTheTrayTheVaultStillLocksByItselfAndTheClipboardForgets) {
    QUILLBOX_REQUIRE_SERVER();
    TestDatabase database;
    auto clipboard = std::make_unique<FakeClipboard>();
    FakeClipboard* held = clipboard.get();
    AppUnderTest t(configFor(database.name()), QSize(1280, 720), true, 5000, nullptr,
                   std::move(clipboard), QuillboxApp::Tray::menuOnly);
    ASSERT_TRUE(t.waitFor(QStringLiteral("setup")));
    t.app->settings().setLockAfterMinutes(5);
    t.app->settings().setKeepInTray(true);
    runTask(t.auth->database().connect()).get();
    t.auth->force(AuthState::unlocked);
    ASSERT_TRUE(t.waitFor(QStringLiteral("shell")));
    ASSERT_TRUE(
        copyToClipboard(t.app.get(), QStringLiteral("s3cret-pw"), QStringLiteral("Copied"), true));

    // QWidget::close() returns false when the close event is refused, which is how a kept window
    // is told from a closed one.
    EXPECT_FALSE(t.app->close()) << "kept in the tray, the window is not closed";
    EXPECT_FALSE(t.app->isVisible());
    EXPECT_EQ(t.app->tray()->showHideAction()->text(), QStringLiteral("Show Quillbox"));
    // One second past the 30 s countdown. The clock moves at once, but the app needs real time to
    // look at it, hence the wait of up to 5 s.
    t.clock.advanceMs(31 * 1000);
    EXPECT_TRUE(waitUntil([&] { return held->held.isEmpty(); }, 5000))
        << "the copied secret is forgotten while the window is hidden";
    EXPECT_EQ(t.auth->state(), AuthState::unlocked);
    // The first 31 s were far below the 5 minutes, so the vault was still open. Now 5 min 31 s
    // have passed without input, and the hidden window must not stop the lock.
    t.clock.advanceMs(5 * 60 * 1000);
    t.app->autoLock().check();
    ASSERT_TRUE(t.waitFor(QStringLiteral("lock")));
    EXPECT_TRUE(t.app->tray()->showsLocked());
}

TEST(QuillboxAppTest, ClosingLeavesTheProgramInTheTrayOnlyWhenChosenAndThereIsATray) {
    // `closes` is false just where a tray exists and the setting is on. In the last case the
    // setting is on too, yet the window must close, as there is no tray to bring it back from.
    const struct {
        QuillboxApp::Tray tray;
        bool keepInTray;
        bool closes;
    } cases[] = {
        {QuillboxApp::Tray::menuOnly, true, false},
        {QuillboxApp::Tray::menuOnly, false, true},
        {QuillboxApp::Tray::none, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.tray) * 10 + int(c.keepInTray));
        AppUnderTest t(std::nullopt, QSize(400, 800), true, 5000, nullptr, nullptr, c.tray);
        EXPECT_EQ(t.app->tray() != nullptr, c.tray != QuillboxApp::Tray::none);
        t.app->settings().setKeepInTray(c.keepInTray);
        EXPECT_EQ(t.app->close(), c.closes);
        EXPECT_FALSE(t.app->isVisible());
    }
}

// The road of the program: server screen, setup, shell, lock, and unlocking by typing.
TEST(QuillboxAppTest, FromTheServerScreenToTheShellAndBackByTyping) {
    QUILLBOX_REQUIRE_SERVER();
    TestDatabase database;
    const TestServer& server = TestServer::get();
    AppUnderTest t(std::nullopt, QSize(1280, 720));
    ASSERT_TRUE(t.waitFor(QStringLiteral("server")));
    const auto field = [&](const char* name) { return t.find<LabeledField>(name)->lineEdit(); };
    ASSERT_TRUE(waitUntil([&] { return field("hostsField")->hasFocus(); }));
    QTest::keyClicks(field("hostsField"), server.host);
    // Selected first so that typing replaces whatever the field holds; otherwise the digits would
    // be added to it.
    field("portField")->selectAll();
    QTest::keyClicks(field("portField"), QString::number(server.plainPort));
    field("databaseField")->selectAll();
    QTest::keyClicks(field("databaseField"), database.name());
    QTest::keyClicks(field("userField"), server.user);
    QLineEdit* dbPassword = t.find<PasswordBox>("databasePasswordBox")->lineEdit();
    QTest::keyClicks(dbPassword, server.password);
    QTest::keyClick(dbPassword, Qt::Key_Return);
    auto* main = t.find<Pressable>("mainButton");
    // Return sets off work that ends later, so the test waits until the button is active before
    // clicking it.
    ASSERT_TRUE(waitUntil([&] { return main->isActive(); }, 10000));
    click(main);
    ASSERT_TRUE(t.waitFor(QStringLiteral("setup")));
    ASSERT_EQ(t.settings.current(), configFor(database.name()));

    const QString master = QStringLiteral("A fine master password 7!");
    QLineEdit* first = nullptr;
    // The field is looked up on each turn, since it may not exist yet and find() then gives null.
    ASSERT_TRUE(waitUntil([&] {
        first = t.find<QLineEdit>("masterPasswordLineEdit");
        return first && first->hasFocus();
    }));
    QTest::keyClicks(first, master);
    QTest::keyClick(first, Qt::Key_Return);
    QLineEdit* second = t.find<QLineEdit>("confirmPasswordLineEdit");
    QTest::keyClicks(second, master);
    QTest::keyClick(second, Qt::Key_Return);
    ASSERT_TRUE(t.waitFor(QStringLiteral("shell"), 20000)) << "a created vault reaches the shell";
    ASSERT_TRUE(t.app->vault() && t.app->vault()->loaded());

    click(t.find("lockButton"));
    ASSERT_TRUE(t.waitFor(QStringLiteral("lock")));
    QLineEdit* unlock = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        unlock = t.find<QLineEdit>("masterPasswordLineEdit");
        return unlock && unlock->hasFocus();
    }));
    QTest::keyClicks(unlock, master); // no Enter
    // No Return was sent, so reaching the shell shows that a check made while typing unlocks the
    // vault.
    ASSERT_TRUE(t.waitFor(QStringLiteral("shell"), 20000));

    runTask(t.auth->lock()).get();
    ASSERT_TRUE(t.waitFor(QStringLiteral("lock")));
    auto* lock = qobject_cast<LockView*>(t.app->gate()->screen());
    ASSERT_TRUE(lock);
    AnnouncementLog log(lock);
    ASSERT_TRUE(waitUntil([&] { return lock->passwordBox()->lineEdit()->hasFocus(); }));
    QTest::keyClicks(lock->passwordBox()->lineEdit(), QStringLiteral("not the password"));
    QTest::keyClick(lock->passwordBox()->lineEdit(), Qt::Key_Return);
    // Sixteen characters and one Return give a count of 1: checks made while typing do not count
    // as failed attempts, only the submitted password does.
    ASSERT_TRUE(waitUntil([&] { return lock->viewModel()->failedAttempts() == 1; }, 10000));
    EXPECT_TRUE(lock->passwordBox()->text().isEmpty());
    EXPECT_EQ(lock->shake()->trigger(), 1);
    EXPECT_TRUE(log.contains(QStringLiteral("Wrong password")));
    EXPECT_EQ(t.key(), QStringLiteral("lock"));
    // Said on screen too, under the field, until the owner types again.
    EXPECT_TRUE(lock->wrongPassword()->isVisible());
    EXPECT_EQ(qobject_cast<TextLabel*>(lock->wrongPassword())->text(),
              QStringLiteral("Wrong password"));
    savePng(t.app.get(), QStringLiteral("lock-wrong-password-light-1280x720"));
    QTest::keyClicks(lock->passwordBox()->lineEdit(), QStringLiteral("a"));
    EXPECT_FALSE(lock->wrongPassword()->isVisible());
}

TEST(QuillboxAppTest, WithTheServerDownTheLockScreenPointsToTheServerSettings) {
    // Settings exist, so the gate goes to the lock screen and not to the server screen, but
    // nothing is expected to listen on port 1 of this machine, so connecting fails.
    AppUnderTest t(ServerConfig({QStringLiteral("127.0.0.1")}, 1, QStringLiteral("db"),
                                QStringLiteral("u"), QString(), false),
                   QSize(900, 700));
    ASSERT_TRUE(t.waitFor(QStringLiteral("lock")));
    auto* lock = qobject_cast<LockView*>(t.app->gate()->screen());
    ASSERT_TRUE(lock);
    EXPECT_TRUE(lock->notice()->isVisibleTo(lock)) << "the start-up check failed";
    AnnouncementLog log(lock);
    lock->passwordBox()->setText(QStringLiteral("some password")); // one change, one check
    ASSERT_TRUE(waitUntil([&] { return lock->viewModel()->retryPending(); }, 10000));
    // setText() changes the text once, where typing the 13 characters would change it 13 times;
    // the exact count relies on that.
    EXPECT_EQ(t.counting->checks, 1);
    // The session answers with its (injected) retry time; the check runs again after it.
    ASSERT_TRUE(waitUntil([&] { return t.counting->checks == 2; }, 3000));
    QTest::keyClick(lock->passwordBox()->lineEdit(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil(
        [&] { return log.contains(QStringLiteral("Can't reach your vault right now.")); }, 10000));
    // An unreachable server says nothing about the password, so it must not count as a wrong one.
    EXPECT_EQ(lock->viewModel()->failedAttempts(), 0);

    click(lock->findChild<QWidget*>(QStringLiteral("serverSettingsButton")));
    // The settings open as a dialog over the lock screen in editing mode, filled with the stored
    // port, so Back returns to the lock screen with one route left.
    Route* top = t.app->navigator()->topRoute();
    ASSERT_EQ(top->kind(), Route::Kind::dialog);
    auto* server = qobject_cast<ServerConnectView*>(top->widget());
    ASSERT_TRUE(server);
    EXPECT_TRUE(server->viewModel()->editing());
    EXPECT_EQ(server->viewModel()->port(), QStringLiteral("1"));
    click(server->findChild<QWidget*>(QStringLiteral("backButton")));
    EXPECT_EQ(t.app->navigator()->routes().size(), 1);
}

// Saves what the window shows as screenshots/<screen>-<theme>-<width>x<height>.png in both
// themes at a compact, a medium and an expanded size.
void saveScreens(AppUnderTest& t, const QString& screen) {
    // Two themes by three sizes make six pictures for a screen. The window is left dark at
    // 1280x720, so a caller that needs another size must set it afterwards, as the count test does
    // with 1399.
    for (const ThemeMode mode : {ThemeMode::light, ThemeMode::dark}) {
        runTask(t.app->theme().setMode(mode));
        for (const QSize size : {QSize(400, 800), QSize(900, 700), QSize(1280, 720)}) {
            t.app->resize(size);
            settle(4);
            // The two-string arg() fills %1 and %2 in one pass, then the numbers fill %3 and %4:
            // `lock` in dark at 400 by 800 gives lock-dark-400x800.
            savePng(t.app.get(), QStringLiteral("%1-%2-%3x%4")
                                     .arg(screen, mode == ThemeMode::light ? "light" : "dark")
                                     .arg(size.width())
                                     .arg(size.height()));
        }
    }
}

// Visibility is taken relative to `root`, so tiles hidden inside it are left out while a hidden
// window above it makes no difference.
QStringList spokenTiles(const QWidget* root) {
    QStringList spoken;
    for (const SidebarTile* tile : root->findChildren<SidebarTile*>())
        if (tile->isVisibleTo(root))
            spoken << tile->item().spoken();
    return spoken;
}

// Every screen of the road in both themes and three sizes, and the shell's navigation with
// the vault's real counts: folders in the sidebar up to 1399 wide, in their own column from
// 1400.
TEST(QuillboxAppTest, ScreensInBothThemesAndTheShellsRealCounts) {
    QUILLBOX_REQUIRE_SERVER();
    {
        // Lives in a block of its own: its destructor resets the shared storage service, which
        // must not happen while the second app is running.
        AppUnderTest server(std::nullopt);
        ASSERT_TRUE(server.waitFor(QStringLiteral("server")));
        saveScreens(server, QStringLiteral("server"));
    }
    TestDatabase database;
    AppUnderTest t(configFor(database.name()), QSize(1280, 720));
    ASSERT_TRUE(t.waitFor(QStringLiteral("setup")));
    saveScreens(t, QStringLiteral("setup"));

    const QString master = QStringLiteral("A fine master password 7!");
    ASSERT_TRUE(runTask(t.auth->createVault(master)).get());
    ASSERT_TRUE(t.waitFor(QStringLiteral("shell"), 20000));
    VaultProvider* vault = t.app->vault();
    ASSERT_TRUE(vault);
    // Each entry is awaited before the next is added. They must keep one common password, since
    // the health tile's count of 3 below depends on it.
    const auto add = [&](const char* name, const char* folder, std::optional<QString> totp) {
        NewAccount fields;
        fields.name = QString::fromLatin1(name);
        fields.category = QString::fromLatin1(folder);
        fields.username = QStringLiteral("owner@example.org");
        fields.password = QStringLiteral("s3cret-Pass");
        fields.totpSecret = std::move(totp);
        runTask(vault->addAccount(fields)).get();
    };
    // GitHub alone has a TOTP secret, which gives `2FA, 1`; two entries in Work and one in
    // Personal give the folder counts.
    add("GitHub", "Work", QStringLiteral("JBSWY3DPEHPK3PXP"));
    add("Mail", "Work", std::nullopt);
    add("Bank", "Personal", std::nullopt);
    settle(4);

    // The last width without a folder column, so the folders must be in the sidebar and the `All
    // folders` tile, which belongs to the column, must be missing.
    t.app->resize(1399, 720);
    settle(4);
    auto* shell = t.app->findChild<AppShell*>();
    ASSERT_TRUE(shell);
    QStringList tiles = spokenTiles(shell);
    // The three share one password: "Vault health" shows, with the entries to look at.
    for (const char* label : {"Vault, 3", "2FA, 1", "Folder Personal, 1", "Folder Work, 2",
                              "Vault health, 3 to look at"})
        EXPECT_TRUE(tiles.contains(QString::fromLatin1(label)))
            << label << " in " << tiles.join(" | ").toStdString();
    EXPECT_FALSE(tiles.contains(QStringLiteral("All folders, 3")));

    t.app->resize(1400, 720);
    settle(4);
    QWidget* column = shell->findChild<QWidget*>(QStringLiteral("folderColumn"));
    ASSERT_TRUE(column);
    const QStringList inColumn = spokenTiles(column);
    for (const char* label : {"All folders, 3", "Folder Personal, 1", "Folder Work, 2"})
        EXPECT_TRUE(inColumn.contains(QString::fromLatin1(label))) << label;
    tiles = spokenTiles(shell);
    // The filter is case-sensitive and has a trailing blank, so `All folders, 3` does not match.
    // Two matches mean that the sidebar has given up its folder tiles; four would mean they show
    // twice.
    EXPECT_EQ(tiles.filter(QStringLiteral("Folder ")).size(), 2) << "only the column's";
    saveScreens(t, QStringLiteral("shell"));

    runTask(t.auth->lock()).get();
    ASSERT_TRUE(t.waitFor(QStringLiteral("lock")));
    saveScreens(t, QStringLiteral("lock"));
}

// A module's prompts show over whatever screen is up and take the owner's answer back over
// the socket; the screen below takes no input meanwhile and gets the focus back afterwards.
TEST(QuillboxAppTest, AgentPromptsShowOverTheWindowAndSendTheOwnersAnswer) {
    QTemporaryDir dir;
    const QString socket = dir.filePath(QStringLiteral("app.sock"));
    FixedClock clock(QDateTime(QDate(2026, 5, 6), QTime(7, 8, 9), Qt::UTC));
    // Declared before the app, which borrows it through `prompts`, so it outlives the window. The
    // folder declared first holds its socket.
    AgentPromptService service(socket, clock);
    ASSERT_TRUE(runTask(service.start()).get());
    // Prompts are answerable only while the vault is open; the session's hook says so.
    QCoro::waitFor(service.sessionUnlocked(nullptr));
    AppUnderTest t(std::nullopt, QSize(900, 700), true, 5000, &service);
    ASSERT_TRUE(t.waitFor(QStringLiteral("server")));
    QLineEdit* hosts = t.find<LabeledField>("hostsField")->lineEdit();
    ASSERT_TRUE(waitUntil([&] { return hosts->hasFocus(); }));
    AgentPromptOverlay* overlay = t.app->promptOverlay();
    ASSERT_TRUE(overlay);

    // The first request of a program not paired yet asks the owner about the program.
    AgentModuleClient approving(socket);
    ASSERT_TRUE(approving.connectToApp());
    approving.requestApprove(QStringLiteral("Claude"), QStringLiteral("GitHub"));
    ASSERT_TRUE(waitUntil([&] { return overlay->layer() != nullptr; }));
    AgentPromptLayer* layer = overlay->layer();
    // The client runs inside the test itself, so the program shown to the owner is this process:
    // its path here and its pid further down.
    const AgentProgram me = thisProgram();
    EXPECT_EQ(layer->card()->accessibleName(),
              QStringLiteral("Allow %1 to act as your agent module?").arg(me.path));
    EXPECT_EQ(layer->confirmButton()->label(), QStringLiteral("Allow"));
    EXPECT_FALSE(layer->denyAllButton()->isVisible());
    // The focus starts on Deny, so a stray Return does not land on Allow.
    ASSERT_TRUE(waitUntil([&] { return layer->denyButton()->hasFocus(); }));
    savePng(t.app.get(), QStringLiteral("agent-prompt-pairing-light-900x700"));
    click(layer->confirmButton());
    // Allowing the program does not answer its request: a second layer follows for that, told from
    // the first by its address.
    ASSERT_TRUE(waitUntil([&] { return overlay->layer() && overlay->layer() != layer; }));
    // The client hears nothing of the pairing step; its first line is the answer to the approval.
    EXPECT_TRUE(approving.lines().isEmpty());

    layer = overlay->layer();
    EXPECT_EQ(layer->card()->accessibleName(), QStringLiteral("An agent. Wants your approval"));
    const auto* program = layer->card()->findChild<TextLabel*>(QStringLiteral("programLine"));
    ASSERT_TRUE(program);
    EXPECT_EQ(program->text(), QStringLiteral("Program: %1 (pid %2)")
                                   .arg(me.path)
                                   .arg(QCoreApplication::applicationPid()));
    EXPECT_FALSE(t.app->navigator()->isEnabled()) << "the screen below takes no input";
    // Screen readers reach the prompt only, and hear that it is a modal dialog.
    QList<QAccessibleInterface*> reached;
    reachableFrom(QAccessible::queryAccessibleInterface(t.app.get()), reached);
    bool modalDialog = false;
    // Objects that are not widgets cast to null and pass the first check. The second needs role,
    // card and modal state together, so a dialog elsewhere in the tree cannot satisfy it.
    for (QAccessibleInterface* node : reached) {
        auto* widget = qobject_cast<QWidget*>(node->object());
        EXPECT_FALSE(widget && t.app->navigator()->isAncestorOf(widget))
            << "reached behind the prompt: " << node->text(QAccessible::Name).toStdString();
        if (node->role() == QAccessible::Dialog && widget == layer->card())
            modalDialog = node->state().modal;
    }
    EXPECT_TRUE(modalDialog);
    ASSERT_TRUE(waitUntil([&] { return layer->denyButton()->hasFocus(); }));
    savePng(t.app.get(), QStringLiteral("agent-prompt-approve-light-900x700"));
    click(layer->confirmButton());
    ASSERT_TRUE(approving.waitForLines(1));
    EXPECT_EQ(approving.lines(), QList<QByteArray>{R"({"type":"answer","approve":true})"});
    ASSERT_TRUE(waitUntil([&] { return overlay->layer() == nullptr; }));
    EXPECT_TRUE(t.app->navigator()->isEnabled());
    EXPECT_TRUE(waitUntil([&] { return hosts->hasFocus(); })) << "the focus comes back";

    // Two waiting: "Deny all" joins the card, and goes when one is left.
    AgentModuleClient unlocking(socket);
    ASSERT_TRUE(unlocking.connectToApp());
    // An unlock request from a second connection of the same program brings its own prompt up
    // directly, with no new pairing.
    unlocking.requestUnlock();
    ASSERT_TRUE(waitUntil([&] { return overlay->layer() != nullptr; }));
    layer = overlay->layer();
    AgentModuleClient other(socket);
    ASSERT_TRUE(other.connectToApp());
    other.requestApprove(QStringLiteral("Other"), QStringLiteral("Bank"));
    ASSERT_TRUE(waitUntil([&] { return layer->denyAllButton()->isVisible(); }));
    EXPECT_EQ(overlay->layer(), layer) << "the first prompt stays on the card";
    savePng(t.app.get(), QStringLiteral("agent-prompt-deny-all-light-900x700"));
    // Dropping the connection withdraws its request without an answer from the owner, and one
    // prompt is left.
    other.disconnect();
    ASSERT_TRUE(waitUntil([&] { return !layer->denyAllButton()->isVisible(); }));
    QLineEdit* field = layer->passwordField()->lineEdit();
    ASSERT_TRUE(waitUntil([&] { return field->hasFocus(); }));
    QTest::keyClicks(field, QStringLiteral("ab"));
    QTest::keyClick(field, Qt::Key_Return);
    // Each keystroke sends the full text so far with submit false, and Return sends it once more
    // with submit true: `a`, `ab`, `ab`, so three lines for two characters.
    ASSERT_TRUE(unlocking.waitForLines(3));
    EXPECT_EQ(unlocking.lines(),
              (QList<QByteArray>{R"({"pw":"a","submit":false})", R"({"pw":"ab","submit":false})",
                                 R"({"pw":"ab","submit":true})"}));
    // The report keeps the prompt open for another try: the message shows and the field is
    // emptied.
    unlocking.reportWrongPassword();
    ASSERT_TRUE(waitUntil([&] { return layer->wrongPasswordShown(); }));
    savePng(t.app.get(), QStringLiteral("agent-prompt-unlock-light-900x700"));
    EXPECT_TRUE(field->text().isEmpty());
    // Escape ends the prompt, and the client learns of it by its connection closing.
    QTest::keyClick(field, Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return overlay->layer() == nullptr; }));
    EXPECT_TRUE(unlocking.waitForDisconnect());
}

} // namespace
} // namespace quillbox
