/*
 * Checks how a vault's policy document is kept in the vault_policy table: the revision check on
 * saving, the sealing of the text, and what a read gives when the row is absent, unreadable or the
 * vault is locked. The tests save and read through one or two Desktop objects, then use raw SQL on
 * the same database to inspect or alter the row. A save passes the revision it was based on, or
 * std::nullopt when it expects no row, and returns the new one for the next save. The clocks are
 * fixed, so revisions can be compared exactly.
 */
#include "services/mysql_service.h"
#include "support/run_task.h"
#include "support/test_database.h"
#include "support/unlocked_service.h"

#include <gtest/gtest.h>

using namespace quillbox;
using namespace quillbox::test;

namespace quillbox {
// GoogleTest finds PrintTo through the namespace of the printed type, so these overloads stay in
// quillbox and not in the anonymous namespace below. Without them a failed EXPECT_EQ would not
// show the toString() text.
void PrintTo(const OpenPolicy& policy, std::ostream* os) {
    *os << policy.toString().toStdString();
}
void PrintTo(const StoredPolicy& stored, std::ostream* os) {
    *os << stored.toString().toStdString();
}
} // namespace quillbox

namespace {

// Whole seconds in UTC, so the same instant can be compared both with a revision in epoch seconds
// and with the updated_at column.
const QDateTime kNow = QDateTime(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC);

// One desktop on the test vault: its own unlocked database service on a fixed clock.
struct Desktop {
    explicit Desktop(const TestDatabase& database) : db(database), service(db.service()) {
        service.setClock(clock);
    }

    StoredPolicy read() { return runTask(service.getPolicy()).get(); }
    // Hands back the TaskEnd unopened, unlike read(), because several tests expect the save to
    // fail and look at its error.
    TaskEnd<qint64> save(const OpenPolicy& policy, std::optional<qint64> rev) {
        return runTask(service.savePolicy(policy, rev));
    }

    // The order of these members matters: service is a reference taken from db, so db must be
    // built first, and clock is destroyed last, after the service that was given it.
    FixedClock clock{kNow};
    UnlockedDatabase db;
    MySQLService& service;
};

// A save that succeeds has a null error and gives false here, so a missing conflict fails the
// expectation.
bool isConflict(const std::exception_ptr& error) {
    return error && errorTypeName(error) == QStringLiteral("PolicyConflictException");
}

// The two policies differ in both rule and folder, so a read that equals one cannot be mistaken
// for the other.
const OpenPolicy kWork(OpenRule::week, {{"Work", FolderRule(OpenRule::always, {"a", "b"})}});
const OpenPolicy kHome(OpenRule::each, {{"Home", FolderRule(OpenRule::month)}});

} // namespace

TEST(PolicyStorageTest, FirstSaveInsertsAndLaterSavesFollowTheRevision) {
    QUILLBOX_REQUIRE_SERVER();
    TestDatabase database;
    Desktop desktop(database);

    EXPECT_EQ(desktop.read(), StoredPolicy());

    const TaskEnd<qint64> first = desktop.save(kWork, std::nullopt);
    ASSERT_TRUE(first.ok()) << messageOf(first.error).toStdString();
    EXPECT_EQ(first.get(), kNow.toSecsSinceEpoch());
    EXPECT_EQ(desktop.read(), StoredPolicy(PolicyState::ok, kWork, first.get()));

    // Within the same second the revision still grows.
    const TaskEnd<qint64> second = desktop.save(kHome, first.get());
    ASSERT_TRUE(second.ok()) << messageOf(second.error).toStdString();
    // The clock has not moved, so the time alone would give the same number again: the first save
    // returns 1772366400 and this one 1772366401.
    EXPECT_EQ(second.get(), first.get() + 1);
    EXPECT_EQ(desktop.read(), StoredPolicy(PolicyState::ok, kHome, second.get()));

    // After the second save rev is one ahead of the clock while updated_at still holds the clock's
    // time, so neither column can be derived from the other.
    const db::Result row =
        database.exec(QStringLiteral("SELECT rev, updated_at FROM vault_policy"));
    ASSERT_EQ(row.rows.size(), 1);
    EXPECT_EQ(row.value(0, 0).toLongLong(), second.get());
    EXPECT_EQ(row.value(0, 1).toDateTime(), kNow);
}

