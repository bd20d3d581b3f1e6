/*
 * Takes a vault through creation, unlock, lock, password change, reset and the live password
 * check, and looks at what each step leaves behind: state, error text, connection and entries in
 * the secret store. A Session bundles one provider with its own hooks, clock and fake store, so
 * several of them on one test database act as several desktops. Failures are produced by having no
 * settings, by a port on which nothing listens or by a hook that throws. Waiting on runTask keeps
 * the steps in the order written, except where a test deliberately holds a started task.
 */
#include "providers/auth_provider.h"
#include "providers/vault_provider.h"
#include "support/fake_local_authentication.h"
#include "support/fake_secret_store.h"
#include "support/fake_server_config_store.h"
#include "support/run_task.h"
#include "support/test_database.h"

#include <QLoggingCategory>
#include <QMutex>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace quillbox;
using namespace quillbox::test;

namespace {

const QString kPassword = QStringLiteral("correct horse battery");
const QString kNewPassword = QStringLiteral("tr0ub4dor & 3 x");

// Bounds how long a connection attempt may take, so that cases with an unreachable server end
// soon. Timings not named here keep their defaults.
Timings shortTimings() {
    Timings t;
    t.hostStaggerMs = 100;
    t.hostAttemptMs = 1000;
    t.sessionConnectMs = 3000;
    return t;
}

// Only the database name varies, so two sessions share a vault exactly when they are given the
// same name.
ServerConfig configFor(const QString& database) {
    const TestServer& s = TestServer::get();
    return ServerConfig({s.host}, s.plainPort, database, s.user, s.password, false);
}

// A port on which nothing listens.
ServerConfig serverDown() {
    return ServerConfig({QStringLiteral("127.0.0.1")}, 1, QStringLiteral("db"), QStringLiteral("u"),
                        QString(), false);
}

// A session on its own hooks, a fake OS secret store, a fixed clock and a private documents
// folder.
struct Session {
    explicit Session(std::optional<ServerConfig> config)
        : settings(std::make_unique<MemoryServerConfigStore>(std::move(config))),
          clock(QDateTime(QDate(2026, 5, 1), QTime(12, 0), Qt::UTC)),
          auth(settings, hooks, shortTimings(), clock) {
        // The storage service has state beyond a single object, so it is reset before a new one is
        // made and again when the session ends. Otherwise one session could see what another left.
        SecureStorageService::resetForTests();
        // Puts the fakes in place before the test makes its first call. The store stays shared
        // with the test, which can plant entries in it or read them directly.
        auth.useLocalSecurity(
            std::make_unique<SecureStorageService>(
                SecureStorageService::Options{store, documents.path(), documents.path()}),
            std::make_unique<BiometricService>(std::make_shared<FakeLocalAuthentication>()));
        runTask(settings.load()).get();
    }
    ~Session() { SecureStorageService::resetForTests(); }

    // Tells a missing entry from an empty one; value() alone would give an empty text for both.
    std::optional<QString> keyMaterial() const {
        if (!store->entries.contains(SecureStorageService::kDataKeyMaterial))
            return std::nullopt;
        return store->entries.value(SecureStorageService::kDataKeyMaterial);
    }

    QTemporaryDir documents;
    std::shared_ptr<FakeSecretStore> store = std::make_shared<FakeSecretStore>();
    ServerSettings settings;
    SessionHooks hooks;
    FixedClock clock;
    // Declared last, as it is built from settings, hooks and clock: it is made after them and
    // destroyed before them.
    AuthProvider auth;
};

// Collects every log line (FINE included) while it lives.
class LogCapture {
public:
    LogCapture() {
        // The lines are shared by all captures, so those of an earlier one are cleared first.
        QMutexLocker lock(&s_mutex);
        s_lines.clear();
        // The later rule wins: debug output is turned on for the program's categories but stays
        // off for Qt's own.
        QLoggingCategory::setFilterRules(QStringLiteral("*.debug=true\nqt.*.debug=false"));
        m_previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext& context,
                                               const QString& message) {
            // Qt may call the handler from several threads at once.
            QMutexLocker lock(&s_mutex);
            s_lines << QString::fromUtf8(context.category ? context.category : "") + ": " + message;
        });
    }
    ~LogCapture() {
        // Without this, messages would go on filling s_lines after the capture has ended.
        qInstallMessageHandler(m_previous);
        QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\nqt.*.info=false"));
    }
    QStringList lines() const {
        // Hands out a copy made under the lock, so the caller can search it while logging goes on.
        QMutexLocker lock(&s_mutex);
        return s_lines;
    }
    // Counts lines and not occurrences: a line that contains the text twice counts once.
    int count(const QString& part) const { return int(lines().filter(part).size()); }

