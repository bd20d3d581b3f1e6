/*
 * Runs the vault provider, mostly against a test MariaDB, to check which policy changes are saved
 * at once, which are refused until the master password is confirmed, and what happens when another
 * writer saves first. `Vault` is the side under test: it has its own connection and a callback
 * that records each policy it is told. The fixture's `writer` is a second connection that stores
 * policies behind the vault's back and reads the row for comparison. Both use one fixed clock that
 * tests move by hand, because a confirmation covers changes only for a limited time.
 */
#include "models/errors.h"
#include "providers/vault_provider.h"
#include "support/fake_server_config_store.h"
#include "support/run_task.h"
#include "support/test_database.h"
#include "support/unlocked_service.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace quillbox;
using namespace quillbox::test;

namespace quillbox {
// GoogleTest finds `PrintTo` by argument-dependent lookup, so these overloads have to sit in the
// namespace of the printed types. In the unnamed namespace below they would not be picked up.
void PrintTo(const OpenPolicy& policy, std::ostream* os) {
    *os << policy.toString().toStdString();
}
void PrintTo(const StoredPolicy& stored, std::ostream* os) {
    *os << stored.toString().toStdString();
}
} // namespace quillbox

namespace {

using Rule = OpenRule;
using std::nullopt;

// The ids are the entries admitted to the folder. With an empty list the rule is there but has
// admitted nothing.
FolderRule always(const QStringList& ids) {
    return FolderRule(Rule::always, ids);
}

QString typeOf(const std::exception_ptr& error) {
    return error ? errorTypeName(error) : QStringLiteral("<none>");
}

// One unlocked vault state whose policy callback records what it is told (and then calls
// `onTold`, where a test plays another writer).
struct Vault {
    Vault(const TestDatabase& database, const Clock& clock)
        : db(database), vault(
                            db.service(),
                            [this](const StoredPolicy& p) {
                                // Recorded before `onTold` runs, so a write that a test makes in
                                // there comes after the policy that set it off.
                                told.append(p);
                                if (onTold)
                                    onTold(p);
                            },
                            clock) {
        // The load also reads the policy and tells the callback. `onTold` is still unset then, so
        // a test that sets it later sees only the reads that follow.
        runTask(vault.loadAccounts()).get();
    }
    Account add(const QString& name, std::optional<QString> folder, bool door = false) {
        NewAccount fields{.category = std::move(folder), .name = name};
        if (door)
            fields.doorCode = DoorCode{.door = name};
        return runTask(vault.addAccount(std::move(fields))).get();
    }
    // The order of these members matters: `vault` uses the service of `db`, and its callback uses
    // `told` and `onTold`. All three have to be built before it and destroyed after it.
    UnlockedDatabase db;
    QList<StoredPolicy> told;
    std::function<void(const StoredPolicy&)> onTold;
    VaultProvider vault;
};

class VaultPolicyTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip in `SetUp` also keeps the test body from running, so no test meets the `writer`
        // that was not made.
        if (!TestServer::get().available)
            GTEST_SKIP() << "no test MariaDB (run through ctest)";
        writer = std::make_unique<UnlockedDatabase>(database);
        writer->service().setClock(clock);
    }

    // Another writer (the agent module, another desktop) stores the policy.
    void store(const OpenPolicy& policy) {
        // A save has to name the revision it is based on, and an outdated one ends in a conflict.
        // Reading the row first gives the current one.
        const StoredPolicy current = runTask(writer->service().getPolicy()).get();
        runTask(writer->service().savePolicy(policy, current.rev())).get();
    }
    StoredPolicy row() { return runTask(writer->service().getPolicy()).get(); }
    bool confirm(Vault& v) {
        return runTask(v.vault.confirmMasterPassword(UnlockedDatabase::kPassword)).get();
    }

    TestDatabase database;
    FixedClock clock{QDateTime(QDate(2025, 6, 1), QTime(12, 0), Qt::UTC)};
    // Made in `SetUp`, after the check for the server, and declared after `database` so that the
    // connection is destroyed first.
    std::unique_ptr<UnlockedDatabase> writer;
};

} // namespace

