// The trash, the password history and the restore's write, against the real server.
#include "services/account_row.h"
#include "services/kept_rows.h"
#include "services/mysql_service.h"
#include "services/vault_backup.h"
#include "support/run_task.h"
#include "support/unlocked_service.h"

#include <gtest/gtest.h>

using namespace quillbox;
using namespace quillbox::test;

namespace {

// A fixed moment in UTC, from which the entry times and the fixture's clock are derived, so
// results do not depend on when or where the tests run.
const QDateTime kBase(QDate(2025, 3, 1), QTime(10, 20, 30), Qt::UTC);

// An entry with every part a restore or a trash round trip must keep.
Account full(const QString& id, const QString& password = QStringLiteral("first secret")) {
    // The values are constants apart from the id and the password. Two calls with the same
    // arguments therefore give equal accounts, which lets tests compare a stored entry with a
    // newly built one.
    ItemMeta meta;
    meta.kind = ItemKind::apiKey;
    meta.expires = "2030-01-01";
    meta.ask = true;
    RecoveryCodes codes;
    codes.site = "example.org";
    codes.codes = {RecoveryCode{.code = "abcd efgh"}};
    DoorCode door;
    door.door = "Front gate";
    door.codes = {NamedCode{.label = "Kod", .code = "1234"}};
    return Account({.id = id,
                    .name = "Entry " + id,
                    .username = "user",
                    .email = "user@example.org",
                    .password = password,
                    .totpSecret = "JBFHX9CSUMMI2IFV",
                    .issuer = "Example",
                    .website = "example.org",
                    .notes = "line one\nline two",
                    .totpDigits = 8,
                    .totpPeriod = 60,
                    .createdAt = kBase,
                    .updatedAt = kBase.addSecs(60),
                    .category = "Work",
                    .isFavorite = true,
                    .lastCopied = kBase.addSecs(120),
                    .icon = "iVBORw0KGgo=",
                    .securityQuestions = {{"Pet?", "Rex"}},
                    .recoveryCodes = codes,
                    .doorCode = door,
                    .meta = meta});
}

// Unwraps a finished task and reports its error text if it failed. It uses EXPECT because ASSERT
// cannot be used in a function that returns a value.
template <typename T> T ok(TaskEnd<T> end) {
    EXPECT_TRUE(end.ok()) << messageOf(end.error).toStdString();
    return std::move(end).get();
}
// Tasks without a result need their own overload, as there is nothing to unwrap.
void ok(TaskEnd<void> end) {
    EXPECT_TRUE(end.ok()) << messageOf(end.error).toStdString();
}

// Gives each test its own unlocked vault on the server and a clock moved by hand. Tests act
// through the service and check with raw SQL what really lies in the tables.
struct KeptRows : ::testing::Test {
    void SetUp() override {
        QUILLBOX_REQUIRE_SERVER();
        vault = std::make_unique<UnlockedService>();
        // Set before a test does anything, since deletion times and the age of trashed entries are
        // measured on this clock.
        service().setClock(clock);
    }
    MySQLService& service() { return vault->service(); }
    // For queries that return a single number. It goes to the database directly, so it sees sealed
    // values and rows the service would not show.
    qint64 count(const QString& sql) {
        return vault->database().exec(sql).value(0, 0).toLongLong();
    }
    // Pass true for an id that is not stored yet and false to replace a stored entry, which is
    // what produces history rows.
    void save(const Account& account, bool isNew) {
        ok(runTask(service().saveAccount(account, isNew)));
    }
    std::optional<Account> stored(const QString& id) {
        return ok(runTask(service().getAccount(id)));
    }

    // A second desktop on the same vault, on the fixture's clock from before its unlock.
    std::unique_ptr<MySQLService> desktop(const QString& password) {
        auto other = std::make_unique<MySQLService>(vault->settings());
        // The clock has to be in place before unlock, because unlocking removes trash entries that
        // are too old by it.
        other->setClock(clock);
        ok(runTask(other->connect()));
        // Unlocking can end without an error and still yield no value, so the value is checked
        // too.
        EXPECT_TRUE(runTask(other->unlock(password)).get().has_value());
        return other;
    }

    // Declared before vault, so it is destroyed after the services that were given it. It starts
    // ten days after kBase, which keeps deletion times apart from the entries' own times.
    FixedClock clock{kBase.addDays(10)};
    std::unique_ptr<UnlockedService> vault;
};

} // namespace

