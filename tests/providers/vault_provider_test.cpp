/*
 * Tests the vault state of the desktop app against a real MySQL database: entries, merging of
 * edits, polling for changes, failed reads, hooks, imports, sign-in guides and templates. The
 * fixture gives each test one loaded desktop and a clock that moves only when told to; a second
 * desktop on the same vault, or plain SQL, plays the part of other writers. Tests usually act
 * through one side, then compare the copy held in memory with the row in the database. Order
 * counts throughout: the clock is moved before a write whose time matters, and a signal spy is set
 * up before the action it counts.
 */
#include "models/account_edits.h"
#include "models/errors.h"
#include "providers/vault_provider.h"
#include "support/fake_server_config_store.h"
#include "support/run_task.h"
#include "support/test_database.h"
#include "support/unlocked_service.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace quillbox;
using namespace quillbox::test;

namespace {

// One desktop: its own unlocked connection and its own vault state.
struct Desktop {
    // The service is passed apart from its owner because the first desktop borrows one from the
    // fixture. Moving the owning pointer does not move the service, so the reference stays good.
    Desktop(std::unique_ptr<MySQLService> own, MySQLService& service, const Clock& clock)
        : connection(std::move(own)), vault(service, clock) {}
    void load() { runTask(vault.loadAccounts()).get(); }
    bool poll() { return runTask(vault.refreshIfChanged()).get(); }
    // The cheap form of the check; poll() above makes the full one.
    bool quickPoll() {
        return runTask(vault.refreshIfChanged(VaultProvider::ChangeCheck::quick)).get();
    }
    // Declared before the vault, so it is destroyed after it: the vault never outlives the
    // connection it was given.
    std::unique_ptr<MySQLService> connection; // none for the first desktop
    VaultProvider vault;
};

// Keeps the order, so the comparisons below check the held order as well.
QStringList idsOf(const QList<AccountRef>& accounts) {
    QStringList ids;
    for (const AccountRef& a : accounts)
        ids << a->id();
    return ids;
}

class VaultProviderTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Stands first, before anything below needs the server.
        QUILLBOX_REQUIRE_SERVER();
        unlocked = std::make_unique<UnlockedService>();
        desktop = std::make_unique<Desktop>(nullptr, unlocked->service(), clock);
        // Loads while the vault is still empty. The change mark held from here on is that of an
        // empty vault, which is why the first poll after an add finds a change.
        desktop->load();
    }

    VaultProvider& vault() { return desktop->vault; }
    MySQLService& service() { return unlocked->service(); }
    const TestDatabase& database() const { return unlocked->database(); }
    // A second desktop on the same vault (not loaded yet).
    std::unique_ptr<Desktop> another() {
        std::unique_ptr<MySQLService> connection = unlocked->another();
        // Taken before the pointer is moved on the next line; reading it through the pointer
        // afterwards would be reading through null.
        MySQLService& service = *connection;
        return std::make_unique<Desktop>(std::move(connection), service, clock);
    }

    // Every write happens a second later than the one before (stored times keep seconds).
    Account add(NewAccount fields) {
        // Moves the clock first, so entries added one after another have different times and a
        // stored time equals the clock's present one until it moves again.
        clock.advanceMs(1000);
        return runTask(vault().addAccount(std::move(fields))).get();
    }
    // Reads the row from the database, not the copy the vault holds. Comparing the two shows
    // whether a write reached both.
    std::optional<Account> stored(const QString& id) {
        return runTask(service().getAccount(id)).get();
    }
    // Empty in two cases: the entry is gone, or it is there without metadata.
    std::optional<ItemMeta> storedMeta(const QString& id) {
        const std::optional<Account> entry = stored(id);
        return entry ? entry->meta() : std::nullopt;
    }
    // The template rows cannot be written from now on (the entries still can).
    void failTemplateWrites() {
        // A BEFORE INSERT trigger also fires for an insert that would turn into an update of an
        // existing row, so storing a template by upsert is refused too.
        database().exec("CREATE TRIGGER no_template_insert BEFORE INSERT ON templates FOR EACH ROW "
                        "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'template writes refused'");
        database().exec("CREATE TRIGGER no_template_delete BEFORE DELETE ON templates FOR EACH ROW "
                        "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'template writes refused'");
    }

    // These three are destroyed in reverse order: the desktop first, then the service it works on,
    // then the clock it was given.
    FixedClock clock{QDateTime(QDate(2025, 6, 1), QTime(12, 0), Qt::UTC)};
    std::unique_ptr<UnlockedService> unlocked;
    std::unique_ptr<Desktop> desktop;
};

} // namespace

// ---- entries ----