TEST_F(VaultPolicyTest, RaisingTheLimitNeedsAFreshConfirmationThatCoversFiveMinutes) {
    Vault v(database, clock);
    QSignalSpy changed(&v.vault, &VaultProvider::changed);

    // Lowering never asks.
    ASSERT_TRUE(runTask(v.vault.setOpenLimit(Rule::each)).ok());
    const StoredPolicy each = row();
    EXPECT_EQ(each.policy(), OpenPolicy(Rule::each));
    EXPECT_EQ(v.vault.storedPolicy(), each);
    EXPECT_EQ(v.told.last(), each);

    clock.advanceMs(1000);
    const auto refused = runTask(v.vault.setOpenLimit(Rule::hour));
    EXPECT_EQ(typeOf(refused.error), "MasterPasswordRequired");
    EXPECT_EQ(messageOf(refused.error), "The master password is needed for this change.");
    EXPECT_EQ(row(), each);        // nothing saved
    EXPECT_EQ(changed.count(), 2); // told after the failure too

    // The refused change is not remembered: after the confirmation the caller has to ask for it
    // again, as the next line does.
    ASSERT_TRUE(confirm(v));
    ASSERT_TRUE(runTask(v.vault.setOpenLimit(Rule::hour)).ok());
    EXPECT_EQ(row().policy().limit(), Rule::hour);
    EXPECT_EQ(v.vault.storedPolicy(), row());

    // The cover runs for 300 seconds from the confirmation. At 299 it still holds; one second
    // later, at exactly 300, it has ended. The change to day made in between does not extend it.
    clock.advanceMs(299'000); // still covered
    EXPECT_TRUE(v.vault.loosenCovered());
    ASSERT_TRUE(runTask(v.vault.setOpenLimit(Rule::day)).ok());
    EXPECT_EQ(row().policy().limit(), Rule::day);

    clock.advanceMs(1000); // the cover has ended
    EXPECT_FALSE(v.vault.loosenCovered());
    EXPECT_EQ(typeOf(runTask(v.vault.setOpenLimit(Rule::week)).error), "MasterPasswordRequired");
    EXPECT_EQ(row().policy().limit(), Rule::day);
}

TEST_F(VaultPolicyTest, FolderRuleChangesAskExactlyWhenTheyLoosen) {
    // The limit of day has a stricter and a looser rule beside it, so removing a rule can go
    // either way. Without its rule Long falls from week to day, which needs no confirmation, while
    // Strict rises from each to day, which does.
    const OpenPolicy start(Rule::day, {{"Keys", always({"a", "b"})},
                                       {"Strict", FolderRule(Rule::each)},
                                       {"Long", FolderRule(Rule::week)}});
    // An absent `rule` removes the folder's rule. Absent `ids` keep the admitted entries, while a
    // list replaces them: {a} in place of {a, b} only takes away and passes, but {a, c} admits c
    // and asks, even though b is dropped.
    struct Case {
        const char* what;
        QString folder;
        std::optional<OpenRule> rule;
        std::optional<QStringList> ids;
        bool needsCover;
        OpenPolicy expected;
    } cases[] = {
        {"removing an admission", "Keys", Rule::always, QStringList{"a"}, false,
         start.withFolder("Keys", always({"a"}))},
        {"admitting a new entry", "Keys", Rule::always, QStringList{"a", "c"}, true,
         start.withFolder("Keys", always({"a", "c"}))},
        {"tightening", "Long", Rule::each, nullopt, false,
         start.withFolder("Long", FolderRule(Rule::each))},
        {"removing a rule looser than the limit", "Long", nullopt, nullopt, false,
         start.withFolder("Long", nullopt)},
        {"removing a rule stricter than the limit", "Strict", nullopt, nullopt, true,
         start.withFolder("Strict", nullopt)},
        {"a new strict folder", "New", Rule::each, nullopt, false,
         start.withFolder("New", FolderRule(Rule::each))},
        {"a new never-ask folder", "New", Rule::always, nullopt, true,
         start.withFolder("New", always({}))},
        {"loosening keeps the admitted ids", "Strict", Rule::always, nullopt, true,
         start.withFolder("Strict", always({}))},
        {"always again keeps the admitted ids", "Keys", Rule::always, nullopt, false, start},
    };
    // Admissions hold only for entries that are in the folder.
    for (const char* id : {"a", "b", "c"})
        runTask(writer->service().saveAccount(Account({.id = id, .name = id, .category = "Keys"}),
                                              true))
            .get();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        store(start);
        // Read after `store` and before the change, so a refusal can be shown to leave the row
        // alone and an empty change to leave its revision alone.
        const StoredPolicy before = row();
        Vault v(database, clock); // a vault of its own: no cover yet
        clock.advanceMs(1000);

        const auto first = runTask(v.vault.setFolderRule(c.folder, c.rule, c.ids));
        if (c.needsCover) {
            EXPECT_EQ(typeOf(first.error), "MasterPasswordRequired");
            EXPECT_EQ(row(), before);
            ASSERT_TRUE(confirm(v));
            // The same call with the same arguments, so the confirmation is the only thing that
            // can make the difference.
            const auto second = runTask(v.vault.setFolderRule(c.folder, c.rule, c.ids));
            EXPECT_TRUE(second.ok()) << messageOf(second.error).toStdString();
        } else {
            EXPECT_TRUE(first.ok()) << messageOf(first.error).toStdString();
        }
        EXPECT_EQ(row().policy(), c.expected);
        // A change that changes nothing saves nothing.
        if (c.expected == start) {
            // Only the last case ends with the policy it began with. Equal policies could also
            // come from saving the same thing again; an equal revision shows that nothing was
            // saved.
            EXPECT_EQ(row().rev(), before.rev());
        }
        EXPECT_EQ(v.vault.storedPolicy(), row());
    }
}