private:
    // Static because a message handler is a plain function pointer and its lambda cannot capture
    // an object. Two captures alive at once would therefore share their lines.
    static inline QMutex s_mutex;
    static inline QStringList s_lines;
    QtMessageHandler m_previous = nullptr;
};

} // namespace

// The length is judged before anything else: without settings a connection attempt would end in
// another error text, as the last call shows.
TEST(AuthProviderVaultTest, ShortPasswordsAreRefusedBeforeAnyConnection) {
    Session session(std::nullopt); // no settings: any connect would fail differently
    EXPECT_FALSE(runTask(session.auth.createVault(QStringLiteral("1234567"))).get());
    EXPECT_EQ(session.auth.error(), "Master password must be at least 8 characters");
    EXPECT_FALSE(
        runTask(session.auth.changeMasterPassword(kPassword, QStringLiteral("1234567"))).get());
    EXPECT_EQ(session.auth.error(), "New password must be at least 8 characters");
    // The second member is the wait in milliseconds before the next try. It is empty here, because
    // a password that is too short is a final answer and not a failed attempt.
    EXPECT_EQ(runTask(session.auth.isMasterPassword(QStringLiteral("1234567"))).get(),
              (AuthProvider::LiveCheck{false, std::nullopt}));
    // Eight UTF-16 code units are enough, even when they are fewer characters.
    EXPECT_EQ(QStringLiteral("🔑🔑🔑🔑").size(), 8);
    // Each key sign takes two UTF-16 units, so four of them make the 8 required. The length check
    // passes, and the failure now comes from the missing settings.
    EXPECT_FALSE(runTask(session.auth.createVault(QStringLiteral("🔑🔑🔑🔑"))).get());
    EXPECT_TRUE(session.auth.error()->startsWith("Failed to create vault: "));
}

// Creating on a database that already has a vault works as an unlock when the password matches.
// With another password it is refused, and the provider ends locked and disconnected with no key
// stored.
TEST(AuthProviderVaultTest, CreateOpensAnExistingVaultWithTheSamePasswordOnly) {
    QUILLBOX_REQUIRE_SERVER();
    TestDatabase database;
    {
        Session first(configFor(database.name()));
        EXPECT_TRUE(runTask(first.auth.createVault(kPassword)).get());
        EXPECT_EQ(first.auth.state(), AuthState::unlocked);
        EXPECT_EQ(first.auth.error(), std::nullopt);
        // The key material in the secret store is the vault key as Base64 text.
        EXPECT_EQ(first.keyMaterial(), first.auth.database().vaultKey().toBase64());
        EXPECT_EQ(first.store->entries.value(SecureStorageService::kVaultInitialized), "true");
    }
    Session second(configFor(database.name()));
    EXPECT_TRUE(runTask(second.auth.createVault(kPassword)).get());
    EXPECT_EQ(second.auth.state(), AuthState::unlocked);
    ASSERT_TRUE(second.keyMaterial());

    // Has a store of its own that starts empty, so a missing key shows that this attempt stored
    // none.
    Session third(configFor(database.name()));
    EXPECT_FALSE(runTask(third.auth.createVault(kNewPassword)).get());
    EXPECT_EQ(third.auth.error(), "Admin user exists but password is different. Please log in "
                                  "or reset the vault.");
    EXPECT_EQ(third.auth.state(), AuthState::locked);
    EXPECT_FALSE(third.auth.database().isConnected());
    EXPECT_FALSE(third.keyMaterial());
}

TEST(AuthProviderVaultTest, FailedCreationFallsBackToTheLocalFlag) {
    // When the server cannot be asked, the local flag decides: with it the vault counts as locked,
    // without it as uninitialized.
    for (const bool initializedHere : {false, true}) {
        Session session(serverDown());
        if (initializedHere)
            session.store->entries.insert(SecureStorageService::kVaultInitialized, "true");
        EXPECT_FALSE(runTask(session.auth.createVault(kPassword)).get());
        ASSERT_TRUE(session.auth.error());
        EXPECT_TRUE(session.auth.error()->startsWith(
            "Failed to create vault: ServerConnectionException(unreachable"))
            << session.auth.error()->toStdString();
        EXPECT_EQ(session.auth.state(),
                  initializedHere ? AuthState::locked : AuthState::uninitialized);
    }
}