TEST_F(VaultProviderTest, AddedEntriesGetARandomIdAndAreStoredHeldAndAnnounced) {
    // Set up after the fixture's load, so it counts only the two adds.
    QSignalSpy changed(&vault(), &VaultProvider::changed);
    const Account a = add({.category = "Work",
                           .name = "GitHub",
                           .username = "alice",
                           .password = "pw",
                           .totpSecret = "JBFHX9CSUMMI2IFV"});
    const Account b = add({.name = "Bank"});
    static const QRegularExpression uuid4(
        "^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
    // The pattern fixes the version digit to 4 and the variant digit to 8, 9, a or b, as a random
    // UUID has them.
    EXPECT_TRUE(uuid4.match(a.id()).hasMatch()) << a.id().toStdString();
    EXPECT_NE(a.id(), b.id());
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(idsOf(vault().allAccounts()), (QStringList{a.id(), b.id()}));
    ASSERT_TRUE(stored(a.id()));
    EXPECT_EQ(stored(a.id())->password(), QString("pw"));
    EXPECT_EQ(stored(a.id())->category(), QString("Work"));
    // The second add moved the clock one second on, so the first entry was created a second before
    // now.
    EXPECT_EQ(a.createdAt(), clock.now().addMSecs(-1000));
    EXPECT_EQ(vault().stats(), (VaultStats{.total = 2, .withTotp = 1, .favorites = 0}));
    // Bank has no folder and adds no empty name to the list.
    EXPECT_EQ(vault().categories(), QStringList{"Work"});
}

TEST_F(VaultProviderTest, SaveEditsKeepsFieldsChangedElsewhere) {
    // saveEdits gets the edited entry and the one the editor opened. Only what differs between
    // these two counts as an edit; every other field keeps its stored value. Here the password
    // goes from "old" to "new", while the notes are "first notes" in both, so the stored "second
    // notes" survive.
    const Account created =
        add({.name = "GitHub", .username = "alice", .password = "old", .notes = "first notes"});
    // This desktop's editor opens the entry ...
    const Account opened = normalizedForSave(*vault().getAccount(created.id()));

    // ... meanwhile a second desktop changes the notes, and someone changes the website
    // straight in the database.
    const std::unique_ptr<Desktop> otherDesktop = another();
    // Loaded after the add, so it holds the entry and can open it by itself.
    Desktop& other = *otherDesktop;
    other.load();
    const Account otherOpened = normalizedForSave(*other.vault.getAccount(created.id()));
    AccountFields notes = otherOpened.fields();
    notes.notes = "second notes";
    clock.advanceMs(1000);
    runTask(other.vault.saveEdits(Account(notes), otherOpened)).get();
    // Written past both desktops and without a new update time, so neither of them has been told
    // of it.
    database().exec("UPDATE accounts SET website = 'https://github.com' WHERE id = ?",
                    {created.id()});

    // ... and the editor here saves a new password.
    AccountFields password = opened.fields();
    password.password = "new";
    clock.advanceMs(1000);
    // Returns the merged entry, not the one passed in: it carries the notes and the website that
    // this desktop had not seen.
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
    // Removes only the row. The vault still holds its copy, so the save does not fail merely
    // because the entry is unknown here.
    database().exec("DELETE FROM accounts WHERE id = ?", {created.id()});
    AccountFields edited = opened.fields();
    edited.password = "new";
    // Keeps the ended task instead of calling get(), so that the stored exception can be examined
    // for its type and its message.
    const auto end = runTask(vault().saveEdits(Account(edited), opened));
    ASSERT_FALSE(end.ok());
    EXPECT_THROW(std::rethrow_exception(end.error), AccountDeletedException);
    EXPECT_EQ(messageOf(end.error), QString("This account no longer exists."));
    // The count shows that the save did not put the deleted entry back as a new row.
    EXPECT_EQ(database().exec("SELECT COUNT(*) FROM accounts").value(0, 0).toLongLong(), 0);
}

TEST_F(VaultProviderTest, QuickUpdatesChangeTheHeldEntryAndTheRow) {
    // Zeta sorts after Alpha by name, so it can only come first below because it is a favourite.
    const Account work = add({.name = "Zeta"});
    add({.name = "Alpha"});
    const QDateTime created = work.updatedAt();

    // A full minute passes before each change, so an update time that moved, or wrongly stayed,
    // cannot be mistaken for another.
    clock.advanceMs(60000);
    runTask(vault().toggleFavorite(work.id())).get();
    EXPECT_TRUE(vault().getAccount(work.id())->isFavorite());
    EXPECT_EQ(vault().getAccount(work.id())->updatedAt(), created); // a mark is no edit
    EXPECT_TRUE(stored(work.id())->isFavorite());
    EXPECT_EQ(vault().accounts().first()->id(), work.id()); // favourites first

    clock.advanceMs(60000);
    // Unlike the favourite mark, an icon or a folder counts as an edit and takes the present time
    // as its update time.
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
    // Alpha has no folder, so with Zeta gone the folder Work disappears as well.
    EXPECT_TRUE(vault().categories().isEmpty());

    // Operations on entries that are not held do nothing.
    runTask(vault().toggleFavorite("missing")).get();
    runTask(vault().trackCopy("missing")).get();
}

TEST_F(VaultProviderTest, PollingPicksUpWhatChangedElsewhereAndKeepsWhatCannotBeRead) {
    const Account keep = add({.name = "Keep", .password = "pw"});
    const Account gone = add({.name = "Gone"});
    const Account broken = add({.name = "Broken", .password = "readable"});
    // This desktop's own writes moved the mark too: the first poll reads them back once.
    EXPECT_TRUE(desktop->poll());
    // Nothing was written between the two polls, so the second has nothing to read.
    EXPECT_FALSE(desktop->poll());

    const std::unique_ptr<Desktop> otherDesktop = another();
    Desktop& other = *otherDesktop;
    other.load();
    // Gives the other desktop's add a time later than any held here.
    clock.advanceMs(1000);
    const Account fresh = runTask(other.vault.addAccount({.name = "Fresh"})).get();
    runTask(other.vault.deleteAccount(gone.id())).get();
    // A row that does not decrypt for a moment (and whose update time moved).
    database().exec("UPDATE accounts SET password = 'QB_EV1:AAAA', updatedAt = ? WHERE id = ?",
                    {clock.nowUtc().addSecs(5), broken.id()});

    // Set up after the polls above, so it counts only what the next ones announce.
    QSignalSpy changed(&vault(), &VaultProvider::changed);
    EXPECT_TRUE(desktop->poll());
    // Three changes, an add, a delete and a touched row, are announced together by one signal.
    EXPECT_EQ(changed.count(), 1);
    // Held order is kept, the deleted entry is gone, the new one comes last.
    EXPECT_EQ(idsOf(vault().allAccounts()), (QStringList{keep.id(), broken.id(), fresh.id()}));
    // An unreadable row does not push out the copy read earlier. A new password that cannot be
    // decrypted leaves "readable" in place.
    EXPECT_EQ(vault().getAccount(broken.id())->password(), QString("readable"));
    // The poll took the new mark even though one row could not be read; otherwise each further
    // poll would read everything again.
    EXPECT_FALSE(desktop->poll());
    EXPECT_EQ(changed.count(), 1);
}

TEST_F(VaultProviderTest, PollingRereadsOnlyWhenTheChangeMarkMoved) {
    const Account entry = add({.name = "Mail", .password = "one"});
    EXPECT_TRUE(desktop->poll()); // the mark held since the load moved with the add
    // A copy time is not part of the change mark.
    clock.advanceMs(1000);
    // Writes the copy time to the row, as the next line checks, yet the poll after it finds
    // nothing new.
    runTask(vault().trackCopy(entry.id())).get();
    EXPECT_EQ(stored(entry.id())->lastCopied(), clock.now());
    EXPECT_FALSE(desktop->poll());

    // A secret saved without a new update time leaves the mark alone: no re-read.
    AccountFields quiet = stored(entry.id())->fields();
    quiet.password = "two";
    runTask(service().saveAccount(Account(quiet))).get();
    EXPECT_FALSE(desktop->poll());
    // The row already says "two" here; the vault goes on holding "one" until something moves the
    // mark.
    EXPECT_EQ(vault().getAccount(entry.id())->password(), QString("one"));

    // A renamed entry moves it, and the whole entry is read again.
    database().exec("UPDATE accounts SET name = 'Mailbox' WHERE id = ?", {entry.id()});
    EXPECT_TRUE(desktop->poll());
    EXPECT_EQ(vault().getAccount(entry.id())->name(), QString("Mailbox"));
    // The name moved the mark, but the re-read takes all fields, so the password changed earlier
    // arrives with it.
    EXPECT_EQ(vault().getAccount(entry.id())->password(), QString("two"));
}

// The five-second poll: what Quillbox writes anywhere is seen at the next one, through the
// vault's revision; what another program writes is seen at once when it adds or stamps a row
// with a later time, else by the full change mark, which the quick poll reads once a minute.
TEST_F(VaultProviderTest, QuickPollsSeeQuillboxWritesAtOnceAndOtherWritersWithinAMinute) {
    const Account mail = add({.name = "Mail"});
    const Account bank = add({.name = "Bank"});
    EXPECT_TRUE(desktop->quickPoll()); // this desktop's own writes, read back once
    QSignalSpy changed(&vault(), &VaultProvider::changed);
    // Guards the checks that follow: from here on, a poll that returns true does so because of the
    // change just before it.
    EXPECT_FALSE(desktop->quickPoll());

    // Another desktop's favourite mark moves neither the count nor an update time.
    const std::unique_ptr<Desktop> otherDesktop = another();
    otherDesktop->load();
    runTask(otherDesktop->vault.toggleFavorite(mail.id())).get();
    EXPECT_TRUE(desktop->quickPoll());
    EXPECT_TRUE(vault().getAccount(mail.id())->isFavorite());
    EXPECT_EQ(changed.count(), 1);

    // A rename by hand that keeps the update time: the quick polls miss it (they do not look
    // at the rows), the full mark a minute after the last one finds it.
    database().exec("UPDATE accounts SET name = 'Mailbox' WHERE id = ?", {mail.id()});
    EXPECT_FALSE(desktop->quickPoll());
    // The clock last moved with the second add, so these 59 seconds and the single one further
    // down make exactly one minute. At 59 the rename is still missed, at 60 it is found.
    clock.advanceMs(59000);
    EXPECT_FALSE(desktop->quickPoll());
    EXPECT_EQ(vault().getAccount(mail.id())->name(), QString("Mail"));
    EXPECT_EQ(changed.count(), 1);
    clock.advanceMs(1000);
    EXPECT_TRUE(desktop->quickPoll());
    EXPECT_EQ(vault().getAccount(mail.id())->name(), QString("Mailbox"));
    // The full check (the window coming back to the foreground) finds one at once.
    database().exec("UPDATE accounts SET name = 'Bank account' WHERE id = ?", {bank.id()});
    // The full mark was read a moment ago and the clock has not moved since, so a quick poll does
    // not read it yet.
    EXPECT_FALSE(desktop->quickPoll());
    EXPECT_TRUE(desktop->poll());
    EXPECT_EQ(vault().getAccount(bank.id())->name(), QString("Bank account"));

    // A row stamped later by hand moves the quick mark itself; one removed by hand is left to
    // the full mark, at the latest a minute after the last one.
    const auto names = [&] {
        // Collects names in held order. That order is the one of the load, not the sorted list, so
        // a rename does not move an entry.
        QStringList held;
        for (const AccountRef& entry : vault().allAccounts())
            held << entry->name();
        return held;
    };
    // Selects by name, since that is what the row is called by now. One day on is later than all
    // stored update times, which the quick check does notice.
    database().exec("UPDATE accounts SET name = 'Post', updatedAt = updatedAt + INTERVAL 1 DAY "
                    "WHERE name = 'Mailbox'");
    EXPECT_TRUE(desktop->quickPoll());
    EXPECT_EQ(names(), QStringList({"Post", "Bank account"}));
    EXPECT_FALSE(desktop->quickPoll());
    // A removal leaves no later time behind and, made by hand, does not raise the vault's
    // revision, so the quick poll has nothing to see.
    database().exec("DELETE FROM accounts WHERE name = 'Bank account'");
    EXPECT_FALSE(desktop->quickPoll());
    clock.advanceMs(60000);
    EXPECT_TRUE(desktop->quickPoll());
    EXPECT_EQ(names(), QStringList({"Post"}));
    // The minute begins anew with the full reading just made, and nothing has changed since.
    EXPECT_FALSE(desktop->quickPoll());
}

TEST_F(VaultProviderTest, RefreshIsSkippedBeforeTheLoadAndWhileOneRuns) {
    // A provider that was never loaded has no state to compare with, so its refresh ends with
    // false instead of loading.
    VaultProvider fresh(service(), clock);
    EXPECT_FALSE(runTask(fresh.refreshIfChanged()).get());

    add({.name = "One"});
    database().exec("UPDATE accounts SET name = 'Renamed'");
    // The task runs up to its first wait as soon as it is called and is not finished yet when the
    // next line asks again. The second call returns false at once, while the first still brings in
    // the rename.
    auto first = vault().refreshIfChanged(); // waits for the change mark
    EXPECT_FALSE(runTask(vault().refreshIfChanged()).get());
    EXPECT_TRUE(runTask(std::move(first)).get());
    EXPECT_EQ(vault().allAccounts().first()->name(), QString("Renamed"));
}

// Reads of whole entries fail from now on until `allowReads`; the change mark still reads.
// The accounts table is put behind a view whose notes column refuses to be read on demand.
void refuseEntryReads(const TestDatabase& database) {
    // Works as a switch: one row in this table means refuse, no row means allow.
    database.exec("CREATE TABLE refuse_reads (on_ BOOLEAN)");
    // The check runs for each row whose notes are read, so at least one entry must exist for a
    // read to fail. The signalled state reaches the client as MySQL error 1644, which the tests
    // look for.
    database.exec("CREATE FUNCTION guarded(v TEXT) RETURNS TEXT READS SQL DATA BEGIN IF EXISTS "
                  "(SELECT 1 FROM refuse_reads) THEN SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = "
                  "'entry reads refused'; END IF; RETURN v; END");
    // Asks for the columns before the rename below, while the table still has the name it is
    // looked up by. Reading them from the schema keeps the view complete when a column is added.
    const db::Result columns = database.exec(
        "SELECT COLUMN_NAME FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = DATABASE() AND "
        "TABLE_NAME = 'accounts' ORDER BY ORDINAL_POSITION");
    QStringList select;
    for (const QList<QVariant>& row : columns.rows) {
        const QString name = row.value(0).toString();
        // The alias keeps the column's name, so statements written for the table also work on the
        // view.
        select << (name == "notes" ? QString("guarded(notes) AS notes") : name);
    }
    // Frees the name for the view. A test that edits a row after this writes to accounts_data,
    // where the rows now are.
    database.exec("RENAME TABLE accounts TO accounts_data");
    database.exec(
        QString("CREATE VIEW accounts AS SELECT %1 FROM accounts_data").arg(select.join(", ")));
    database.exec("INSERT INTO refuse_reads VALUES (TRUE)");
}
void allowEntryReads(const TestDatabase& database) {
    // Only empties the switch table. The view stays, and reads through it succeed again.
    database.exec("DELETE FROM refuse_reads");
}

TEST_F(VaultProviderTest, TwoDesktopsSavingDifferentFieldsAtTheSameTimeKeepBoth) {
    const Account created = add({.name = "GitHub", .password = "old", .notes = "first"});
    const std::unique_ptr<Desktop> otherDesktop = another();
    otherDesktop->load();
    const Account opened = normalizedForSave(*vault().getAccount(created.id()));
    // Both editors open the same state, password "old" and notes "first", and each changes just
    // one of the two.
    const Account otherOpened = normalizedForSave(*otherDesktop->vault.getAccount(created.id()));
    AccountFields password = opened.fields();
    password.password = "new";
    AccountFields notes = otherOpened.fields();
    notes.notes = "second";
    clock.advanceMs(1000);
    // Both read the stored entry before either writes.
    auto here = vault().saveEdits(Account(password), opened);
    // Started before the first save has been run to its end, so the two overlap. Whichever writes
    // second must not put back the value it opened for the field the other one changed.
    auto there = otherDesktop->vault.saveEdits(Account(notes), otherOpened);
    EXPECT_TRUE(runTask(std::move(here)).ok());
    EXPECT_TRUE(runTask(std::move(there)).ok());
    const std::optional<Account> row = stored(created.id());
    ASSERT_TRUE(row);
    EXPECT_EQ(row->password(), QString("new"));
    EXPECT_EQ(row->notes(), QString("second"));
}

TEST_F(VaultProviderTest, ValuesTooLongForTheirColumnsAreRefusedBeforeAnyWrite) {
    const Account entry = add({.name = "Mail"});
    struct Case {
        const char* name;
        std::function<void(AccountFields&)> change;
        QString message;
    };
    // One character more than the 255 allowed, so the check is made right at its edge.
    const QString longText(256, u'x');
    const Case cases[] = {
        {"name", [&](AccountFields& f) { f.name = longText; },
         "The name is longer than 255 characters."},
        {"website", [&](AccountFields& f) { f.website = longText; },
         "The website is longer than 255 characters."},
        {"folder", [&](AccountFields& f) { f.category = longText; },
         "The folder is longer than 255 characters."},
        {"notes", [&](AccountFields& f) { f.notes = QString(49119, u'n'); },
         "The notes are longer than 49,118 bytes."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts again from the held entry. That works only because a refused update
        // leaves the held copy as it was.
        AccountFields f = vault().getAccount(entry.id())->fields();
        c.change(f);
        const TaskEnd<void> saved = runTask(vault().updateAccount(Account(f)));
        ASSERT_FALSE(saved.ok());
        EXPECT_EQ(messageOf(saved.error), c.message);
    }
    // No case got as far as the database: the row still has its first name.
    EXPECT_EQ(stored(entry.id())->name(), QString("Mail"));
    // 255 characters outside the basic plane fit, as do notes of exactly the limit.
    AccountFields fits = vault().getAccount(entry.id())->fields();
    // Such a character takes two UTF-16 units, so this name is 510 units long and still fits: the
    // limit counts characters, not units.
    fits.name = QString::fromUcs4(std::u32string(255, U'\U0001F511').c_str());
    // Plain ASCII takes one byte a letter, so the length of the text is also its size in bytes.
    // One letter more was refused above.
    fits.notes = QString(49118, u'n');
    EXPECT_TRUE(runTask(vault().updateAccount(Account(fits))).ok());
    EXPECT_EQ(stored(entry.id())->notes()->size(), 49118);
    // A folder move is checked the same way.
    EXPECT_EQ(messageOf(runTask(vault().setAccountCategory(entry.id(), longText)).error),
              QString("The folder is longer than 255 characters."));
}

TEST_F(VaultProviderTest, AnImportSkipsRowsTooLongGoesOnAndCountsItsOwnSaves) {
    // The address part has 20 characters and 240 follow, 260 in all, which is over the limit of
    // 255.
    const QString longSite = "https://example.com/" + QString(240, u'a');
    const QString csv = "name,url,username,password\n"
                        "One,https://one.example,a,p1\n"
                        "Two," +
                        longSite +
                        ",b,p2\n"
                        "Three,https://three.example,c,p3\n"
                        "Four," +
                        longSite + ",d,p4\n";
    // An entry from before the import: it must be in the total of three further down but not in
    // the count of added ones.
    add({.name = "Already there"});
    const ImportReport report =
        runTask(vault().importFile(ImportSource::chrome, ImportFile::ofText(csv))).get();
    EXPECT_FALSE(report.error);
    EXPECT_EQ(report.added, 2);
    EXPECT_EQ(report.lines(), QStringList{"2 rows skipped (website longer than 255 characters): "
                                          "line 3 (Two), line 5 (Four)"});
    EXPECT_EQ(vault().stats().total, 3);

    // A save failure stops the import; the count is of this import's own saves, whatever
    // other writers add meanwhile.
    database().exec("CREATE TRIGGER refuse_three BEFORE INSERT ON accounts FOR EACH ROW BEGIN IF "
                    "NEW.name = 'Three' THEN SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'refused'; "
                    "END IF; END");
    const std::unique_ptr<Desktop> otherDesktop = another();
    otherDesktop->load();
    // Three has another password this time, so it is no duplicate and does reach the server. Six
    // comes after the refused row and is not saved, which leaves Zero as the only one added.
    const QString again = "name,url,username,password\n"
                          "One,https://one.example,a,p1\n"      // already in the vault
                          "Zero,https://zero.example,z,p0\n"    // saved
                          "Three,https://three.example,c,p3b\n" // refused by the server
                          "Six,https://six.example,f,p6\n";
    const ImportReport stopped =
        runTask(vault().importFile(ImportSource::chrome, ImportFile::ofText(again))).get();
    ASSERT_TRUE(stopped.error);
    EXPECT_EQ(stopped.added, 1);
    // The note on the duplicate from before the failure is kept in the report beside the error.
    EXPECT_EQ(stopped.lines(), QStringList{"1 already in the vault: line 2 (One)"});
}

TEST_F(VaultProviderTest, AFailedLoadRaisesShowsTheErrorAndIsReadAgainByThePoll) {
    const Account entry = add({.name = "Mail", .password = "pw"});
    const std::unique_ptr<Desktop> otherDesktop = another(); // unlocked before reads fail
    VaultProvider& other = otherDesktop->vault;
    refuseEntryReads(database());

    const TaskEnd<void> load = runTask(other.loadAccounts());
    ASSERT_FALSE(load.ok());
    // Searches for the server's error number inside the message instead of comparing the whole
    // text.
    EXPECT_NE(messageOf(load.error).indexOf("error 1644"), -1);
    // Loaded is true even after a failure. This is what lets the poll try again, since a refresh
    // before any load is skipped.
    EXPECT_TRUE(other.loaded());
    ASSERT_TRUE(other.loadError());
    EXPECT_NE(other.loadError()->indexOf("error 1644"), -1);
    EXPECT_TRUE(other.allAccounts().isEmpty());

    // A poll during the failure keeps the held state and tries again next time.
    EXPECT_FALSE(otherDesktop->poll());
    EXPECT_TRUE(other.allAccounts().isEmpty());
    allowEntryReads(database());
    // The failed attempts kept no change mark as read, so this poll reads the entries although
    // nobody has changed them.
    EXPECT_TRUE(otherDesktop->poll());
    EXPECT_EQ(idsOf(other.allAccounts()), QStringList{entry.id()});
    // A successful read also clears the error of the failed load.
    EXPECT_FALSE(other.loadError());
}

TEST_F(VaultProviderTest, AFailedReReadDoesNotTakeTheNewChangeMark) {
    const Account entry = add({.name = "Mail"});
    refuseEntryReads(database());
    // Goes to the table behind the view. The mark, read through the view, sees the new name
    // although whole entries cannot be read.
    database().exec("UPDATE accounts_data SET name = 'Mailbox' WHERE id = ?", {entry.id()});
    // The mark has moved but the re-read fails, so the poll reports no change and goes on holding
    // the old mark. Had it taken the new one, the next poll would see no difference and "Mail"
    // would stay for good.
    EXPECT_FALSE(desktop->poll());
    EXPECT_EQ(vault().getAccount(entry.id())->name(), QString("Mail"));
    allowEntryReads(database());
    EXPECT_TRUE(desktop->poll());
    EXPECT_EQ(vault().getAccount(entry.id())->name(), QString("Mailbox"));
}

TEST_F(VaultProviderTest, ReloadAccountReplacesTheHeldCopyOnly) {
    const Account entry = add({.name = "Old"});
    database().exec("UPDATE accounts SET name = 'New' WHERE id = ?", {entry.id()});
    // Reads this one entry again at once, without a poll and whatever the change mark says.
    runTask(vault().reloadAccount(entry.id())).get();
    EXPECT_EQ(vault().getAccount(entry.id())->name(), QString("New"));
    // Not held, or gone: nothing happens and nothing is raised.
    database().exec("DELETE FROM accounts WHERE id = ?", {entry.id()});
    EXPECT_TRUE(runTask(vault().reloadAccount(entry.id())).ok());
    // A reload that finds no row leaves the held copy alone; it does not remove the entry.
    EXPECT_TRUE(vault().getAccount(entry.id()));
    EXPECT_TRUE(runTask(vault().reloadAccount("missing")).ok());
}

TEST_F(VaultProviderTest, HooksRunInOrderAndAMoveCanBeRefused) {
    // Written by hand for the signed-in user before the second desktop exists, so that its load
    // has a template to read.
    database().exec("INSERT INTO templates (id, user_id, data, updated_at) VALUES "
                    "('t_12345678', ?, '{\"name\":\"Routers\"}', NOW())",
                    {*service().userId()});
    const Account entry = add({.category = "Home", .name = "Router"});

    // Not loaded yet on purpose: the hooks have to be attached first to see the load.
    const std::unique_ptr<Desktop> otherDesktop = another();
    Desktop& other = *otherDesktop;
    QStringList calls;
    // Captured by reference, so the hook can be switched to refusing and back without being
    // replaced.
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
    // Takes its arguments by value: a coroutine may go on after the caller's own objects are gone,
    // and values live in its frame.
    hooks.beforeMove.add([&](Account previous, std::optional<QString> folder) -> QCoro::Task<> {
        calls << QString("move %1 -> %2")
                     .arg(previous.category().value_or("-"), folder.value_or("-"));
        // The call is recorded before it is refused, so a refused move also appears in the list.
        if (refuseMoves)
            throw MasterPasswordRequired();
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
    // Changes the name only, so the hook is told of a move from Home to Home.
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
    // The hook's exception ends the whole move and reaches the caller unchanged; the next checks
    // show the row and the held copy both still in Office.
    const auto refused = runTask(other.vault.setAccountCategory(entry.id(), QString("Bank")));
    EXPECT_THROW(std::rethrow_exception(refused.error), MasterPasswordRequired);
    EXPECT_EQ(stored(entry.id())->category(), QString("Office"));
    EXPECT_EQ(other.vault.getAccount(entry.id())->category(), QString("Office"));
    refuseMoves = false;
    // No folder is a valid target and is recorded as "-".
    runTask(other.vault.setAccountCategory(entry.id(), std::nullopt)).get();
    runTask(other.vault.reloadAccount(entry.id())).get();
    runTask(other.vault.deleteAccount(entry.id())).get();

    // The refused move to Bank has no "tidy" after it, as tidying follows only a move that was
    // made. The last two items come from the reload, which runs the re-read hook, and from the
    // delete, which tidies as well.
    EXPECT_EQ(calls, (QStringList{"load: templates read", "load: second", "move Home -> Home",
                                  "move Home -> Office", "tidy", "move Office -> Bank",
                                  "move Office -> -", "tidy", "re-read", "tidy"}));
}

TEST_F(VaultProviderTest, ConfirmingTheMasterPasswordOpensAFiveMinuteCover) {
    // A wrong password is an ordinary answer, false, not an error, and opens no cover.
    EXPECT_FALSE(runTask(vault().confirmMasterPassword("wrong password")).get());
    EXPECT_FALSE(vault().confirmedUntil());
    EXPECT_TRUE(runTask(vault().confirmMasterPassword(unlocked->password())).get());
    EXPECT_EQ(vault().confirmedUntil(), clock.now().addSecs(300));

    // An empty password is refused without asking the database (this one is not even
    // connected).
    ServerSettings settings(std::make_unique<MemoryServerConfigStore>());
    MySQLService offline(settings);
    VaultProvider unconnected(offline, clock);
    // The task ends well with false. With no connection to use, this shows that the answer was
    // given locally.
    const auto empty = runTask(unconnected.confirmMasterPassword(QString()));
    ASSERT_TRUE(empty.ok());
    EXPECT_FALSE(empty.get());
}

TEST_F(VaultProviderTest, ImportedEntriesGetNewIdsAndDuplicatesAndTooLongOnesAreSkipped) {
    // The ids are placeholders from the parser and must not reach the vault. The second text of
    // each item tells where it stood in the file and is repeated in the report.
    const QList<ImportedEntry> parsed{
        {Account({.id = "csv-1", .name = "One", .password = "p1"}), "line 2 (One)"},
        {Account({.id = "csv-2", .name = "Two"}), "line 3 (Two)"},
        {Account({.id = "csv-3", .name = QString(300, 'x')}), "line 4"},
        {Account({.id = "csv-4", .name = "Four"}), "line 5 (Four)"}};
    QSignalSpy changed(&vault(), &VaultProvider::changed);
    // Saves only the first two, so that the full list below meets them again as duplicates.
    EXPECT_EQ(runTask(vault()._saveImported(parsed.mid(0, 2))).get().added, 2);
    const QList<AccountRef> all = vault().allAccounts();
    ASSERT_EQ(all.size(), 2);
    EXPECT_NE(all[0]->id(), QString("csv-1"));
    EXPECT_EQ(stored(all[0]->id())->password(), QString("p1"));

    // The first two are in the vault now; the name is too long for its column: those rows
    // are skipped, the fourth is still saved.
    const ImportReport report = runTask(vault()._saveImported(parsed)).get();
    EXPECT_FALSE(report.error);
    EXPECT_EQ(report.added, 1);
    EXPECT_EQ(report.notes, (QList<ImportNote>{{ImportNote::Kind::duplicate, {}, "line 2 (One)"},
                                               {ImportNote::Kind::duplicate, {}, "line 3 (Two)"},
                                               {ImportNote::Kind::skipped,
                                                "name longer than 255 characters", "line 4"}}));
    EXPECT_EQ(vault().allAccounts().size(), 3);
    EXPECT_EQ(database().exec("SELECT COUNT(*) FROM accounts").value(0, 0).toLongLong(), 3);
    // One signal for each import, not one for each entry: the first run saved two.
    EXPECT_EQ(changed.count(), 2);
}

TEST_F(VaultProviderTest, TwoFactorPassThroughsNeverRaise) {
    const Account none({.id = "1", .name = "n"});
    const Account bad({.id = "2", .name = "n", .totpSecret = "not base32!"});
    const Account good({.id = "3", .name = "n", .totpSecret = "JBFHX9CSUMMI2IFV"});
    // Neither a missing secret nor one that is not base32 raises; both give an empty result, so a
    // caller can show "no code" without a catch.
    EXPECT_FALSE(vault().generateTOTPCode(none));
    EXPECT_FALSE(vault().generateTOTPCode(bad));
    ASSERT_TRUE(vault().generateTOTPCode(good));
    EXPECT_EQ(vault().generateTOTPCode(good)->size(), 6);
    // An address of another scheme is no two-factor setup and gives an empty result as well.
    EXPECT_FALSE(vault().parseOtpAuthUri("https://example.com"));
}

TEST_F(VaultProviderTest, SignInGuidesPassThroughTrimmedWithThePreviousKept) {
    const Account entry = add({.name = "Site"});
    // Only spaces: trimmed, this leaves nothing, and reading it back gives no guide instead of an
    // empty one.
    runTask(vault().saveLoginGuide(entry.id(), "   ")).get();
    EXPECT_FALSE(runTask(vault().getLoginGuide(entry.id())).get());
    EXPECT_EQ(database().exec("SELECT guide FROM login_guides").value(0, 0).toString(), QString());

    runTask(vault().saveLoginGuide(entry.id(), "  1. Open the page  ")).get();
    // Saving again moves the text stored so far to the previous column, so one step back is kept.
    runTask(vault().saveLoginGuide(entry.id(), "2. Sign in")).get();
    EXPECT_EQ(runTask(vault().getLoginGuide(entry.id())).get(), QString("2. Sign in"));
    // Read with plain SQL to see the columns as they are stored. The previous text carries the
    // prefix of an encrypted value and differs from the present one.
    const db::Result row = database().exec("SELECT guide, previous, updated_by FROM login_guides");
    EXPECT_TRUE(row.value(0, 1).toString().startsWith("QB_EV1:"));
    EXPECT_NE(row.value(0, 0), row.value(0, 1));
    EXPECT_EQ(row.value(0, 2).toString(), QString("user"));
}

// ---- templates and the app-only flags ----

namespace {
// Takes the template by value and changes that copy, so the built-in templates passed in stay as
// they are.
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
    // One entry for each way an app-only flag can come about: following the template, set already,
    // taken out by the entry itself, and two that follow other templates.
    const Account plain = add({.name = "Plain"});
    const Account already = add({.name = "Already", .meta = ItemMeta{.appOnly = true}});
    const Account ownFree =
        add({.name = "Own", .meta = ItemMeta{.removed = ModuleSet{ItemModule::appOnly}}});
    const Account door = add({.name = "Door", .doorCode = DoorCode{.door = "Gate"}});
    const Account wifi = add({.name = "Wifi", .meta = ItemMeta{.kind = ItemKind::wifi}});

    // Asks what would change without changing it. Only Plain flips: Already is app-only, Own has
    // opted out, and Door and Wifi do not follow the login template.
    const QList<AccountRef> flipping = vault().appOnlyChanges("login", true);
    EXPECT_EQ(idsOf(flipping), QStringList{plain.id()});
    EXPECT_TRUE(vault().appOnlyChanges("login", false).isEmpty()); // no change, no flips

    runTask(vault().saveTemplate(withAppOnly(login(), true))).get();
    EXPECT_TRUE(vault().templates().login().modules.contains(ItemModule::appOnly));
    EXPECT_TRUE(database().exec("SELECT id FROM templates WHERE id = 'login'").rows.size() == 1);
    EXPECT_TRUE(storedMeta(plain.id())->appOnly);
    // The flag comes from the template here and is not noted as the entry's own choice. That
    // difference decides below which flags are cleared again.
    EXPECT_FALSE(storedMeta(plain.id())->added.contains(ItemModule::appOnly));
    // Already app-only: that becomes its own choice.
    EXPECT_TRUE(storedMeta(already.id())->appOnly);
    EXPECT_TRUE(storedMeta(already.id())->added.contains(ItemModule::appOnly));
    EXPECT_FALSE(storedMeta(ownFree.id())->appOnly);
    EXPECT_FALSE(storedMeta(door.id()));
    EXPECT_FALSE(storedMeta(wifi.id())->appOnly);
    // The held copy carries the same metadata as the row, without a reload in between.
    EXPECT_EQ(vault().getAccount(plain.id())->meta(), storedMeta(plain.id()));

    runTask(vault().saveTemplate(withAppOnly(login(), false))).get();
    EXPECT_FALSE(storedMeta(plain.id())); // back to no metadata at all
    // Keeps its flag because the tightening recorded it as the entry's own choice. Without that
    // record it would look like Plain and be cleared along with it.
    EXPECT_TRUE(storedMeta(already.id())->appOnly);
    EXPECT_FALSE(storedMeta(ownFree.id())->appOnly);
}

TEST_F(VaultProviderTest, AFailedTemplateWriteLeavesTheFlagsOnTheSafeSide) {
    const Account loginEntry = add({.name = "Login"});
    const Account noteEntry =
        add({.name = "Note", .meta = ItemMeta{.kind = ItemKind::note, .appOnly = true}});
    // Only now, after the entries are in: from here on flags can still be written but templates
    // cannot.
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
    // The template that could not be stored is not held either, so the vault does not show one the
    // database lacks.
    EXPECT_TRUE(vault().templateRows().isEmpty());
    EXPECT_EQ(changed.count(), 2); // listeners see the state that was reached
}

TEST_F(VaultProviderTest, ResettingTheNoteTemplateMakesItsEntriesAppOnlyAgain) {
    const Account noteEntry =
        add({.name = "Recovery phrase", .meta = ItemMeta{.kind = ItemKind::note, .appOnly = true}});
    // Changes two things at once, the flag and the name, so the reset below must bring back both.
    const ItemTemplate loosened = withAppOnly(note(), false).copyWith({.name = "Memo"});
    runTask(vault().saveTemplate(loosened)).get();
    EXPECT_FALSE(storedMeta(noteEntry.id())->appOnly);
    EXPECT_EQ(vault().templates().byId("note").name, QString("Memo"));

    // Removes the stored row, after which the built-in note template applies again. That one is
    // app-only, so the entry's flag is set once more.
    runTask(vault().deleteTemplate("note")).get();
    EXPECT_TRUE(storedMeta(noteEntry.id())->appOnly);
    EXPECT_EQ(vault().templates().byId("note").name, QString("Note"));
    EXPECT_EQ(database().exec("SELECT COUNT(*) FROM templates").value(0, 0).toLongLong(), 0);
}

TEST_F(VaultProviderTest, DeletingAUserTemplateKeepsItsEntriesFlags) {
    // A static call: the key is made before any template exists and names the row when it is
    // saved.
    const QString key = VaultProvider::newTemplateId();
    EXPECT_TRUE(QRegularExpression("^t_[0-9a-f]{8}$").match(key).hasMatch());
    ItemTemplate cards{.key = key,
                       .name = "Cards",
                       .modules = ModuleSet{ItemModule::password, ItemModule::appOnly}};
    runTask(vault().saveTemplate(cards)).get();
    // Sets more than the template key, so the comparison after the delete can show that the rest
    // of the metadata is untouched.
    const ItemMeta meta{.kind = ItemKind::license,
                        .templateKey = key,
                        .expires = "2030-01-01",
                        .appOnly = true,
                        .ask = true};
    const Account card = add({.name = "Visa", .meta = meta});
    add({.name = "Door", .doorCode = DoorCode{.door = "Gate"}});
    EXPECT_EQ(vault().entriesOf(key), 1);
    // The door entry carries no template key at all and still counts for the door code template.
    EXPECT_EQ(vault().entriesOf("doorCode"), 1);

    runTask(vault().deleteTemplate(key)).get();
    const std::optional<ItemMeta> after = storedMeta(card.id());
    ASSERT_TRUE(after);
    // Equal to the old metadata in all but the key. givenAbsent means "set this to nothing", as
    // distinct from a field that is not mentioned and so keeps its value.
    EXPECT_EQ(*after, meta.copyWith({.templateKey = givenAbsent<QString>()}));
    EXPECT_FALSE(vault().templates().find(key));
    // Without a user template the entry falls back to the built-in one of its kind, here license.
    EXPECT_EQ(vault().templateOf(*vault().getAccount(card.id())).key, QString("license"));
}

TEST_F(VaultProviderTest, ReloadingTemplatesAndLayoutsPicksUpOtherDesktops) {
    const Account entry = add({.name = "Entry"});
    QSignalSpy changed(&vault(), &VaultProvider::changed);
    // Reads the rows but finds what it already holds, so nobody is notified.
    runTask(vault().reloadTemplates()).get();
    EXPECT_EQ(changed.count(), 0); // unchanged rows: no notification

    const std::unique_ptr<Desktop> otherDesktop = another();
    Desktop& other = *otherDesktop;
    other.load();
    runTask(other.vault.saveTemplate(login().copyWith({.name = "Accounts"}))).get();
    runTask(other.vault.setAccountCategory(entry.id(), QString("Work"))).get();
    clock.advanceMs(1000);
    const Account added = runTask(other.vault.addAccount({.name = "Added elsewhere"})).get();
    // Changes the metadata by hand and leaves the update time alone, so the layout read must find
    // the change from the metadata itself.
    database().exec("UPDATE accounts SET itemMeta = '{\"kind\":\"wifi\"}' WHERE id = ?",
                    {entry.id()});

    // Brings in the templates only; the entries changed elsewhere wait for the layout read further
    // down.
    runTask(vault().reloadTemplates()).get();
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(vault().templates().login().name, QString("Accounts"));

    runTask(vault().refreshLayouts()).get();
    // One more signal, though the read changed one entry and added another.
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(vault().getAccount(entry.id())->kind(), ItemKind::wifi);
    EXPECT_EQ(idsOf(vault().allAccounts()), (QStringList{entry.id(), added.id()}));
}

TEST_F(VaultProviderTest, LayoutsReadDuringAPollDoNotAddEntriesTwice) {
    const std::unique_ptr<Desktop> otherDesktop = another();
    otherDesktop->load();
    QStringList addedIds;
    for (const char* name : {"One", "Two", "Three"}) {
        clock.advanceMs(1000);
        addedIds << runTask(otherDesktop->vault.addAccount({.name = name})).get().id();
    }
    // The layouts read the new entries one by one while the poll brings them all in.
    auto layouts = vault().refreshLayouts();
    // Called while the layout read is still under way, so both tasks are open at once and both
    // know the new entries are missing here.
    auto poll = vault().refreshIfChanged();
    EXPECT_TRUE(runTask(std::move(layouts)).ok());
    EXPECT_TRUE(runTask(std::move(poll)).ok());
    QStringList ids = idsOf(vault().allAccounts());
    // The order depends on which task brought an entry in first, so both lists are sorted. An
    // entry added twice would still make them differ in length.
    ids.sort();
    addedIds.sort();
    EXPECT_EQ(ids, addedIds);
}

TEST_F(VaultProviderTest, ListFiltersNotifyAndFollowTheTemplates) {
    add({.name = "Home", .meta = ItemMeta{.kind = ItemKind::wifi}});
    add({.name = "GitHub", .website = "github.com"});
    QSignalSpy changed(&vault(), &VaultProvider::changed);
    // The search ignores case, so "GIT" finds GitHub.
    vault().setSearchQuery("GIT");
    EXPECT_EQ(vault().accounts().size(), 1);
    vault().setTemplateFilter("wifi");
    // Setting a template key also switches the filter option, so callers need not do it
    // themselves.
    EXPECT_EQ(vault().filterOption(), FilterOption::template_);
    EXPECT_TRUE(vault().accounts().isEmpty()); // both rules hold together
    // GitHub matched the text but not the template, and Home the other way round. With the query
    // cleared, only the template rule is left and Home appears.
    vault().setSearchQuery("");
    ASSERT_EQ(vault().accounts().size(), 1);
    EXPECT_EQ(vault().accounts().first()->name(), QString("Home"));
    vault().setCategory(QString("Nowhere"));
    EXPECT_TRUE(vault().accounts().isEmpty());
    // Four setters were called and each announced its change once.
    EXPECT_EQ(changed.count(), 4);
}
