/*
 * Runs the complete QuillboxApp in a test, with its secrets, biometrics and server configuration
 * faked and its files kept in a temporary folder. Constructing it only shows the window; open()
 * then creates the vault and waits for the gate to pass from "setup" to "shell". After that a test
 * finds widgets by object name through shown(), which waits for them to appear, and openSection
 * and clickRow act on the sidebar and the list. The app owns the AuthProvider, and the vault is
 * reached through the app.
 */
#pragma once

// The whole program's window over a vault of the test's own on the private MariaDB, created
// and open: what a test needs that drives the window the way its owner does.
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
#include "ui/app/shell_navigation.h"

#include <QAbstractItemView>

#include <QTemporaryDir>

namespace quillbox::test {

class OwnerWindow {
public:
    static inline const QString kMaster = QStringLiteral("A fine master password 7!");

    // Needs the test server (QUILLBOX_REQUIRE_SERVER() first). The window looks for changes
    // made elsewhere every `pollIntervalMs`.
    explicit OwnerWindow(QSize size = QSize(1280, 720), int pollIntervalMs = 5000)
        : settings(std::make_unique<MemoryServerConfigStore>(
              ServerConfig({TestServer::get().host}, TestServer::get().plainPort, database.name(),
                           TestServer::get().user, TestServer::get().password, false))) {
        SecureStorageService::resetForTests();
        auto provider = std::make_unique<AuthProvider>(settings, hooks);
        // Taken before ownership moves into the options and on to the app; the pointer is good
        // only while the app lives.
        auth = provider.get();
        auth->useLocalSecurity(
            std::make_unique<SecureStorageService>(
                SecureStorageService::Options{secrets, dir.path(), dir.path()}),
            std::make_unique<BiometricService>(std::make_shared<FakeLocalAuthentication>()));
        QuillboxApp::Options options;
        options.auth = std::move(provider);
        // The lambdas below copy the path because the app may call them after this constructor has
        // returned.
        const QString path = dir.path();
        options.themeStore = std::make_unique<JsonFileThemeModeStore>(
            [path]() -> std::optional<QString> { return path; });
        options.settings = std::make_unique<AppSettings>([path]() -> std::optional<QString> {
            return path + QStringLiteral("/ui_settings.json");
        });
        options.shell = programShellSlots();
        options.links = programScreenLinks();
        options.tray = QuillboxApp::Tray::none;
        // A test that waits for polls wants a short interval: three of them take about 150 ms at
        // 50, but 15 s at the default 5000.
        options.pollIntervalMs = pollIntervalMs;
        app = std::make_unique<QuillboxApp>(std::move(options));
        app->resize(size);
        app->show();
    }
    ~OwnerWindow() {
        // The app goes while the settings, hooks and temporary folder it was built over still
        // exist, and the static storage state is cleared once its user is gone.
        app.reset();
        SecureStorageService::resetForTests();
    }

    QString key() const { return app->gate()->key(); }
    bool waitFor(const QString& wanted, int ms = 20000) const {
        return waitUntil([&] { return key() == wanted; }, ms);
    }
    // Creates the vault from the set-up screen's state and waits for the loaded shell.
    bool open() {
        // A timeout or a refused creation comes back as false rather than as a test failure, so
        // callers have to assert on the result.
        if (!waitFor(QStringLiteral("setup")))
            return false;
        if (!runTask(auth->createVault(kMaster)).get())
            return false;
        // The shell can be up before the entries are loaded, and vault() is null when no vault is
        // open, so both are checked.
        return waitFor(QStringLiteral("shell")) &&
               waitUntil([&] { return app->vault() && app->vault()->loaded(); });
    }
    Account add(const QString& name) {
        NewAccount fields;
        fields.name = name;
        fields.username = QStringLiteral("owner@example.org");
        fields.password = QStringLiteral("s3cret-Pass");
        return runTask(app->vault()->addAccount(fields)).get();
    }
    template <typename T = QWidget> T* find(const QString& name) const {
        return app->findChild<T*>(name);
    }
    // The visible widget of that name (waits for it).
    template <typename T = QWidget> T* shown(const QString& name, int ms = 5000) const {
        // Stays null when nothing of that name is visible in time, so callers check it. If several
        // are visible, the last one found is returned.
        T* found = nullptr;
        waitUntil(
            [&] {
                // Cleared on each pass, so a widget seen earlier and deleted since is not
                // returned.
                found = nullptr;
                for (T* w : app->findChildren<T*>(name))
                    if (w->isVisible())
                        found = w;
                return found != nullptr;
            },
            ms);
        return found;
    }

    TestDatabase database;
    QTemporaryDir dir;
    std::shared_ptr<FakeSecretStore> secrets = std::make_shared<FakeSecretStore>();
    ServerSettings settings;
    SessionHooks hooks;
    AuthProvider* auth = nullptr;
    std::unique_ptr<QuillboxApp> app;
};

// Opens the sidebar's section of that label.
inline void openSection(OwnerWindow& t, const QString& label) {
    SidebarTile* found = nullptr;
    waitUntil([&] {
        for (SidebarTile* tile : t.app->findChildren<SidebarTile*>())
            if (tile->isVisible() && tile->item().label == label)
                found = tile;
        return found != nullptr;
    });
    ASSERT_TRUE(found) << "no sidebar tile " << label.toStdString();
    click(found);
    settle();
}

// Clicks the list's row of `name`, which opens its detail.
inline void clickRow(OwnerWindow& t, const QString& name) {
    auto* rows = t.shown<QAbstractItemView>(QStringLiteral("vaultRows"));
    ASSERT_TRUE(rows);
    for (int row = 0; row < rows->model()->rowCount(); ++row) {
        const QModelIndex index = rows->model()->index(row, 0);
        // The first row whose text contains the name is taken: "Mail" would also match a "Mailing
        // list" row above it.
        if (index.data(Qt::DisplayRole).toString().contains(name)) {
            // Scrolling comes before visualRect, since a row out of view has its rectangle outside
            // the viewport and the click would miss it.
            rows->scrollTo(index);
            click(rows->viewport(), rows->visualRect(index).center());
            settle();
            return;
        }
    }
    ADD_FAILURE() << "no row " << name.toStdString();
}

} // namespace quillbox::test