TEST_F(KeptRows, TrashTableHasEveryColumnOfAccounts) {
    // Counts the columns of the first table that have no namesake in the second. The check goes
    // one way: the trash may have further columns, but a column added to accounts must be added to
    // the trash as well.
    const QString sql = QStringLiteral(
        "SELECT COUNT(*) FROM information_schema.COLUMNS a WHERE a.TABLE_SCHEMA = DATABASE() AND "
        "a.TABLE_NAME = '%1' AND NOT EXISTS (SELECT 1 FROM information_schema.COLUMNS t WHERE "
        "t.TABLE_SCHEMA = DATABASE() AND t.TABLE_NAME = '%2' AND t.COLUMN_NAME = a.COLUMN_NAME)");
    EXPECT_EQ(count(sql.arg("accounts", "trash")), 0) << "a column of accounts the trash lacks";
    // And the reader's column list is exactly the table's.
    QStringList columns;
    // Read in table order, because the comparison below is between ordered lists. A new column
    // must stand at the same place in keptRows::accountColumns.
    const db::Result rows = vault->database().exec(
        "SELECT COLUMN_NAME FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = DATABASE() AND "
        "TABLE_NAME = 'accounts' ORDER BY ORDINAL_POSITION");
    for (const QList<QVariant>& row : rows.rows)
        columns << row.value(0).toString();
    EXPECT_EQ(columns, keptRows::accountColumns());
}

TEST_F(KeptRows, DeletedEntryWaitsInTheTrashAndComesBackIdentical) {
    const Account account = full("a1");
    save(account, true);
    // The guide lies in a table of its own, so it has to be carried into the trash and back
    // separately from the account's row.
    ok(runTask(service().saveLoginGuide("a1", "Press the blue button")));

    ok(runTask(service().deleteAccount("a1")));
    EXPECT_FALSE(stored("a1").has_value());
    EXPECT_EQ(count("SELECT COUNT(*) FROM accounts"), 0) << "readers of accounts see it";
    EXPECT_EQ(count("SELECT COUNT(*) FROM login_guides"), 0);
    // Looks at the raw column, as readTrash gives back the opened value and could not show that
    // the row was kept sealed.
    EXPECT_EQ(count("SELECT COUNT(*) FROM trash WHERE password LIKE 'QB_EV1:%'"), 1)
        << "the row is kept sealed as it was";

    const QList<MySQLService::TrashedAccount> trash = ok(runTask(service().readTrash()));
    ASSERT_EQ(trash.size(), 1);
    // Full equality covers the nested parts too, such as the recovery codes, the door code and the
    // security questions.
    EXPECT_EQ(trash[0].account, account);
    EXPECT_EQ(trash[0].deletedAt, clock.now().toUTC());
    EXPECT_EQ(trash[0].guide, QStringLiteral("Press the blue button"));

    EXPECT_TRUE(ok(runTask(service().restoreFromTrash("a1"))));
    EXPECT_EQ(stored("a1"), account);
    EXPECT_EQ(ok(runTask(service().getLoginGuide("a1"))), QStringLiteral("Press the blue button"));
    EXPECT_TRUE(ok(runTask(service().readTrash())).isEmpty());
    // An id that is not in the trash gives false and not an error, unlike the conflict in the next
    // test.
    EXPECT_FALSE(ok(runTask(service().restoreFromTrash("a1")))) << "nothing left to restore";
}

TEST_F(KeptRows, RestoringOverAnEntryOfTheSameIdIsRefusedAndKeepsBoth) {
    save(full("a1"), true);
    ok(runTask(service().deleteAccount("a1")));
    // Takes the id again while the first entry is still in the trash, with another password so
    // that the two can be told apart.
    save(full("a1", "another"), true);
    const auto end = runTask(service().restoreFromTrash("a1"));
    ASSERT_FALSE(end.ok());
    // The refusal comes as an error with a message. Afterwards the trash row is still there and
    // the live entry still has its own password, so neither was overwritten.
    EXPECT_TRUE(messageOf(end.error).contains("already has an entry"));
    EXPECT_EQ(count("SELECT COUNT(*) FROM trash"), 1);
    EXPECT_EQ(stored("a1")->password(), QStringLiteral("another"));
}