TEST_F(VaultPolicyTest, ArgumentsAreRefusedBeforeAnyDatabaseAccess) {
    // Not even connected: any database access would fail with "Not connected".
    ServerSettings settings(std::make_unique<MemoryServerConfigStore>());
    MySQLService offline(settings);
    int told = 0;
    VaultProvider vault(
        offline, [&told](const StoredPolicy&) { ++told; }, clock);
    // A task can be moved but not copied, which is why the array is not const and the loop moves
    // each task out of it.
    struct Case {
        const char* what;
        QCoro::Task<> task;
        QString name;
    };
    Case cases[] = {
        {"always as limit", vault.setOpenLimit(Rule::always), "limit"},
        {"hour for a folder", vault.setFolderRule("Work", Rule::hour), "rule"},
        {"no folder name", vault.setFolderRule("", Rule::day), "rule"},
    };
    for (Case& c : cases) {
        const auto end = runTask(std::move(c.task));
        // The exception has to be thrown again to get at its type and at `name()`, which tells
        // which argument was refused.
        try {
            std::rethrow_exception(end.error);
        } catch (const ArgumentError& e) {
            EXPECT_EQ(e.name(), c.name) << c.what;
        } catch (...) {
            ADD_FAILURE() << c.what << ": " << typeOf(end.error).toStdString();
        }
    }
    // A permitted limit passes the argument check and fails at the missing connection. This shows
    // that the refusals above came before any access.
    EXPECT_EQ(messageOf(runTask(vault.setOpenLimit(Rule::day)).error), kNotConnected);
    EXPECT_EQ(told, 0);
}

TEST_F(VaultPolicyTest, AnUnreadableRowIsReplacedByAnyChoiceButLooseningStillAsks) {
    store(OpenPolicy::standard());
    // Written past the service, so the row exists but its policy cannot be read.
    database.exec("UPDATE vault_policy SET policy = 'QB_EV1:broken'");
    Vault v(database, clock);
    ASSERT_EQ(v.vault.storedPolicy().state(), PolicyState::unreadable);

    clock.advanceMs(1000);
    // While the row cannot be read, the limit counts as each. Day is therefore a loosening and
    // asks, and the broken row stays as it is.
    EXPECT_EQ(typeOf(runTask(v.vault.setOpenLimit(Rule::day)).error), "MasterPasswordRequired");
    EXPECT_EQ(row().state(), PolicyState::unreadable);
    // Each equals what the row reads as, and still replaces it.
    ASSERT_TRUE(runTask(v.vault.setOpenLimit(Rule::each)).ok());
    // The revision is taken from the row itself, so this checks the state and the policy and
    // leaves the revision open.
    EXPECT_EQ(row(), StoredPolicy(PolicyState::ok, OpenPolicy(Rule::each), row().rev()));
    EXPECT_EQ(v.vault.storedPolicy(), row());
}