// A successful unlock has a fixed order: the password is checked, the key material is stored, the
// unlocked hook runs, and only then does the state become unlocked. Listeners can thus rely on the
// key but not yet on the state.
TEST(AuthProviderVaultTest, UnlockRemembersTheKeyBeforeTheHookAndClosesOnAWrongPassword) {
    QUILLBOX_REQUIRE_SERVER();
    TestDatabase database;
    {
        Session setup(configFor(database.name()));
        ASSERT_TRUE(runTask(setup.auth.createVault(kPassword)).get());
    }
    Session session(configFor(database.name()));
    EXPECT_FALSE(runTask(session.auth.unlockWithPassword(QStringLiteral("wrong password"))).get());
    EXPECT_EQ(session.auth.error(), "Invalid master password");
    EXPECT_EQ(session.auth.state(), AuthState::locked);
    EXPECT_FALSE(session.auth.database().isConnected());

    std::optional<QString> materialInHook;
    std::optional<AuthState> stateInHook;
    // Only records what a listener sees at that moment. An ASSERT_ macro would not compile here,
    // since it uses return and this lambda is a coroutine.
    session.hooks.unlocked.add([&]() -> QCoro::Task<> {
        materialInHook = session.keyMaterial();
        stateInHook = session.auth.state();
        co_return;
    });
    EXPECT_TRUE(runTask(session.auth.unlockWithPassword(kPassword)).get());
    EXPECT_EQ(session.auth.state(), AuthState::unlocked);
    EXPECT_EQ(session.auth.error(), std::nullopt);
    // Also proves that the hook ran at all, before the value is dereferenced.
    ASSERT_TRUE(materialInHook);
    EXPECT_EQ(*materialInHook, session.auth.database().vaultKey().toBase64());
    EXPECT_NE(stateInHook, AuthState::unlocked);

    // Without a server an unlock ends as locked, even though this store has no flag that a vault
    // exists.
    Session down(serverDown());
    EXPECT_FALSE(runTask(down.auth.unlockWithPassword(kPassword)).get());
    EXPECT_TRUE(down.auth.error()->startsWith("Failed to unlock: "));
    EXPECT_EQ(down.auth.state(), AuthState::locked);
}

