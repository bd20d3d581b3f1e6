#include "models/account_edits.h"
#include "models/errors.h"
#include "providers/vault_provider.h"
#include "support/fake_server_config_store.h"
#include "support/run_task.h"
#include "support/test_database.h"
#include "support/unlocked_database.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace quillbox;
using namespace quillbox::test;

namespace {

// One desktop: its own connection, unlocked, and its own vault state.
struct Desktop {
    Desktop(const TestDatabase& database, const Clock& clock)
        : db(database), vault(db.service(), clock) {}
    void load() { runTask(vault.loadAccounts()).get(); }
    bool poll() { return runTask(vault.refreshIfChanged()).get(); }
    UnlockedDatabase db;
    VaultProvider vault;
};

QStringList idsOf(const QList<AccountRef>& accounts) {
    QStringList ids;
    for (const AccountRef& a : accounts)
        ids << a->id();
    return ids;
}

class VaultProviderTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!TestServer::get().available)
            GTEST_SKIP() << "no test MariaDB (run through ctest)";
        desktop = std::make_unique<Desktop>(database, clock);
        desktop->load();
    }

    VaultProvider& vault() { return desktop->vault; }
    MySQLService& service() { return desktop->db.service(); }

    // Every write happens a second later than the one before (stored times keep seconds).
    Account add(NewAccount fields) {
        clock.advanceMs(1000);
        return runTask(vault().addAccount(std::move(fields))).get();
    }
    std::optional<Account> stored(const QString& id) {
        return runTask(service().getAccount(id)).get();
    }
    std::optional<ItemMeta> storedMeta(const QString& id) {
        const std::optional<Account> entry = stored(id);
        return entry ? entry->meta() : std::nullopt;
    }
    // The template rows cannot be written from now on (the entries still can).
    void failTemplateWrites() {
        database.exec("CREATE TRIGGER no_template_insert BEFORE INSERT ON templates FOR EACH ROW "
                      "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'template writes refused'");
        database.exec("CREATE TRIGGER no_template_delete BEFORE DELETE ON templates FOR EACH ROW "
                      "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'template writes refused'");
    }

    TestDatabase database;
    FixedClock clock{QDateTime(QDate(2025, 6, 1), QTime(12, 0), Qt::UTC)};
    std::unique_ptr<Desktop> desktop;
};

} // namespace

// ---- entries ----