TEST(PolicyStorageTest, OnlyOneOfTwoWritersFromTheSameRevisionWins) {
    QUILLBOX_REQUIRE_SERVER();
    TestDatabase database;
    Desktop one(database);
    Desktop two(database);

    // Two first saves: the primary key lets one insert win.
    ASSERT_TRUE(one.save(kWork, std::nullopt).ok());
    const TaskEnd<qint64> lateInsert = two.save(kHome, std::nullopt);
    EXPECT_TRUE(isConflict(lateInsert.error)) << messageOf(lateInsert.error).toStdString();
    EXPECT_EQ(messageOf(lateInsert.error), "The agent rules were changed elsewhere meanwhile.");

    // Two saves from the same revision: the second finds the row moved on.
    const StoredPolicy read = two.read();
    ASSERT_EQ(read.policy(), kWork);
    // The second desktop's clock now runs five seconds ahead, yet its save must still be refused:
    // what counts is the revision it read, not how late its own time is.
    two.clock.advanceMs(5000);
    ASSERT_TRUE(one.save(kHome, read.rev()).ok());
    const TaskEnd<qint64> lateUpdate = two.save(OpenPolicy::strictest(), read.rev());
    EXPECT_TRUE(isConflict(lateUpdate.error)) << messageOf(lateUpdate.error).toStdString();
    // The refused save must leave the winner's policy in place.
    EXPECT_EQ(two.read().policy(), kHome);

    // A row deleted meanwhile is no row to update either.
    const StoredPolicy current = two.read();
    database.exec(QStringLiteral("DELETE FROM vault_policy"));
    EXPECT_TRUE(isConflict(two.save(kWork, current.rev()).error));
    // A save that names a revision must not fall back to an insert, so the table is still empty
    // after the conflict.
    EXPECT_EQ(two.read(), StoredPolicy());
}

TEST(PolicyStorageTest, MissingTableReadsAbsentAndTheFirstSaveCreatesIt) {
    QUILLBOX_REQUIRE_SERVER();
    TestDatabase database;
    Desktop desktop(database);
    database.exec(QStringLiteral("DROP TABLE vault_policy"));

    // A missing table reads the same as an empty one, so the caller goes on to a first save with
    // std::nullopt.
    EXPECT_EQ(desktop.read(), StoredPolicy());
    const TaskEnd<qint64> saved = desktop.save(kWork, std::nullopt);
    ASSERT_TRUE(saved.ok()) << messageOf(saved.error).toStdString();
    EXPECT_EQ(desktop.read(), StoredPolicy(PolicyState::ok, kWork, saved.get()));
}

TEST(PolicyStorageTest, UnreadableRowsReadAsStrictestAndCanBeReplaced) {
    QUILLBOX_REQUIRE_SERVER();
    TestDatabase database;
    Desktop desktop(database);
    const int userId = *desktop.service.userId();
    const EncryptionService crypto;
    const SecretKey otherKey = SecretKey::fromBytes(EncryptionService::randomBytes(32));
    const qint64 rev = 1'700'000'000;

    // Apart from the last, each token starts from kWork and breaks one condition, so each case
    // tests one check. In the revision case the document carries 1699999999 while its row says
    // 1700000000.
    struct Case {
        const char* what;
        QString token;
    } cases[] = {
        {"sealed with another vault key", crypto.sealPolicy(kWork.encode(rev, userId), otherKey)},
        {"not sealed", kWork.encode(rev, userId)},
        {"sealed under the vault key itself",
         *crypto.encryptValue(kWork.encode(rev, userId), desktop.service.vaultKey())},
        {"another user's document",
         crypto.sealPolicy(kWork.encode(rev, userId + 1), desktop.service.vaultKey())},
        {"an older document under a newer revision",
         crypto.sealPolicy(kWork.encode(rev - 1, userId), desktop.service.vaultKey())},
        {"not a policy document",
         crypto.sealPolicy(QStringLiteral("{\"v\":1}"), desktop.service.vaultKey())},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Removes the row of the case before, so each insert meets an empty table.
        database.exec(QStringLiteral("DELETE FROM vault_policy"));
        database.exec(QStringLiteral("INSERT INTO vault_policy (user_id, rev, policy, updated_at) "
                                     "VALUES (?, ?, ?, ?)"),
                      {userId, rev, c.token, kNow});
        // The content falls back to the strictest policy, but the row's own revision is still
        // reported, since a later save needs it.
        EXPECT_EQ(desktop.read(),
                  StoredPolicy(PolicyState::unreadable, OpenPolicy::strictest(), rev));
    }

    // The kept revision lets a save replace the row.
    const TaskEnd<qint64> saved = desktop.save(kHome, rev);
    // The last case's row is still in the table, so this save replaces it from rev and is not a
    // first insert.
    ASSERT_TRUE(saved.ok()) << messageOf(saved.error).toStdString();
    EXPECT_EQ(desktop.read(), StoredPolicy(PolicyState::ok, kHome, saved.get()));
}

