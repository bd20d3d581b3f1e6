/*
 * Builds the state a screen test starts from: a vault created on the test server with a known
 * master password and already loaded, under a shown window ready to take one screen. The
 * constructor sets up services, then vault, then window, and the destructor takes these down in
 * reverse. A test hands its screen to show(), puts entries in with add() and reads the outcome
 * through message() and top(). Provider tasks are run to their end with runTask, so test code
 * stays sequential.
 */
#pragma once

// An unlocked session on a fresh database of the test's own, its vault loaded, and a themed
// window with a navigator and the app context over it: what a screen of the open vault needs.
#include "ui_test_support.h"

#include "providers/auth_provider.h"
#include "providers/vault_provider.h"
#include "services/biometric_service.h"
#include "services/secure_storage_service.h"
#include "support/fake_local_authentication.h"
#include "support/fake_secret_store.h"
#include "support/fake_server_config_store.h"
#include "support/fake_vault_files.h"
#include "support/run_task.h"
#include "support/test_database.h"
#include "ui/app/app_context.h"
#include "ui/core/navigation/message_host.h"
#include "ui/core/navigation/navigator.h"
#include "ui/core/platform_vault_files.h"
#include "ui/core/theme/theme_mode_controller.h"

#include <QLineEdit>
#include <QTemporaryDir>
#include <QVBoxLayout>

namespace quillbox::test {

class OpenVaultWindow {
public:
    static inline const QString kMaster = QStringLiteral("A fine master password 7!");

    // Needs the test server (QUILLBOX_REQUIRE_SERVER() first); a failed step fails the test.
    explicit OpenVaultWindow(QSize size = QSize(1280, 720),
                             Brightness brightness = Brightness::light,
                             std::optional<ServerConfig> config = std::nullopt)
        : settings(std::make_unique<MemoryServerConfigStore>(config ? config : configFor())) {
        // What SecureStorageService holds statically outlives any one window, so it is cleared
        // here and again in the destructor; otherwise a test could start with what the one before
        // it left.
        SecureStorageService::resetForTests();
        auth = std::make_unique<AuthProvider>(settings, hooks);
        auth->useLocalSecurity(
            std::make_unique<SecureStorageService>(
                SecureStorageService::Options{secrets, documents.path(), documents.path()}),
            std::make_unique<BiometricService>(std::make_shared<FakeLocalAuthentication>()));
        runTask(settings.load()).get();
        // A constructor cannot use the ASSERT_ macros, which return from the function, so a failed
        // creation is recorded here and construction goes on.
        EXPECT_TRUE(runTask(auth->createVault(kMaster)).get());
        AuthProvider* session = auth.get();
        vault = std::make_unique<VaultProvider>(
            auth->database(),
            [session](const StoredPolicy& policy) { session->policyChanged(policy); });
        runTask(vault->loadAccounts()).get();
        theme = std::make_unique<ThemeModeController>(std::make_unique<MemoryThemeModeStore>());

        window = themedWindow(brightness, size);
        context = new AppContext(window.get(), auth.get(), theme.get());
        context->setVault(vault.get());
        // Screens that ask for the vault files of a widget in this window get the fake, so no real
        // file dialog opens.
        PlatformVaultFiles::provide(window.get(), &files);
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        // Made without a parent: addWidget gives it to the window, which deletes it.
        navigator = new Navigator();
        layout->addWidget(navigator);
        window->show();
        settle();
    }
    ~OpenVaultWindow() {
        // The window goes first because its context was given bare pointers to vault, auth and
        // theme; the vault goes before auth because its policy callback holds a bare pointer to
        // the session.
        window.reset();
        vault.reset();
        auth.reset();
        SecureStorageService::resetForTests();
    }

    static ServerConfig configFor(const QString& database) {
        const TestServer& s = TestServer::get();
        return ServerConfig({s.host}, s.plainPort, database, s.user, s.password, false);
    }

    // Puts `screen` on the window as the navigator's home.
    template <typename W> W* show(W* screen) {
        navigator->setHome(screen);
        settle();
        return screen;
    }
    QString message() const { return navigator->messageHost()->currentText(); }
    Route* top() const { return navigator->topRoute(); }

    Account add(const QString& name, std::optional<QString> folder = std::nullopt,
                std::optional<QString> totp = std::nullopt) {
        NewAccount fields;
        fields.name = name;
        fields.category = std::move(folder);
        fields.username = QStringLiteral("owner@example.org");
        fields.password = QStringLiteral("s3cret-Pass");
        fields.totpSecret = std::move(totp);
        return runTask(vault->addAccount(fields)).get();
    }

    // Types into the loosen dialog's field and presses Enter.
    void typeMasterPassword(const QString& text) {
        // The dialog must already be open, since findChild does not wait. A failed ASSERT_ leaves
        // this method only; the caller runs on.
        QWidget* dialog = window->findChild<QWidget*>(QStringLiteral("loosenDialog"));
        ASSERT_TRUE(dialog);
        auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("masterPasswordLineEdit"));
        ASSERT_TRUE(edit);
        edit->selectAll();
        QTest::keyClicks(edit, text);
        QTest::keyClick(edit, Qt::Key_Return);
    }

    // Has to stay above settings: members are built in declaration order, and the initialiser of
    // settings asks for the database's name.
    TestDatabase database;
    QTemporaryDir documents;
    std::shared_ptr<FakeSecretStore> secrets = std::make_shared<FakeSecretStore>();
    ServerSettings settings;
    SessionHooks hooks;
    std::unique_ptr<AuthProvider> auth;
    std::unique_ptr<VaultProvider> vault;
    std::unique_ptr<ThemeModeController> theme;
    FakeVaultFiles files;
    std::unique_ptr<QWidget> window;
    AppContext* context = nullptr;
    Navigator* navigator = nullptr;

private:
    ServerConfig configFor() const { return configFor(database.name()); }
};

} // namespace quillbox::test