TEST_F(VaultPolicyTest, AWriterInBetweenMakesTheChangeApplyAgainOnceThenConflict) {
    store(OpenPolicy(Rule::day, {{"Work", FolderRule(Rule::each)}}));
    Vault v(database, clock);

    // The callback runs right after every read of the row: there the other writer saves, so
    // the vault's save finds the row moved on.
    int interfere = 1;
    // The counter limits how often the other writer steps in; without it every retry would find
    // the row moved on again. The check of the limit leaves policies other than those with the day
    // limit alone.
    v.onTold = [&](const StoredPolicy& read) {
        if (interfere == 0 || read.policy().limit() != Rule::day)
            return;
        --interfere;
        clock.advanceMs(1000);
        // The writer builds on the policy just read and passes its revision, so its own save
        // succeeds and the revision the vault is about to use becomes outdated.
        const OpenPolicy theirs = read.policy().withFolder("Home", FolderRule(Rule::week));
        runTask(writer->service().savePolicy(theirs, read.rev())).get();
    };
    // The first read has Work only, the writer adds Home, and the vault's save is refused. The
    // second read has Work and Home; Bank is added to that and saved. Each is stricter than the
    // day limit, so no confirmation is needed.
    ASSERT_TRUE(runTask(v.vault.setFolderRule("Bank", Rule::each)).ok());
    EXPECT_EQ(interfere, 0);
    // Applied afresh to what the other writer stored.
    EXPECT_EQ(row().policy(), OpenPolicy(Rule::day, {{"Work", FolderRule(Rule::each)},
                                                     {"Home", FolderRule(Rule::week)},
                                                     {"Bank", FolderRule(Rule::each)}}));
    EXPECT_EQ(v.vault.storedPolicy(), row());

    // Interfering at both reads: the second conflict reaches the caller.
    interfere = 2;
    QSignalSpy changed(&v.vault, &VaultProvider::changed);
    const auto conflict = runTask(v.vault.setOpenLimit(Rule::each));
    EXPECT_EQ(typeOf(conflict.error), "PolicyConflictException");
    EXPECT_EQ(messageOf(conflict.error), "The agent rules were changed elsewhere meanwhile.");
    EXPECT_EQ(interfere, 0);
    EXPECT_EQ(row().policy().limit(), Rule::day);
    // One notification for the whole failed change, not one for each attempt.
    EXPECT_EQ(changed.count(), 1);
}