TEST(PolicyStorageTest, TheRowOpensWithThePolicyKeyAndNoOtherKey) {
    QUILLBOX_REQUIRE_SERVER();
    TestDatabase database;
    Desktop desktop(database);
    const TaskEnd<qint64> saved = desktop.save(kWork, std::nullopt);
    ASSERT_TRUE(saved.ok()) << messageOf(saved.error).toStdString();

    const QString token =
        database.exec(QStringLiteral("SELECT policy FROM vault_policy")).value(0, 0).toString();
    ASSERT_TRUE(token.startsWith(QStringLiteral("QB_EV1:")));
    // The prefix "QB_EV1:" is seven characters long, and the base64 text starts right after it.
    const QByteArray blob = QByteArray::fromBase64(token.mid(7).toLatin1());
    const SecretKey& vaultKey = desktop.service.vaultKey();

    // HMAC-SHA256 under the vault key of the label, computed here by hand.
    const SecretKey policyKey = SecretKey::fromBytes(
        EncryptionService::hmacSha256(vaultKey.bytes(), QByteArrayView("quillbox/policy/v1")));
    const EncryptionService crypto;
    // Rebuilding the expected text from the returned revision and the user id shows that both are
    // sealed inside the document, which is what lets a read notice a mismatch with the row.
    EXPECT_EQ(QString::fromUtf8(crypto.decryptWithKey(blob, policyKey)),
              kWork.encode(saved.get(), *desktop.service.userId()));
    // The vault key is only the input for deriving the policy key and must not open the row
    // itself.
    EXPECT_THROW(crypto.decryptWithKey(blob, vaultKey), AuthenticationError);
    // The label differs in its last character only, which is enough to give an unrelated key.
    const SecretKey otherPolicyKey = SecretKey::fromBytes(
        EncryptionService::hmacSha256(vaultKey.bytes(), QByteArrayView("quillbox/policy/v2")));
    EXPECT_THROW(crypto.decryptWithKey(blob, otherPolicyKey), AuthenticationError);
}

TEST(PolicyStorageTest, ALockedVaultNeitherReadsNorWrites) {
    QUILLBOX_REQUIRE_SERVER();
    TestDatabase database;
    Desktop desktop(database);
    // Connected again: the vault user and key are forgotten.
    runTask(desktop.service.connect()).get();
    // Both tasks run while the list is being built, before the first message is compared.
    for (const std::exception_ptr& error :
         {runTask(desktop.service.getPolicy()).error, desktop.save(kWork, std::nullopt).error}) {
        EXPECT_EQ(messageOf(error), kVaultLocked);
    }
    // Counted with raw SQL because the locked service refuses to read; it shows that the save
    // failed before writing anything.
    EXPECT_TRUE(database.exec(QStringLiteral("SELECT COUNT(*) FROM vault_policy"))
                    .value(0, 0)
                    .toLongLong() == 0);
}