TEST_F(KeptRows, EntriesOlderThanThirtyDaysGoAtUnlockAndDeletingForGoodTakesTheHistory) {
    save(full("old"), true);
    // Replaces the first password, so there is a history row whose removal can be checked later.
    save(full("old", "second"), false); // one history row
    save(full("young"), true);
    ok(runTask(service().deleteAccount("old")));
    clock.set(clock.now().addDays(5));
    ok(runTask(service().deleteAccount("young")));

    // Thirty days after the first deletion, but not after the second.
    clock.set(kBase.addDays(10).addDays(MySQLService::kTrashDays).addSecs(1));
    // A second service is needed because the old entries are removed during unlock, and the
    // fixture's service was unlocked before they were deleted.
    std::unique_ptr<MySQLService> again = desktop(vault->password());
    const QList<MySQLService::TrashedAccount> left = ok(runTask(again->readTrash()));
    ASSERT_EQ(left.size(), 1);
    EXPECT_EQ(left[0].account.id(), QStringLiteral("young"));
    // History rows are found by account id, so they must go together with the trashed entry they
    // belong to.
    EXPECT_EQ(count("SELECT COUNT(*) FROM entry_history WHERE account_id = 'old'"), 0);

    EXPECT_TRUE(ok(runTask(again->purgeFromTrash("young"))));
    // Returns the number of entries removed, which is 0 here because the purge took the last one.
    EXPECT_EQ(ok(runTask(again->emptyTrash())), 0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM trash"), 0);
}

TEST_F(KeptRows, HistoryKeepsReplacedValuesNewestFirstAndSurvivesAPasswordChange) {
    save(full("a1", "one"), true);
    for (const char* next : {"two", "three"}) {
        // Moves the time on before each save, so the replaced values get different times and their
        // order is defined.
        clock.set(clock.now().addSecs(60));
        save(full("a1", QString::fromLatin1(next)), false);
    }
    // A save that changes nothing else keeps no history.
    save(full("a1", "three"), false);
    // A new 2FA key through the editor's merge is kept too.
    const Account opened = *stored("a1");
    Account edited = opened;
    {
        AccountFields f = opened.fields();
        f.totpSecret = "GEZDGNBVGY3TQOJQ";
        edited = Account(f);
    }
    clock.set(clock.now().addSecs(60));
    ASSERT_TRUE(ok(runTask(service().saveMerged(edited, opened, clock))).has_value());

    const auto values = [&](MySQLService& s) {
        QStringList list;
        for (const MySQLService::ReplacedSecret& h : ok(runTask(s.readHistory("a1"))))
            list << h.field + "=" + h.value;
        return list;
    };
    // Newest first holds within a field: the password two was replaced after one. The 2FA key was
    // replaced last of the three but follows both passwords, so the list is grouped by field.
    const QStringList expected{"password=two", "password=one", "totpSecret=JBFHX9CSUMMI2IFV"};
    EXPECT_EQ(values(service()), expected);

    auto changed = runTask(service().changePassword(vault->password(), "a new master pw"));
    ASSERT_TRUE(changed.ok() && std::move(changed).get().has_value());
    // Unlocks with the new password from scratch, which shows that the history can be read with
    // what the vault now stores and not merely with keys the first service still holds.
    std::unique_ptr<MySQLService> fresh = desktop("a new master pw");
    EXPECT_EQ(values(*fresh), expected) << "the history is re-keyed with the vault";
}

TEST_F(KeptRows, HistoryKeepsTheNewestTen) {
    save(full("a1", "v0"), true);
    // With a depth of 10 this saves v1 to v13, replacing v0 to v12. That is 13 values, three more
    // than are kept, so v12 is the newest in the history, v3 the oldest, and v13 is the current
    // password.
    for (int i = 1; i <= MySQLService::kHistoryDepth + 3; ++i) {
        clock.set(clock.now().addSecs(1));
        save(full("a1", QStringLiteral("v%1").arg(i)), false);
    }
    const QList<MySQLService::ReplacedSecret> history = ok(runTask(service().readHistory("a1")));
    ASSERT_EQ(history.size(), MySQLService::kHistoryDepth);
    EXPECT_EQ(history.first().value, QStringLiteral("v%1").arg(MySQLService::kHistoryDepth + 2));
    EXPECT_EQ(history.last().value, QStringLiteral("v3"));
}

TEST_F(KeptRows, TrashIsReKeyedWithTheVault) {
    save(full("a1"), true);
    ok(runTask(service().saveLoginGuide("a1", "guide text")));
    ok(runTask(service().deleteAccount("a1")));
    // Changes the password while the entry is in the trash, so the re-keying has to cover the
    // trash table and the guide kept there, not just the live accounts.
    auto changed = runTask(service().changePassword(vault->password(), "a new master pw"));
    ASSERT_TRUE(changed.ok() && std::move(changed).get().has_value());
    const QList<MySQLService::TrashedAccount> trash = ok(runTask(service().readTrash()));
    ASSERT_EQ(trash.size(), 1);
    // Checked apart from the equality below, so a row that can no longer be opened is told from
    // one that opened with different contents.
    EXPECT_FALSE(trash[0].account.isUnreadable());
    EXPECT_EQ(trash[0].account, full("a1"));
    EXPECT_EQ(trash[0].guide, QStringLiteral("guide text"));
}

TEST_F(KeptRows, FailedRestoreLeavesTheVaultAsItWas) {
    save(full("keep"), true);
    // Adds two entries, moves the existing one to the trash and writes a history row, so the
    // failure has several kinds of change to undo.
    MySQLService::RestoreWrite write;
    write.accounts = {full("new1"), full("new2")};
    write.toTrash = {"keep"};
    // A history row for an entry, with a field name longer than its column: the server refuses
    // it after everything else was written.
    write.history = {MySQLService::ReplacedSecret{
        .accountId = "new1", .field = QString(40, 'x'), .value = "v", .replacedAt = kBase}};
    const auto end = runTask(service().restoreBackup(write));
    EXPECT_FALSE(end.ok());
    // Without a rollback there would be two accounts, new1 and new2, and one trash row. One
    // account and an empty trash show that both the additions and the move were undone.
    EXPECT_EQ(count("SELECT COUNT(*) FROM accounts"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM trash"), 0);
    EXPECT_TRUE(stored("keep").has_value());
}