TEST_F(VaultProviderTest, AddedEntriesGetARandomIdAndAreStoredHeldAndAnnounced) {
    QSignalSpy changed(&vault(), &VaultProvider::changed);
    const Account a = add({.category = "Work",
                           .name = "GitHub",
                           .username = "alice",
                           .password = "pw",
                           .totpSecret = "JBSWY3DPEHPK3PXP"});
    const Account b = add({.name = "Bank"});
    static const QRegularExpression uuid4(
        "^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
    EXPECT_TRUE(uuid4.match(a.id()).hasMatch()) << a.id().toStdString();
    EXPECT_NE(a.id(), b.id());
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(idsOf(vault().allAccounts()), (QStringList{a.id(), b.id()}));
    ASSERT_TRUE(stored(a.id()));
    EXPECT_EQ(stored(a.id())->password(), QString("pw"));
    EXPECT_EQ(stored(a.id())->category(), QString("Work"));
    EXPECT_EQ(a.createdAt(), clock.now().addMSecs(-1000));
    EXPECT_EQ(vault().stats(), (VaultStats{.total = 2, .withTotp = 1, .favorites = 0}));
    EXPECT_EQ(vault().categories(), QStringList{"Work"});
}

TEST_F(VaultProviderTest, SaveEditsKeepsFieldsChangedElsewhere) {
    const Account created =
        add({.name = "GitHub", .username = "alice", .password = "old", .notes = "first notes"});
    // This desktop's editor opens the entry ...
    const Account opened = normalizedForSave(*vault().getAccount(created.id()));

    // ... meanwhile a second desktop changes the notes, and someone changes the website
    // straight in the database.
    Desktop other(database, clock);
    other.load();
    const Account otherOpened = normalizedForSave(*other.vault.getAccount(created.id()));
    AccountFields notes = otherOpened.fields();
    notes.notes = "second notes";
    clock.advanceMs(1000);
    runTask(other.vault.saveEdits(Account(notes), otherOpened)).get();
    database.exec("UPDATE accounts SET website = 'https://github.com' WHERE id = ?",
                  {created.id()});

    // ... and the editor here saves a new password.
    AccountFields password = opened.fields();
    password.password = "new";
    clock.advanceMs(1000);
    const Account saved = runTask(vault().saveEdits(Account(password), opened)).get();

    EXPECT_EQ(saved.password(), QString("new"));
    EXPECT_EQ(saved.notes(), QString("second notes"));
    EXPECT_EQ(saved.website(), QString("https://github.com"));
    EXPECT_EQ(saved.username(), QString("alice"));
    const std::optional<Account> row = stored(created.id());
    ASSERT_TRUE(row);
    EXPECT_EQ(row->password(), QString("new"));
    EXPECT_EQ(row->notes(), QString("second notes"));
    EXPECT_EQ(row->website(), QString("https://github.com"));
    EXPECT_EQ(*vault().getAccount(created.id()), saved); // the held copy is the saved one
}

TEST_F(VaultProviderTest, SaveEditsOfAnEntryDeletedElsewhereRaisesAndWritesNothing) {
    const Account created = add({.name = "GitHub", .password = "old"});
    const Account opened = normalizedForSave(*vault().getAccount(created.id()));
    database.exec("DELETE FROM accounts WHERE id = ?", {created.id()});
    AccountFields edited = opened.fields();
    edited.password = "new";
    const auto end = runTask(vault().saveEdits(Account(edited), opened));
    ASSERT_FALSE(end.ok());
    EXPECT_THROW(std::rethrow_exception(end.error), AccountDeletedException);
    EXPECT_EQ(messageOf(end.error), QString("This account no longer exists."));
    EXPECT_EQ(database.exec("SELECT COUNT(*) FROM accounts").value(0, 0).toLongLong(), 0);
}

TEST_F(VaultProviderTest, QuickUpdatesChangeTheHeldEntryAndTheRow) {
    const Account work = add({.name = "Zeta"});
    add({.name = "Alpha"});
    const QDateTime created = work.updatedAt();

    clock.advanceMs(60000);
    runTask(vault().toggleFavorite(work.id())).get();
    EXPECT_TRUE(vault().getAccount(work.id())->isFavorite());
    EXPECT_EQ(vault().getAccount(work.id())->updatedAt(), created); // a mark is no edit
    EXPECT_TRUE(stored(work.id())->isFavorite());
    EXPECT_EQ(vault().accounts().first()->id(), work.id()); // favourites first

    clock.advanceMs(60000);
    runTask(vault().setAccountIcon(work.id(), QString("iVBORw0KGgo="))).get();
    EXPECT_EQ(vault().getAccount(work.id())->icon(), QString("iVBORw0KGgo="));
    EXPECT_EQ(vault().getAccount(work.id())->updatedAt(), clock.now());
    EXPECT_EQ(stored(work.id())->icon(), QString("iVBORw0KGgo="));

    clock.advanceMs(60000);
    runTask(vault().setAccountCategory(work.id(), QString("Work"))).get();
    EXPECT_EQ(vault().getAccount(work.id())->category(), QString("Work"));
    EXPECT_EQ(vault().getAccount(work.id())->updatedAt(), clock.now());
    EXPECT_EQ(stored(work.id())->category(), QString("Work"));
    EXPECT_EQ(stored(work.id())->updatedAt(), clock.now());
    EXPECT_EQ(vault().categories(), QStringList{"Work"});

    runTask(vault().deleteAccount(work.id())).get();
    EXPECT_FALSE(vault().getAccount(work.id()));
    EXPECT_FALSE(stored(work.id()));
    EXPECT_TRUE(vault().categories().isEmpty());

    // Operations on entries that are not held do nothing.
    runTask(vault().toggleFavorite("missing")).get();
    runTask(vault().trackCopy("missing")).get();
}

TEST_F(VaultProviderTest, PollingPicksUpWhatChangedElsewhereAndKeepsWhatCannotBeRead) {
    const Account keep = add({.name = "Keep", .password = "pw"});
    const Account gone = add({.name = "Gone"});
    const Account broken = add({.name = "Broken", .password = "readable"});
    EXPECT_FALSE(desktop->poll()); // nothing changed since the load

    Desktop other(database, clock);
    other.load();
    clock.advanceMs(1000);
    const Account fresh = runTask(other.vault.addAccount({.name = "Fresh"})).get();
    runTask(other.vault.deleteAccount(gone.id())).get();
    // A row that does not decrypt for a moment (and whose update time moved).
    database.exec("UPDATE accounts SET password = 'QB_EV1:AAAA', updatedAt = ? WHERE id = ?",
                  {clock.nowUtc().addSecs(5), broken.id()});

    QSignalSpy changed(&vault(), &VaultProvider::changed);
    EXPECT_TRUE(desktop->poll());
    EXPECT_EQ(changed.count(), 1);
    // Held order is kept, the deleted entry is gone, the new one comes last.
    EXPECT_EQ(idsOf(vault().allAccounts()), (QStringList{keep.id(), broken.id(), fresh.id()}));
    EXPECT_EQ(vault().getAccount(broken.id())->password(), QString("readable"));
    EXPECT_FALSE(desktop->poll());
    EXPECT_EQ(changed.count(), 1);
}

TEST_F(VaultProviderTest, PollingRereadsOnlyWhenTheChangeMarkMoved) {
    const Account entry = add({.name = "Mail", .password = "one"});
    // A copy time is not part of the change mark.
    clock.advanceMs(1000);
    runTask(vault().trackCopy(entry.id())).get();
    EXPECT_EQ(stored(entry.id())->lastCopied(), clock.now());
    EXPECT_FALSE(desktop->poll());

    // A secret saved without a new update time leaves the mark alone: no re-read.
    AccountFields quiet = stored(entry.id())->fields();
    quiet.password = "two";
    runTask(service().saveAccount(Account(quiet))).get();
    EXPECT_FALSE(desktop->poll());
    EXPECT_EQ(vault().getAccount(entry.id())->password(), QString("one"));

    // A renamed entry moves it, and the whole entry is read again.
    database.exec("UPDATE accounts SET name = 'Mailbox' WHERE id = ?", {entry.id()});
    EXPECT_TRUE(desktop->poll());
    EXPECT_EQ(vault().getAccount(entry.id())->name(), QString("Mailbox"));
    EXPECT_EQ(vault().getAccount(entry.id())->password(), QString("two"));
}

TEST_F(VaultProviderTest, RefreshIsSkippedBeforeTheLoadAndWhileOneRuns) {
    VaultProvider fresh(service(), clock);
    EXPECT_FALSE(runTask(fresh.refreshIfChanged()).get());

    add({.name = "One"});
    database.exec("UPDATE accounts SET name = 'Renamed'");
    auto first = vault().refreshIfChanged(); // waits for the change mark
    EXPECT_FALSE(runTask(vault().refreshIfChanged()).get());
    EXPECT_TRUE(runTask(std::move(first)).get());
    EXPECT_EQ(vault().allAccounts().first()->name(), QString("Renamed"));
}

TEST_F(VaultProviderTest, ReloadAccountReplacesTheHeldCopyOnly) {
    const Account entry = add({.name = "Old"});
    database.exec("UPDATE accounts SET name = 'New' WHERE id = ?", {entry.id()});
    runTask(vault().reloadAccount(entry.id())).get();
    EXPECT_EQ(vault().getAccount(entry.id())->name(), QString("New"));
    // Not held, or gone: nothing happens and nothing is raised.
    database.exec("DELETE FROM accounts WHERE id = ?", {entry.id()});
    EXPECT_TRUE(runTask(vault().reloadAccount(entry.id())).ok());
    EXPECT_TRUE(vault().getAccount(entry.id()));
    EXPECT_TRUE(runTask(vault().reloadAccount("missing")).ok());
}

TEST_F(VaultProviderTest, HooksRunInOrderAndAMoveCanBeRefused) {
    database.exec("INSERT INTO templates (id, user_id, data, updated_at) VALUES "
                  "('t_12345678', ?, '{\"name\":\"Routers\"}', NOW())",
                  {*service().userId()});
    const Account entry = add({.category = "Home", .name = "Router"});

    Desktop other(database, clock);
    QStringList calls;
    bool refuseMoves = false;
    VaultHooks& hooks = other.vault.hooks();
    hooks.afterLoad.add([&]() -> QCoro::Task<> {
        // Attached after the template read, so the stored rows are in already.
        calls << (other.vault.templates().find("t_12345678") ? "load: templates read"
                                                             : "load: no templates");
        co_return;
    });
    hooks.afterLoad.add([&]() -> QCoro::Task<> {
        calls << "load: second";
        co_return;
    });
    hooks.afterReread.add([&]() -> QCoro::Task<> {
        calls << "re-read";
        co_return;
    });
    hooks.beforeMove.add([&](Account previous, std::optional<QString> folder) -> QCoro::Task<> {
        calls << QString("move %1 -> %2")
                     .arg(previous.category().value_or("-"), folder.value_or("-"));
        if (refuseMoves)
            throw MasterPasswordRequired("The master password is needed for this change.");
        co_return;
    });
    hooks.tidy.add([&]() -> QCoro::Task<> {
        calls << "tidy";
        co_return;
    });
    other.load();
    EXPECT_TRUE(other.vault.loaded());

    // Saving without a folder change asks before moving, but does not tidy.
    const Account opened = normalizedForSave(*other.vault.getAccount(entry.id()));
    AccountFields renamed = opened.fields();
    renamed.name = "Main router";
    clock.advanceMs(1000);
    runTask(other.vault.saveEdits(Account(renamed), opened)).get();
    // A folder change through an edit tidies afterwards.
    AccountFields moved = opened.fields();
    moved.category = "Office";
    clock.advanceMs(1000);
    runTask(other.vault.saveEdits(Account(moved), opened)).get();
    // A refused move writes nothing.
    refuseMoves = true;
    const auto refused = runTask(other.vault.setAccountCategory(entry.id(), QString("Bank")));
    EXPECT_THROW(std::rethrow_exception(refused.error), MasterPasswordRequired);
    EXPECT_EQ(stored(entry.id())->category(), QString("Office"));
    EXPECT_EQ(other.vault.getAccount(entry.id())->category(), QString("Office"));
    refuseMoves = false;
    runTask(other.vault.setAccountCategory(entry.id(), std::nullopt)).get();
    runTask(other.vault.reloadAccount(entry.id())).get();
    runTask(other.vault.deleteAccount(entry.id())).get();

    EXPECT_EQ(calls, (QStringList{"load: templates read", "load: second", "move Home -> Home",
                                  "move Home -> Office", "tidy", "move Office -> Bank",
                                  "move Office -> -", "tidy", "re-read", "tidy"}));
}

TEST_F(VaultProviderTest, ConfirmingTheMasterPasswordOpensAFiveMinuteCover) {
    EXPECT_FALSE(runTask(vault().confirmMasterPassword("wrong password")).get());
    EXPECT_FALSE(vault().confirmedUntil());
    EXPECT_TRUE(runTask(vault().confirmMasterPassword(UnlockedDatabase::kPassword)).get());
    EXPECT_EQ(vault().confirmedUntil(), clock.now().addSecs(300));

    // An empty password is refused without asking the database (this one is not even
    // connected).
    ServerSettings settings(std::make_unique<MemoryServerConfigStore>());
    MySQLService offline(settings);
    VaultProvider unconnected(offline, clock);
    const auto empty = runTask(unconnected.confirmMasterPassword(QString()));
    ASSERT_TRUE(empty.ok());
    EXPECT_FALSE(empty.get());
}

TEST_F(VaultProviderTest, ImportedEntriesGetNewIdsAndAFailureKeepsWhatWasStored) {
    const QList<Account> parsed{Account({.id = "csv-1", .name = "One", .password = "p1"}),
                                Account({.id = "csv-2", .name = "Two"}),
                                Account({.id = "csv-3", .name = QString(300, 'x')}),
                                Account({.id = "csv-4", .name = "Four"})};
    QSignalSpy changed(&vault(), &VaultProvider::changed);
    EXPECT_EQ(runTask(vault()._saveImported(parsed.mid(0, 2))).get(), 2);
    const QList<AccountRef> all = vault().allAccounts();
    ASSERT_EQ(all.size(), 2);
    EXPECT_NE(all[0]->id(), QString("csv-1"));
    EXPECT_EQ(stored(all[0]->id())->password(), QString("p1"));

    // The name is too long for its column: the third write fails, the fourth never happens.
    EXPECT_FALSE(runTask(vault()._saveImported(parsed)).ok());
    EXPECT_EQ(vault().allAccounts().size(), 4);
    EXPECT_EQ(database.exec("SELECT COUNT(*) FROM accounts").value(0, 0).toLongLong(), 4);
    EXPECT_EQ(changed.count(), 2);
}

TEST_F(VaultProviderTest, TwoFactorPassThroughsNeverRaise) {
    const Account none({.id = "1", .name = "n"});
    const Account bad({.id = "2", .name = "n", .totpSecret = "not base32!"});
    const Account good({.id = "3", .name = "n", .totpSecret = "JBSWY3DPEHPK3PXP"});
    EXPECT_FALSE(vault().generateTOTPCode(none));
    EXPECT_FALSE(vault().generateTOTPCode(bad));
    ASSERT_TRUE(vault().generateTOTPCode(good));
    EXPECT_EQ(vault().generateTOTPCode(good)->size(), 6);
    EXPECT_FALSE(vault().parseOtpAuthUri("https://example.com"));
}

TEST_F(VaultProviderTest, SignInGuidesPassThroughTrimmedWithThePreviousKept) {
    const Account entry = add({.name = "Site"});
    runTask(vault().saveLoginGuide(entry.id(), "   ")).get();
    EXPECT_FALSE(runTask(vault().getLoginGuide(entry.id())).get());
    EXPECT_EQ(database.exec("SELECT guide FROM login_guides").value(0, 0).toString(), QString());

    runTask(vault().saveLoginGuide(entry.id(), "  1. Open the page  ")).get();
    runTask(vault().saveLoginGuide(entry.id(), "2. Sign in")).get();
    EXPECT_EQ(runTask(vault().getLoginGuide(entry.id())).get(), QString("2. Sign in"));
    const db::Result row = database.exec("SELECT guide, previous, updated_by FROM login_guides");
    EXPECT_TRUE(row.value(0, 1).toString().startsWith("QB_EV1:"));
    EXPECT_NE(row.value(0, 0), row.value(0, 1));
    EXPECT_EQ(row.value(0, 2).toString(), QString("user"));
}

// ---- templates and the app-only flags ----

namespace {
ItemTemplate withAppOnly(ItemTemplate t, bool appOnly) {
    if (appOnly)
        t.modules.insert(ItemModule::appOnly);
    else
        t.modules.remove(ItemModule::appOnly);
    return t;
}
const ItemTemplate& login() {
    return ItemTemplate::builtInOf(ItemKind::login);
}
const ItemTemplate& note() {
    return ItemTemplate::builtInOf(ItemKind::note);
}
} // namespace

TEST_F(VaultProviderTest, TighteningSetsFlagsFirstAndLooseningClearsThemLast) {
    const Account plain = add({.name = "Plain"});
    const Account already = add({.name = "Already", .meta = ItemMeta{.appOnly = true}});
    const Account ownFree =
        add({.name = "Own", .meta = ItemMeta{.removed = ModuleSet{ItemModule::appOnly}}});
    const Account door = add({.name = "Door", .doorCode = DoorCode{.door = "Gate"}});
    const Account wifi = add({.name = "Wifi", .meta = ItemMeta{.kind = ItemKind::wifi}});

    const QList<AccountRef> flipping = vault().appOnlyChanges("login", true);
    EXPECT_EQ(idsOf(flipping), QStringList{plain.id()});
    EXPECT_TRUE(vault().appOnlyChanges("login", false).isEmpty()); // no change, no flips

    runTask(vault().saveTemplate(withAppOnly(login(), true))).get();
    EXPECT_TRUE(vault().templates().login().modules.contains(ItemModule::appOnly));
    EXPECT_TRUE(database.exec("SELECT id FROM templates WHERE id = 'login'").rows.size() == 1);
    EXPECT_TRUE(storedMeta(plain.id())->appOnly);
    EXPECT_FALSE(storedMeta(plain.id())->added.contains(ItemModule::appOnly));
    // Already app-only: that becomes its own choice.
    EXPECT_TRUE(storedMeta(already.id())->appOnly);
    EXPECT_TRUE(storedMeta(already.id())->added.contains(ItemModule::appOnly));
    EXPECT_FALSE(storedMeta(ownFree.id())->appOnly);
    EXPECT_FALSE(storedMeta(door.id()));
    EXPECT_FALSE(storedMeta(wifi.id())->appOnly);
    EXPECT_EQ(vault().getAccount(plain.id())->meta(), storedMeta(plain.id()));

    runTask(vault().saveTemplate(withAppOnly(login(), false))).get();
    EXPECT_FALSE(storedMeta(plain.id())); // back to no metadata at all
    EXPECT_TRUE(storedMeta(already.id())->appOnly);
    EXPECT_FALSE(storedMeta(ownFree.id())->appOnly);
}

TEST_F(VaultProviderTest, AFailedTemplateWriteLeavesTheFlagsOnTheSafeSide) {
    const Account loginEntry = add({.name = "Login"});
    const Account noteEntry =
        add({.name = "Note", .meta = ItemMeta{.kind = ItemKind::note, .appOnly = true}});
    failTemplateWrites();
    QSignalSpy changed(&vault(), &VaultProvider::changed);

    // Tightening: the flags were set before the template write failed.
    EXPECT_FALSE(runTask(vault().saveTemplate(withAppOnly(login(), true))).ok());
    EXPECT_TRUE(storedMeta(loginEntry.id())->appOnly);
    EXPECT_TRUE(vault().getAccount(loginEntry.id())->appOnly());
    // Loosening: the flags are cleared only after the template is stored, so not at all.
    EXPECT_FALSE(runTask(vault().saveTemplate(withAppOnly(note(), false))).ok());
    EXPECT_TRUE(storedMeta(noteEntry.id())->appOnly);
    EXPECT_TRUE(vault().getAccount(noteEntry.id())->appOnly());
    EXPECT_TRUE(vault().templateRows().isEmpty());
    EXPECT_EQ(changed.count(), 2); // listeners see the state that was reached
}

TEST_F(VaultProviderTest, ResettingTheNoteTemplateMakesItsEntriesAppOnlyAgain) {
    const Account noteEntry =
        add({.name = "Recovery phrase", .meta = ItemMeta{.kind = ItemKind::note, .appOnly = true}});
    const ItemTemplate loosened = withAppOnly(note(), false).copyWith({.name = "Memo"});
    runTask(vault().saveTemplate(loosened)).get();
    EXPECT_FALSE(storedMeta(noteEntry.id())->appOnly);
    EXPECT_EQ(vault().templates().byId("note").name, QString("Memo"));

    runTask(vault().deleteTemplate("note")).get();
    EXPECT_TRUE(storedMeta(noteEntry.id())->appOnly);
    EXPECT_EQ(vault().templates().byId("note").name, QString("Note"));
    EXPECT_EQ(database.exec("SELECT COUNT(*) FROM templates").value(0, 0).toLongLong(), 0);
}

TEST_F(VaultProviderTest, DeletingAUserTemplateKeepsItsEntriesFlags) {
    const QString key = VaultProvider::newTemplateId();
    EXPECT_TRUE(QRegularExpression("^t_[0-9a-f]{8}$").match(key).hasMatch());
    ItemTemplate cards{.key = key,
                       .name = "Cards",
                       .modules = ModuleSet{ItemModule::password, ItemModule::appOnly}};
    runTask(vault().saveTemplate(cards)).get();
    const ItemMeta meta{.kind = ItemKind::license,
                        .templateKey = key,
                        .expires = "2030-01-01",
                        .appOnly = true,
                        .ask = true};
    const Account card = add({.name = "Visa", .meta = meta});
    add({.name = "Door", .doorCode = DoorCode{.door = "Gate"}});
    EXPECT_EQ(vault().entriesOf(key), 1);
    EXPECT_EQ(vault().entriesOf("doorCode"), 1);

    runTask(vault().deleteTemplate(key)).get();
    const std::optional<ItemMeta> after = storedMeta(card.id());
    ASSERT_TRUE(after);
    EXPECT_EQ(*after, meta.copyWith({.templateKey = givenAbsent<QString>()}));
    EXPECT_FALSE(vault().templates().find(key));
    EXPECT_EQ(vault().templateOf(*vault().getAccount(card.id())).key, QString("license"));
}

TEST_F(VaultProviderTest, ReloadingTemplatesAndLayoutsPicksUpOtherDesktops) {
    const Account entry = add({.name = "Entry"});
    QSignalSpy changed(&vault(), &VaultProvider::changed);
    runTask(vault().reloadTemplates()).get();
    EXPECT_EQ(changed.count(), 0); // unchanged rows: no notification

    Desktop other(database, clock);
    other.load();
    runTask(other.vault.saveTemplate(login().copyWith({.name = "Accounts"}))).get();
    runTask(other.vault.setAccountCategory(entry.id(), QString("Work"))).get();
    clock.advanceMs(1000);
    const Account added = runTask(other.vault.addAccount({.name = "Added elsewhere"})).get();
    database.exec("UPDATE accounts SET itemMeta = '{\"kind\":\"wifi\"}' WHERE id = ?",
                  {entry.id()});

    runTask(vault().reloadTemplates()).get();
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(vault().templates().login().name, QString("Accounts"));

    runTask(vault().refreshLayouts()).get();
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(vault().getAccount(entry.id())->kind(), ItemKind::wifi);
    EXPECT_EQ(idsOf(vault().allAccounts()), (QStringList{entry.id(), added.id()}));
}

TEST_F(VaultProviderTest, ListFiltersNotifyAndFollowTheTemplates) {
    add({.name = "Home", .meta = ItemMeta{.kind = ItemKind::wifi}});
    add({.name = "GitHub", .website = "github.com"});
    QSignalSpy changed(&vault(), &VaultProvider::changed);
    vault().setSearchQuery("GIT");
    EXPECT_EQ(vault().accounts().size(), 1);
    vault().setTemplateFilter("wifi");
    EXPECT_EQ(vault().filterOption(), FilterOption::template_);
    EXPECT_TRUE(vault().accounts().isEmpty()); // both rules hold together
    vault().setSearchQuery("");
    ASSERT_EQ(vault().accounts().size(), 1);
    EXPECT_EQ(vault().accounts().first()->name(), QString("Home"));
    vault().setCategory(QString("Nowhere"));
    EXPECT_TRUE(vault().accounts().isEmpty());
    EXPECT_EQ(changed.count(), 4);
}