TEST_F(VaultPolicyTest, MovesIntoLooserFoldersNeedCover) {
    store(OpenPolicy(Rule::day, {{"Strict", FolderRule(Rule::each)},
                                 {"Long", FolderRule(Rule::week)},
                                 {"Keys", always({})}}));
    Vault v(database, clock);
    const Account strict = v.add("Mail", QString("Strict"));
    // Adding an entry straight into a looser folder needs no confirmation; the cases below are
    // about moving one there.
    const Account longer = v.add("Bank", QString("Long"));
    const Account door = v.add("Front door", QString("Strict"), /*door=*/true);

    // What counts is the rule that holds for the entry before and after the move: the folder's
    // own, or the day limit where there is none. Strict to no folder goes from each to day and
    // asks. The door code makes the same move into Long that the ordinary entry is refused.
    struct Case {
        const char* what;
        Account entry;
        std::optional<QString> to;
        bool needsCover;
    } cases[] = {
        {"each into week", strict, "Long", true},
        {"each out of its folder (to the day limit)", strict, nullopt, true},
        {"each into an empty folder text", strict, "", true},
        {"each into a never-ask folder that has not admitted it", strict, "Keys", true},
        {"week into each", longer, "Strict", false},
        {"a door code into week", door, "Long", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto moved = runTask(v.vault.setAccountCategory(c.entry.id(), c.to));
        if (c.needsCover) {
            EXPECT_EQ(typeOf(moved.error), "MasterPasswordRequired");
            EXPECT_EQ(v.vault.getAccount(c.entry.id())->category(), c.entry.category());
            // An edit that changes the folder goes through the same check.
            AccountFields f = c.entry.fields();
            f.category = c.to;
            EXPECT_EQ(typeOf(runTask(v.vault.updateAccount(Account(f))).error),
                      "MasterPasswordRequired");
        }
        // Read from the database and not from the held copy, to show that a refusal stopped the
        // write itself.
        EXPECT_EQ(runTask(v.db.service().getAccount(c.entry.id())).get()->category(),
                  c.needsCover ? c.entry.category() : c.to);
        EXPECT_TRUE(c.needsCover || moved.ok()) << messageOf(moved.error).toStdString();
    }

    ASSERT_TRUE(confirm(v));
    // Every earlier move of this entry was refused, so it still starts from Strict, and the
    // confirmation alone lets it through.
    EXPECT_TRUE(runTask(v.vault.setAccountCategory(strict.id(), QString("Long"))).ok());
}

TEST_F(VaultPolicyTest, TidyingDropsAdmissionsThatNoLongerHoldButKeepsTheRule) {
    Vault v(database, clock);
    // The entries come first because the policy below has to name their generated ids.
    const Account a = v.add("A", QString("Keys"));
    const Account b = v.add("B", QString("Keys"));
    store(OpenPolicy(Rule::day, {{"Keys", always({a.id(), b.id()})}}));
    // The other writer stored the policy, so the vault holds an older one until it reads the row
    // again.
    runTask(v.vault.reloadPolicy()).get();
    EXPECT_EQ(v.vault.folderRule("Keys"), Rule::always);
    EXPECT_EQ(v.vault.admittedIn("Keys"), QStringList({a.id(), b.id()}));
    EXPECT_EQ(v.vault.folderRule("Other"), nullopt);
    EXPECT_TRUE(v.vault.admittedIn("Other").isEmpty());

    // Deleting an entry tidies the policy as well: of the admitted a and b, only b is left in the
    // stored rule.
    runTask(v.vault.deleteAccount(a.id())).get();
    EXPECT_EQ(row().policy(), OpenPolicy(Rule::day, {{"Keys", always({b.id()})}}));
    EXPECT_EQ(v.vault.admittedIn("Keys"), QStringList({b.id()}));

    // Moving the last admitted entry out (tightening: no cover) leaves the rule without ids.
    runTask(v.vault.setAccountCategory(b.id(), nullopt)).get();
    EXPECT_EQ(row().policy(), OpenPolicy(Rule::day, {{"Keys", always({})}}));
    // One entry was deleted and the other moved out, so Keys has a rule but no entries, which is
    // what this list reports.
    EXPECT_EQ(v.vault.emptyRuleFolders(), QStringList({"Keys"}));
    EXPECT_EQ(v.vault.storedPolicy(), row());
}

TEST_F(VaultPolicyTest, TidyingNeverFailsAndGivesUpAfterTwoConflicts) {
    Vault v(database, clock);
    const Account a = v.add("A", QString("Keys"));
    const OpenPolicy keys(Rule::day, {{"Keys", always({a.id()})}});
    store(keys);
    runTask(v.vault.reloadPolicy()).get();

    // Every read is followed by another writer's save: two conflicts, then the tidy ends.
    int saves = 0;
    // The writer saves the very policy that was read, so only the revision moves. That is enough
    // to turn the tidy's save into a conflict.
    v.onTold = [&](const StoredPolicy& read) {
        ++saves;
        clock.advanceMs(1000);
        runTask(writer->service().savePolicy(read.policy(), read.rev())).get();
    };
    // The tidy runs as part of the deletion, but its failure must not become the deletion's: the
    // entry is gone and the task ends well.
    const auto deleted = runTask(v.vault.deleteAccount(a.id()));
    EXPECT_TRUE(deleted.ok()) << messageOf(deleted.error).toStdString();
    EXPECT_EQ(saves, 2);
    EXPECT_EQ(row().policy(), keys); // nobody pruned
    v.onTold = nullptr;

    // A database failure is logged, never raised; what is held stays.
    runTask(v.db.service().close()).get();
    const StoredPolicy held = v.vault.storedPolicy();
    EXPECT_TRUE(runTask(v.vault._prunePolicy()).ok());
    EXPECT_TRUE(runTask(v.vault.reloadPolicy()).ok());
    EXPECT_EQ(v.vault.storedPolicy(), held);
}

TEST_F(VaultPolicyTest, LoadingReadsThePolicyAndTellsTheCallback) {
    const OpenPolicy stored(Rule::week, {{"Work", FolderRule(Rule::each)}});
    store(stored);
    Vault v(database, clock);
    EXPECT_EQ(v.vault.storedPolicy().policy(), stored);
    ASSERT_FALSE(v.told.isEmpty());
    EXPECT_EQ(v.told.last(), v.vault.storedPolicy());

    // Tidying a policy without folder rules does nothing at all.
    store(OpenPolicy::standard());
    runTask(v.vault.reloadPolicy()).get();
    // Counted after the reload, so only the tidy itself could still change the number.
    const qsizetype toldBefore = v.told.size();
    QSignalSpy changed(&v.vault, &VaultProvider::changed);
    // There are no admissions to drop, so the row is not even read: a read would have told the
    // callback.
    EXPECT_TRUE(runTask(v.vault._prunePolicy()).ok());
    EXPECT_EQ(v.told.size(), toldBefore);
    EXPECT_EQ(changed.count(), 0);
}