// The key material stays in the OS secret store after a lock only when the agent rules seen
// in that session keep the key on this computer; rules seen before do not carry over.
TEST(AuthProviderVaultTest, LockRemovesTheKeyMaterialUnlessTheRulesKeepTheKey) {
    QUILLBOX_REQUIRE_SERVER();
    TestDatabase database;
    {
        Session setup(configFor(database.name()));
        ASSERT_TRUE(runTask(setup.auth.createVault(kPassword)).get());
    }
    struct Case {
        const char* name;
        std::optional<OpenPolicy> seen;
        bool kept;
    };
    // The order of the rows matters, as one session runs them in turn. The second follows a lock
    // that kept the key under week and would fail if those rules carried over. In the last row the
    // general rule is each, yet the week of a single folder is enough to keep the key.
    const Case cases[] = {
        {"week", OpenPolicy(OpenRule::week), true},
        {"no rules seen since the last unlock", std::nullopt, false},
        {"each", OpenPolicy(OpenRule::each), false},
        {"day", OpenPolicy(OpenRule::day), false},
        {"month", OpenPolicy(OpenRule::month), true},
        {"a folder of week",
         OpenPolicy(OpenRule::each, {{QStringLiteral("Work"), FolderRule(OpenRule::week, {})}}),
         true},
    };
    Session session(configFor(database.name()));
    // Planted by hand, because this session did not create the vault. It must outlast each lock,
    // whether or not the key goes.
    session.store->entries.insert(SecureStorageService::kVaultInitialized, QStringLiteral("true"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Stores the key again, whatever the lock of the row before did with it.
        ASSERT_TRUE(runTask(session.auth.unlockWithPassword(kPassword)).get());
        ASSERT_TRUE(session.keyMaterial()) << "kept while unlocked";
        if (c.seen)
            session.auth.notePolicy(StoredPolicy(PolicyState::ok, *c.seen, 1));
        runTask(session.auth.lock()).get();
        EXPECT_EQ(session.keyMaterial().has_value(), c.kept);
        // Key and flag go together: a flag without a key, or a kept key without its flag, would
        // mislead the next start.
        EXPECT_EQ(session.store->entries.contains(SecureStorageService::kDataKeyKept), c.kept)
            << "the flag beside the key material tells the next start";
        EXPECT_EQ(session.store->entries.value(SecureStorageService::kVaultInitialized), "true")
            << "the flags stay";
    }
}

// Key material found at the start was left by a program that ended unlocked (an item from
// before the flag existed reads the same): it goes, unless the flag says the rules keep it.
TEST(AuthProviderVaultTest, StartRemovesKeyMaterialLeftBehindUnlessFlaggedAsKept) {
    QUILLBOX_REQUIRE_SERVER();
    TestDatabase database;
    {
        Session setup(configFor(database.name()));
        ASSERT_TRUE(runTask(setup.auth.createVault(kPassword)).get());
    }
    // Only the value true keeps the key. With "false" the flag is present but counts like none,
    // and it is removed along with the key.
    const struct {
        const char* name;
        std::optional<QString> flag;
        bool stays;
    } cases[] = {
        {"no flag", std::nullopt, false},
        {"kept", QStringLiteral("true"), true},
        {"another value", QStringLiteral("false"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new session for each row, since initialize stands for the start of a program.
        Session session(configFor(database.name()));
        // Not a real key; the test looks only at whether the entry remains.
        session.store->entries.insert(SecureStorageService::kDataKeyMaterial, "left");
        if (c.flag)
            session.store->entries.insert(SecureStorageService::kDataKeyKept, *c.flag);
        runTask(session.auth.initialize()).get();
        EXPECT_EQ(session.auth.state(), AuthState::locked);
        EXPECT_EQ(session.keyMaterial().has_value(), c.stays);
        EXPECT_EQ(session.store->entries.contains(SecureStorageService::kDataKeyKept), c.stays);
    }
}

// An unlock or a creation that fails after the key was remembered leaves no key material and
// no open connection behind.
TEST(AuthProviderVaultTest, FailureAfterTheKeyWasRememberedRemovesIt) {
    QUILLBOX_REQUIRE_SERVER();
    TestDatabase database;
    for (const bool creating : {true, false}) {
        SCOPED_TRACE(creating ? "create" : "unlock");
        Session session(configFor(database.name()));
        // The hook runs after the key was stored, so throwing here leaves the most to undo. The
        // co_return is not reached but makes the lambda a coroutine; without it the exception
        // would leave a plain call before any task exists.
        session.hooks.unlocked.add([]() -> QCoro::Task<> {
            throw PlatformError(QStringLiteral("the agent module cannot be told"));
            co_return;
        });
        const bool opened = creating ? runTask(session.auth.createVault(kPassword)).get()
                                     : runTask(session.auth.unlockWithPassword(kPassword)).get();
        EXPECT_FALSE(opened);
        EXPECT_NE(session.auth.state(), AuthState::unlocked);
        // The key had been stored before the hook threw, so finding none shows that it was taken
        // out again.
        EXPECT_EQ(session.keyMaterial(), std::nullopt);
        EXPECT_FALSE(session.auth.database().isConnected());
    }
}

// The check answers while the provider is locked and stays so: it connects on its own, and the
// provider's database remains disconnected.
TEST(AuthProviderVaultTest, LiveCheckUsesItsOwnConnectionAndCachesTheVerifier) {
    QUILLBOX_REQUIRE_SERVER();
    TestDatabase database;
    Session session(configFor(database.name()));
    ASSERT_TRUE(runTask(session.auth.createVault(kPassword)).get());
    runTask(session.auth.lock()).get();
    EXPECT_EQ(runTask(session.auth.isMasterPassword(kPassword)).get(),
              (AuthProvider::LiveCheck{true, std::nullopt}));
    EXPECT_FALSE(session.auth.database().isConnected());
    EXPECT_EQ(session.auth.state(), AuthState::locked);
    // Cached: a wrong answer comes without the server.
    database.exec("RENAME TABLE users TO users_gone");
    // With the table renamed, a new fetch would fail. An answer with no waiting time therefore has
    // to come from the verifier fetched earlier.
    EXPECT_EQ(runTask(session.auth.isMasterPassword(QStringLiteral("almost right"))).get(),
              (AuthProvider::LiveCheck{false, std::nullopt}));
    EXPECT_TRUE(runTask(session.auth.isMasterPassword(kPassword)).get().ok);
}

// Enter pressed while the live check is still on its way: the unlock's two derivations decide,
// the live check derives nothing more (a third derivation would slow the unlock down).
TEST(AuthProviderVaultTest, LiveCheckDuringOrAfterAnUnlockDerivesNothing) {
    QUILLBOX_REQUIRE_SERVER();
    TestDatabase database;
    Session session(configFor(database.name()));
    ASSERT_TRUE(runTask(session.auth.createVault(kPassword)).get());
    runTask(session.auth.lock()).get();
    ASSERT_TRUE(runTask(session.auth.isMasterPassword(kPassword)).get().ok); // verifier cached
    // The task starts when it is created, so the unlock is already under way when the live check
    // asks. It is kept and moved into runTask below, where the test waits for its end.
    QCoro::Task<bool> unlock = session.auth.unlockWithPassword(kPassword);
    // The password is right, yet the answer is false. Here that means "not judged", and there is
    // no waiting time either.
    EXPECT_EQ(runTask(session.auth.isMasterPassword(kPassword)).get(),
              (AuthProvider::LiveCheck{false, std::nullopt}));
    EXPECT_TRUE(runTask(std::move(unlock)).get());
    EXPECT_EQ(session.auth.state(), AuthState::unlocked);
    // Also false once unlocked, with the right password, as there is nothing left to check.
    EXPECT_FALSE(runTask(session.auth.isMasterPassword(kPassword)).get().ok);
    // Locked again, the check answers as before.
    runTask(session.auth.lock()).get();
    EXPECT_TRUE(runTask(session.auth.isMasterPassword(kPassword)).get().ok);
}

TEST(AuthProviderVaultTest, LiveCheckWithTheServerDownWaitsThirtySecondsBeforeTryingAgain) {
    Session session(serverDown());
    LogCapture log;
    const QString failure = QStringLiteral("Cannot fetch the login hash for live unlock: ");
    // 31000 ms is one second more than the 30 second pause, so a caller who waits that long finds
    // the pause over.
    const AuthProvider::LiveCheck later{false, 31000};
    EXPECT_EQ(runTask(session.auth.isMasterPassword(kPassword)).get(), later);
    EXPECT_EQ(log.count(failure), 1);
    // One millisecond short of the pause: the answer is the same, still with the full 31000, but
    // no new attempt is logged.
    session.clock.advanceMs(29999);
    EXPECT_EQ(runTask(session.auth.isMasterPassword(kPassword)).get(), later);
    EXPECT_EQ(log.count(failure), 1); // not tried within 30 seconds
    // Now exactly 30000 ms after the first failure, so the server is tried again and a second
    // failure is logged.
    session.clock.advanceMs(1);
    EXPECT_EQ(runTask(session.auth.isMasterPassword(kPassword)).get(), later);
    EXPECT_EQ(log.count(failure), 2);
}

TEST(AuthProviderVaultTest, PasswordChangeRemembersTheNewKeyAndKeepsTheState) {
    QUILLBOX_REQUIRE_SERVER();
    TestDatabase database;
    Session session(configFor(database.name()));
    ASSERT_TRUE(runTask(session.auth.createVault(kPassword)).get());
    // Kept to show first that a refused change leaves the entry alone, and then that a successful
    // one replaces it.
    const QString oldMaterial = *session.keyMaterial();
    int changedHook = 0;
    session.hooks.passwordChanged.add([&]() -> QCoro::Task<> {
        ++changedHook;
        co_return;
    });

    EXPECT_FALSE(runTask(session.auth.changeMasterPassword("wrong password", kNewPassword)).get());
    EXPECT_EQ(session.auth.error(), "Current password is incorrect");
    EXPECT_EQ(session.keyMaterial(), oldMaterial);

    EXPECT_TRUE(runTask(session.auth.changeMasterPassword(kPassword, kNewPassword)).get());
    // One call after two attempts: the refused change did not run the hook.
    EXPECT_EQ(changedHook, 1);
    EXPECT_EQ(session.auth.state(), AuthState::unlocked);
    EXPECT_NE(session.keyMaterial(), oldMaterial);
    EXPECT_EQ(session.keyMaterial(), session.auth.database().vaultKey().toBase64());

    // Locking and unlocking again shows that the change reached the server and not only this
    // session: the old password is refused and the new one opens the vault.
    runTask(session.auth.lock()).get();
    EXPECT_FALSE(runTask(session.auth.unlockWithPassword(kPassword)).get());
    EXPECT_TRUE(runTask(session.auth.unlockWithPassword(kNewPassword)).get());
}

TEST(AuthProviderVaultTest, APasswordChangeOnAnotherDesktopLocksThisOneWithoutWriting) {
    QUILLBOX_REQUIRE_SERVER();
    TestDatabase database;
    // Stays open for the whole test and is the desktop that changes the password, twice, while the
    // others hold the old key.
    Session a(configFor(database.name()));
    ASSERT_TRUE(runTask(a.auth.createVault(kPassword)).get());
    const auto lockedWithTheMessage = [](Session& session) {
        // The lock may follow after the vault call has returned, so the state is polled instead of
        // read once.
        EXPECT_TRUE(waitUntil([&] { return session.auth.state() == AuthState::locked; }));
        EXPECT_EQ(session.auth.lockNotice(),
                  "The master password was changed on another device. Unlock again.");
        EXPECT_FALSE(session.auth.database().isUnlocked());
    };

    // Desktop B saves after A changed the password: nothing is written, B locks.
    {
        Session b(configFor(database.name()));
        ASSERT_TRUE(runTask(b.auth.unlockWithPassword(kPassword)).get());
        // Built on the database object of b's provider. That link is how a stale key noticed
        // during a vault call ends in a lock of b.
        VaultProvider vault(b.auth.database());
        runTask(vault.loadAccounts()).get();
        ASSERT_TRUE(runTask(a.auth.changeMasterPassword(kPassword, kNewPassword)).get());
        const auto added = runTask(vault.addAccount({.name = "Written with the old key"}));
        EXPECT_FALSE(added.ok());
        // Asked from the server directly, to show that nothing was stored under the old key,
        // whatever b's own list says.
        EXPECT_EQ(database.exec("SELECT COUNT(*) FROM accounts").value(0, 0).toInt(), 0);
        lockedWithTheMessage(b);
        // Unlocking again with the new password clears the notice.
        ASSERT_TRUE(runTask(b.auth.unlockWithPassword(kNewPassword)).get());
        EXPECT_FALSE(b.auth.lockNotice());
    }
    // Desktop C only polls: the poll notices it.
    Session c(configFor(database.name()));
    ASSERT_TRUE(runTask(c.auth.unlockWithPassword(kNewPassword)).get());
    VaultProvider vault(c.auth.database());
    runTask(vault.loadAccounts()).get();
    // Going back to the first password is still a change for c, which unlocked with the second and
    // holds that key.
    ASSERT_TRUE(runTask(a.auth.changeMasterPassword(kNewPassword, kPassword)).get());
    // c writes nothing: looking for changes is enough to notice that its key is out of date.
    runTask(vault.refreshIfChanged()).get();
    lockedWithTheMessage(c);
}

TEST(AuthProviderVaultTest, CreatingAVaultRunsTheUnlockedHook) {
    QUILLBOX_REQUIRE_SERVER();
    TestDatabase database;
    Session session(configFor(database.name()));
    QStringList calls;
    // Adds the state on each run, so the list tells both how often the hook ran and what it saw.
    session.hooks.unlocked.add([&]() -> QCoro::Task<> {
        calls << authStateName(session.auth.state());
        co_return;
    });
    ASSERT_TRUE(runTask(session.auth.createVault(kPassword)).get());
    // Once, before the state is unlocked, like after an unlock.
    ASSERT_EQ(calls.size(), 1);
    EXPECT_NE(calls.first(), "unlocked");
    EXPECT_EQ(session.auth.state(), AuthState::unlocked);
}

TEST(AuthProviderVaultTest, ResetEndsUninitializedWithTheStoreClearedEvenWithTheServerDown) {
    QUILLBOX_REQUIRE_SERVER();
    TestDatabase database;
    Session session(configFor(database.name()));
    ASSERT_TRUE(runTask(session.auth.createVault(kPassword)).get());
    // Not an entry of the provider's own. It has to survive, so a reset may not simply empty the
    // store.
    session.store->entries.insert("quillbox_other", "kept");
    std::optional<AuthState> stateInHook;
    // Listeners are told while the vault is still open, and so before anything is removed.
    session.hooks.resetting.add([&]() -> QCoro::Task<> {
        stateInHook = session.auth.state();
        co_return;
    });
    runTask(session.auth.resetVault()).get();
    EXPECT_EQ(stateInHook, AuthState::unlocked); // the hook runs first
    EXPECT_EQ(session.auth.state(), AuthState::uninitialized);
    EXPECT_EQ(session.auth.error(), std::nullopt);
    EXPECT_EQ(session.store->entries.keys(), QStringList{"quillbox_other"});
    // The reset clears the server as well and not only the local entries.
    EXPECT_EQ(database.exec("SELECT COUNT(*) FROM users").value(0, 0).toInt(), 0);
    EXPECT_FALSE(session.auth.database().isConnected());

    // With the server down, the local part is still carried out: the store is emptied and the
    // state becomes uninitialized. The error reports the part that failed.
    Session down(serverDown());
    down.store->entries.insert(SecureStorageService::kVaultInitialized, "true");
    runTask(down.auth.resetVault()).get();
    EXPECT_EQ(down.auth.state(), AuthState::uninitialized);
    EXPECT_TRUE(down.auth.error()->startsWith("Failed to reset vault: "));
    EXPECT_TRUE(down.store->entries.isEmpty());
}

TEST(AuthProviderVaultTest, NeitherPasswordsNorKeysAppearInTheLog) {
    QUILLBOX_REQUIRE_SERVER();
    TestDatabase database;
    const QString password = QStringLiteral("Sp3cial-Known-Passw0rd");
    const QString next = QStringLiteral("An0ther-Known-Passw0rd");
    QStringList keys;
    // Begins before the session and is read after it has ended, so lines logged while it is set up
    // or torn down are searched too.
    LogCapture log;
    {
        Session session(configFor(database.name()));
        ASSERT_TRUE(runTask(session.auth.createVault(password)).get());
        // Taken now, because the password change replaces the key and the reset removes it.
        keys << *session.keyMaterial();
        runTask(session.auth.lock()).get();
        EXPECT_TRUE(runTask(session.auth.isMasterPassword(password)).get().ok);
        // The failing calls belong to the test as well, since an error message could repeat what
        // it was given.
        EXPECT_FALSE(runTask(session.auth.unlockWithPassword(next)).get());
        ASSERT_TRUE(runTask(session.auth.unlockWithPassword(password)).get());
        ASSERT_TRUE(runTask(session.auth.changeMasterPassword(password, next)).get());
        keys << *session.keyMaterial();
        // Fails because next is the current password by now.
        EXPECT_FALSE(runTask(session.auth.changeMasterPassword(password, next)).get());
        runTask(session.auth.resetVault()).get();
        EXPECT_EQ(session.auth.state(), AuthState::uninitialized);
    }
    const QStringList lines = log.lines();
    // Shows that the capture worked. With an empty log the searches below would pass without
    // proving anything.
    ASSERT_FALSE(lines.filter("Vault reset completed successfully").isEmpty());
    const QString all = lines.join('\n');
    for (const QString& secret : {password, next}) {
        // Looks for the plain text and then for the Base64 form of its UTF-8 bytes.
        EXPECT_FALSE(all.contains(secret)) << "a password was logged";
        EXPECT_FALSE(all.contains(QString::fromLatin1(secret.toUtf8().toBase64())));
    }
    // One key from before the change and one from after it. With an empty list the loop would
    // check nothing.
    ASSERT_EQ(keys.size(), 2);
    for (const QString& key : keys) {
        EXPECT_FALSE(all.contains(key)) << "key material was logged";
        // Besides the Base64 text, the key's raw bytes must not appear as hex digits, in upper or
        // lower case.
        EXPECT_FALSE(
            all.contains(QString::fromLatin1(QByteArray::fromBase64(key.toLatin1()).toHex()),
                         Qt::CaseInsensitive));
    }
}
