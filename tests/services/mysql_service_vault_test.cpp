/*
 * Checks what MySQLService does to a stored vault when it is created, unlocked, re-keyed, emptied
 * or used with an outdated key. The usual path is ensureSchema, createUser and unlock, in that
 * order, and it ends with the vault key; older or damaged vaults are set up by SQL instead.
 * Results are mostly read past the service, with direct queries and an EncryptionService that is
 * given the key explicitly. Where an operation must be refused, a text snapshot of the main tables
 * is taken before it and compared afterwards.
 */
#include "models/errors.h"
#include "services/mysql_service.h"
#include "support/fake_server_config_store.h"
#include "support/run_task.h"
#include "support/test_database.h"

#include <gtest/gtest.h>

using namespace quillbox;
using namespace quillbox::test;

namespace {

const QString kPassword = QStringLiteral("correct horse battery");
const QString kNewPassword = QStringLiteral("tr0ub4dor & 3");

// The fixture has a single host, so the stagger has no second attempt to delay. One attempt may
// take 2000 ms, which fits into the 3000 ms that SetUp gives to connect.
Timings shortTimings() {
    Timings t;
    t.hostStaggerMs = 100;
    t.hostAttemptMs = 2000;
    t.sessionConnectMs = 3000;
    return t;
}

// Keeps SQL NULL apart from the empty string, a difference that the migration and the password
// change must preserve. Bytes are decoded as UTF-8, so a cell gives the same text whether it
// arrives as bytes or as a string.
std::optional<QString> text(const QVariant& v) {
    if (v.isNull())
        return std::nullopt;
    return v.typeId() == QMetaType::QByteArray ? QString::fromUtf8(v.toByteArray()) : v.toString();
}

// A connected service on a fresh database of the test's own.
class VaultTest : public testing::Test {
protected:
    // Connects but creates no tables, so a test can first lay down those of an older version. The
    // settings are loaded before the service is built on them.
    void SetUp() override {
        if (!TestServer::get().available)
            GTEST_SKIP() << "no test server";
        const TestServer& s = TestServer::get();
        settings = std::make_unique<ServerSettings>(std::make_unique<MemoryServerConfigStore>(
            ServerConfig({s.host}, s.plainPort, database.name(), s.user, s.password, false)));
        runTask(settings->load()).get();
        service = std::make_unique<MySQLService>(*settings, shortTimings());
        runTask(service->connect(3000)).get();
    }

    // A current vault: schema, the user and its key.
    SecretKey makeVault() {
        // The order is fixed: createUser needs the users table, and unlock needs the user's row.
        // createUser gives true when it has added the row and false when there was one already.
        runTask(service->ensureSchema()).get();
        EXPECT_TRUE(runTask(service->createUser(kPassword)).get());
        auto key = runTask(service->unlock(kPassword));
        EXPECT_TRUE(key.ok() && *key.value) << messageOf(key.error).toStdString();
        // The result is wrapped twice: value holds what unlock returned, which is itself an
        // optional, and the second star reaches the key.
        return std::move(**key.value);
    }

    // Tells the two ways of not getting a key apart. A wrong password is a normal end with an
    // empty optional and is passed on quietly; an error also gives nullopt but is recorded as a
    // test failure.
    std::optional<SecretKey> unlockWith(const QString& password) {
        auto end = runTask(service->unlock(password));
        EXPECT_TRUE(end.ok()) << messageOf(end.error).toStdString();
        return end.ok() ? std::move(*end.value) : std::nullopt;
    }

    // Every row of the vault's tables, as text, to compare states.
    QStringList everything() const {
        QStringList lines;
        // Two snapshots are compared line by line, so each query sorts by its first column; SQL
        // promises no order otherwise. templates, entry_history and agent_activity are not in the
        // list, so equal snapshots say nothing about them.
        for (const char* table : {"users", "accounts", "login_guides", "vault_policy"}) {
            // The vault's write counter counts attempts too: not part of what is kept.
            const db::Result r = database.exec(
                QLatin1String(table) == QLatin1String("users")
                    ? QStringLiteral("SELECT id, username, password_hash, salt, created_at, "
                                     "vault_crypto_salt, rekeying_until FROM users ORDER BY 1")
                    : QStringLiteral("SELECT * FROM %1 ORDER BY 1").arg(table));
            // One line per row, led by the table's name. NULL is written as <null>, so a cell that
            // changes between NULL and empty shows up as a difference.
            for (const auto& row : r.rows) {
                QStringList cells;
                for (const QVariant& v : row)
                    cells << text(v).value_or(QStringLiteral("<null>"));
                lines << QString::fromLatin1(table) + ": " + cells.join(" | ");
            }
        }
        return lines;
    }

    // Returns the first cell of the first row. No row and a NULL cell both give nullopt, so a
    // check for nullopt means NULL only where the row is known to exist.
    std::optional<QString> cell(const QString& sql, const QList<QVariant>& params = {}) const {
        const db::Result r = database.exec(sql, params);
        return r.isEmpty() ? std::nullopt : text(r.value(0, 0));
    }

    // Declared first and so destroyed last, after the service that is connected to it.
    TestDatabase database;
    std::unique_ptr<ServerSettings> settings;
    std::unique_ptr<MySQLService> service;
    // Apart from the service, so tests can seal rows and open results with a key of their choice,
    // including one the service does not hold.
    EncryptionService crypto;
};

} // namespace

TEST_F(VaultTest, VaultOfAnOlderVersionGainsItsSaltAndLosesItsPlaintext) {
    // The tables as an older version made them: no vault salt, no later accounts columns.
    database.exec("CREATE TABLE users (id INT AUTO_INCREMENT PRIMARY KEY, username VARCHAR(255) "
                  "UNIQUE NOT NULL, password_hash TEXT NOT NULL, salt TEXT NOT NULL, created_at "
                  "TIMESTAMP NOT NULL)");
    database.exec("CREATE TABLE accounts (id VARCHAR(255) PRIMARY KEY, name VARCHAR(255) NOT NULL, "
                  "password TEXT, totpSecret TEXT, notes TEXT, createdAt TIMESTAMP NOT NULL, "
                  "updatedAt TIMESTAMP NOT NULL, isFavorite BOOLEAN DEFAULT FALSE, user_id INT)");
    // Builds the login data by hand: 16 random bytes as salt, the hash of kPassword over them, and
    // the salt stored as Base64. Unlock must accept this row although the service did not write
    // it.
    const QByteArray salt = EncryptionService::randomBytes(16);
    const QString verifier = runTask(crypto.loginHash(kPassword, salt)).get();
    database.exec("INSERT INTO users (username, password_hash, salt, created_at) VALUES "
                  "('admin', ?, ?, UTC_TIMESTAMP())",
                  {verifier, QString::fromLatin1(salt.toBase64())});
    const QString insert =
        "INSERT INTO accounts (id, name, password, totpSecret, notes, createdAt, "
        "updatedAt, user_id) VALUES (?, 'n', ?, ?, ?, UTC_TIMESTAMP(), "
        "UTC_TIMESTAMP(), ?)";
    // The rows cover different cases. a1 has text in the three secret columns, some of it outside
    // ASCII. a2 starts with the sealed prefix in lower case: a LIKE under a case-insensitive
    // collation would take it for sealed and leave it in plaintext. a3 holds nothing but NULL
    // there, and b1 belongs to user 2.
    database.exec(insert, {"a1", "hunter2", "JBFHX9CSUMMI2IFV", "nötes ✓", 1});
    database.exec(insert, {"a2", "qb_ev1:looks encrypted", QVariant(), "", 1});
    database.exec(insert, {"a3", QVariant(), QVariant(), QVariant(), 1});
    database.exec(insert, {"b1", "someone else's", QVariant(), QVariant(), 2});

    const QString itemMetaColumns =
        "SELECT COUNT(*) FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = DATABASE() AND "
        "TABLE_NAME = 'accounts' AND COLUMN_NAME = 'itemMeta'";
    // The wrong password is tried while the vault still has its old shape. After a successful
    // unlock there would be neither plaintext nor a missing column left to show that nothing was
    // touched.
    EXPECT_FALSE(unlockWith("not the password").has_value());
    EXPECT_EQ(cell("SELECT password FROM accounts WHERE id = 'a1'"), "hunter2");
    // A wrong password changes no table.
    EXPECT_EQ(cell(itemMetaColumns), "0");

    std::optional<SecretKey> key = unlockWith(kPassword);
    ASSERT_TRUE(key);
    const std::optional<QString> vaultSalt = cell("SELECT vault_crypto_salt FROM users");
    ASSERT_TRUE(vaultSalt);
    EXPECT_EQ(QByteArray::fromBase64(vaultSalt->toLatin1()).size(), 16);
    // The key is the vault salt's, not the login salt's.
    EXPECT_TRUE(runTask(crypto.deriveKey(kPassword, QByteArray::fromBase64(vaultSalt->toLatin1())))
                    .value->sameAs(*key));
    // The schema is current: the later columns exist.
    EXPECT_EQ(cell(itemMetaColumns), "1");

    // plain is the value before the unlock. Text must now be stored sealed and open to the same
    // text, while NULL and the empty string must be stored as they were.
    const struct {
        const char* id;
        const char* column;
        std::optional<QString> plain;
    } expected[] = {
        {"a1", "password", "hunter2"},      {"a1", "totpSecret", "JBFHX9CSUMMI2IFV"},
        {"a1", "notes", "nötes ✓"},         {"a2", "password", "qb_ev1:looks encrypted"},
        {"a2", "totpSecret", std::nullopt}, {"a2", "notes", ""},
        {"a3", "password", std::nullopt},
    };
    for (const auto& e : expected) {
        const std::optional<QString> stored =
            cell(QStringLiteral("SELECT %1 FROM accounts WHERE id = ?").arg(e.column), {e.id});
        const std::string where = std::string(e.id) + "." + e.column;
        if (e.plain && !e.plain->isEmpty()) {
            // startsWith respects case, so a2's own text, which begins with qb_ev1:, does not pass
            // for a sealed value.
            ASSERT_TRUE(stored && stored->startsWith("QB_EV1:")) << where;
            EXPECT_EQ(crypto.decryptValue(stored, *key), e.plain) << where;
        } else {
            EXPECT_EQ(stored, e.plain) << where; // none and empty stay as they are
        }
    }
    // Unlock has the key of user 1, so the row of user 2 must be left alone; sealed under this
    // key, it could not be opened with its owner's.
    EXPECT_EQ(cell("SELECT password FROM accounts WHERE id = 'b1'"), "someone else's");

    // The next unlock finds nothing to migrate and derives the same key.
    const QStringList before = everything();
    std::optional<SecretKey> again = unlockWith(kPassword);
    ASSERT_TRUE(again);
    EXPECT_TRUE(again->sameAs(*key));
    EXPECT_EQ(everything(), before);
}

TEST_F(VaultTest, VaultWhoseKeySaltEqualsItsLoginSaltIsRefusedAndLeftAlone) {
    makeVault();
    // A plaintext value an honest unlock would encrypt, to show that nothing is written.
    database.exec("INSERT INTO accounts (id, name, password, createdAt, updatedAt, user_id) "
                  "VALUES ('p1', 'n', 'hunter2', UTC_TIMESTAMP(), UTC_TIMESTAMP(), 1)");
    // The login salt and hash stay untouched, so kPassword is still right and the refusal has to
    // come from comparing the two salts.
    database.exec("UPDATE users SET vault_crypto_salt = salt");
    const QStringList before = everything();

    auto end = runTask(service->unlock(kPassword));
    ASSERT_FALSE(end.ok());
    try {
        // Only FormatError is caught. An error of another type leaves the test body, and
        // GoogleTest reports it as a failure.
        std::rethrow_exception(end.error);
    } catch (const FormatError& e) {
        EXPECT_TRUE(e.message().contains("key salt equals its login salt"))
            << e.message().toStdString();
    }
    EXPECT_EQ(everything(), before);
}

// A lost key salt with sealed rows present must not start a new key: every sealed value would
// stay unreadable under it. Each kind of sealed row alone is enough to refuse.
TEST_F(VaultTest, MissingKeySaltWithSealedRowsIsRefusedAndNoSaltIsWritten) {
    const struct {
        const char* what;
        const char* insert;
    } cases[] = {
        {"an entry", "INSERT INTO accounts (id, name, password, createdAt, updatedAt, user_id) "
                     "VALUES ('s1', 'n', ?, UTC_TIMESTAMP(), UTC_TIMESTAMP(), 1)"},
        {"a kept password", "INSERT INTO entry_history (user_id, account_id, field, value) VALUES "
                            "(1, 's1', 'password', ?)"},
        {"an agent record", "INSERT INTO agent_activity (user_id, record) VALUES (1, ?)"},
    };
    // The vault is made once for the three rounds. Its key stays in this variable after the salt
    // is cleared, so sealed is a genuine value of this vault.
    const SecretKey key = makeVault();
    const QString sealed = *EncryptionService().encryptValue(QStringLiteral("hunter2"), key);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Empties the three tables, so the row of this round is the one sealed value that can
        // cause the refusal. Without this, the entry of round one would also explain the refusals
        // of rounds two and three.
        database.exec("DELETE FROM accounts");
        database.exec("DELETE FROM entry_history");
        database.exec("DELETE FROM agent_activity");
        database.exec(QLatin1String(c.insert), {sealed});
        database.exec("UPDATE users SET vault_crypto_salt = NULL");
        const QStringList before = everything();
        // The service is still unlocked from makeVault, yet this has to fail: the salt must be
        // read from the table again and not taken from what the service already holds.
        auto end = runTask(service->unlock(kPassword));
        ASSERT_FALSE(end.ok()) << "a new key was started";
        EXPECT_TRUE(messageOf(end.error).contains("key salt is missing"))
            << messageOf(end.error).toStdString();
        EXPECT_EQ(everything(), before);
        EXPECT_FALSE(cell("SELECT vault_crypto_salt FROM users")) << "no new salt";
    }
}

TEST_F(VaultTest, CreatingTheUserTwiceKeepsTheFirstRow) {
    runTask(service->ensureSchema()).get();
    EXPECT_TRUE(runTask(service->createUser(kPassword)).get());
    const QStringList before = everything();
    // Uses another password on purpose. Had the second call replaced the row, the stored hash
    // would belong to kNewPassword and the check below would fail.
    EXPECT_FALSE(runTask(service->createUser(kNewPassword)).get());
    EXPECT_EQ(everything(), before);
    const auto verifier = runTask(service->getLoginVerifier()).get();
    ASSERT_TRUE(verifier);
    // Hashes kPassword again with the stored salt, decoded from Base64. A match shows that the row
    // still belongs to the first password.
    EXPECT_EQ(
        runTask(crypto.loginHash(kPassword, QByteArray::fromBase64(verifier->salt.toLatin1())))
            .get(),
        verifier->hash);
}

namespace {

// A vault with something in every encrypted column, guides and a sealed policy.
struct Filled {
    QString policyDocument = QStringLiteral("{\"kind\":\"quillbox/policy/v1\",\"limit\":\"1h\"}");
    // ordered_json keeps keys in the order they were added, question before answer, so dump()
    // gives a text that can be compared exactly after the password change.
    nlohmann::ordered_json questions = {{{"question", "Pet?"}, {"answer", "Rex"}}};
};

} // namespace

TEST_F(VaultTest, PasswordChangeRekeysEverySecretAndKeepsTheVaultSalt) {
    const SecretKey oldKey = makeVault();
    // A fixed key that has nothing to do with the vault's. A value sealed with it stands for one
    // that the current key cannot open.
    const SecretKey stranger = SecretKey::fromBytes(QByteArray(32, '\x07'));
    const Filled f;
    const auto seal = [&](const QString& v) { return *crypto.encryptValue(v, oldKey); };
    const QString insert =
        "INSERT INTO accounts (id, name, password, totpSecret, notes, securityQuestions, "
        "recoveryCodes, doorCode, createdAt, updatedAt, user_id) VALUES (?, 'n', ?, ?, ?, ?, ?, "
        "?, UTC_TIMESTAMP(), UTC_TIMESTAMP(), ?)";
    const int userId = *service->userId();
    // a1 fills the six secret columns: five are sealed under oldKey and notes is plaintext, so one
    // row shows both a change of key and a first sealing. The recovery codes are a list of one and
    // doorCode is an empty object; they must open again as ["c1"] and {}.
    database.exec(insert, {"a1", seal("pw1"), seal("TOTPKEY"), "left in plaintext",
                           *crypto.encryptJson(f.questions, oldKey),
                           *crypto.encryptJson(nlohmann::ordered_json::array({"c1"}), oldKey),
                           *crypto.encryptJson(nlohmann::ordered_json::object(), oldKey), userId});
    // a2 has nothing to seal: the password is empty, securityQuestions is the plain text [], and
    // the other four are NULL.
    database.exec(insert, {"a2", "", QVariant(), QVariant(), "[]", QVariant(), QVariant(), userId});
    // A row written back for one sealed value keeps its other values as they were.
    database.exec(insert,
                  {"a3", seal("pw3"), QVariant(), "", "[]", QVariant(), "{\"plain\":1}", userId});
    const QString guideInsert = "INSERT INTO login_guides (account_id, user_id, guide, previous, "
                                "updated_at) VALUES (?, ?, ?, ?, UTC_TIMESTAMP())";
    // Guides are treated more loosely than entries. The guide of a2 is sealed under a foreign key
    // and is emptied by the change, whereas a password or note that does not open makes
    // changePassword refuse, as a later test shows.
    database.exec(guideInsert, {"a1", userId, seal("step one"), seal("older")});
    database.exec(guideInsert,
                  {"a2", userId, *crypto.encryptValue(QStringLiteral("x"), stranger), "plain"});
    // The check for 5 further down shows that sealing the policy anew does not count as a new
    // revision of it.
    database.exec("INSERT INTO vault_policy (user_id, rev, policy, updated_at) VALUES (?, 5, ?, "
                  "UTC_TIMESTAMP())",
                  {userId, crypto.sealPolicy(f.policyDocument, oldKey)});
    const auto saltsBefore = database.exec("SELECT salt, vault_crypto_salt FROM users");

    auto changed = runTask(service->changePassword(kPassword, kNewPassword));
    ASSERT_TRUE(changed.ok()) << messageOf(changed.error).toStdString();
    ASSERT_TRUE(*changed.value);
    // Refers into changed, which lives until the end of the test. The service must hold the same
    // key at once, without another unlock.
    const SecretKey& newKey = **changed.value;
    EXPECT_FALSE(newKey.sameAs(oldKey));
    EXPECT_TRUE(service->vaultKey().sameAs(newKey));

    // Opens with newKey alone, so a value left under oldKey cannot pass for a re-keyed one.
    const auto open = [&](const char* sql) {
        return crypto.decryptValue(cell(QString::fromLatin1(sql)), newKey);
    };
    EXPECT_EQ(open("SELECT password FROM accounts WHERE id = 'a1'"), "pw1");
    EXPECT_EQ(open("SELECT totpSecret FROM accounts WHERE id = 'a1'"), "TOTPKEY");
    // The prefix QB_EV1: has seven characters. The raw cell is looked at here because this column
    // of a1 held plaintext before, and the opened text alone would not show that it is sealed now.
    EXPECT_EQ(cell("SELECT notes FROM accounts WHERE id = 'a1'")->left(7), "QB_EV1:");
    EXPECT_EQ(open("SELECT notes FROM accounts WHERE id = 'a1'"), "left in plaintext");
    EXPECT_EQ(open("SELECT securityQuestions FROM accounts WHERE id = 'a1'"),
              QString::fromStdString(f.questions.dump()));
    EXPECT_EQ(open("SELECT recoveryCodes FROM accounts WHERE id = 'a1'"), "[\"c1\"]");
    EXPECT_EQ(open("SELECT doorCode FROM accounts WHERE id = 'a1'"), "{}");
    EXPECT_EQ(cell("SELECT password FROM accounts WHERE id = 'a2'"), "");
    EXPECT_EQ(cell("SELECT securityQuestions FROM accounts WHERE id = 'a2'"), "[]");
    EXPECT_EQ(open("SELECT password FROM accounts WHERE id = 'a3'"), "pw3");
    // The password of a3 was read just above, so the row exists and nullopt means that the column
    // is still NULL.
    EXPECT_EQ(cell("SELECT totpSecret FROM accounts WHERE id = 'a3'"), std::nullopt);
    EXPECT_EQ(cell("SELECT notes FROM accounts WHERE id = 'a3'"), "");
    EXPECT_EQ(cell("SELECT securityQuestions FROM accounts WHERE id = 'a3'"), "[]");
    EXPECT_EQ(cell("SELECT recoveryCodes FROM accounts WHERE id = 'a3'"), std::nullopt);
    // Plain JSON in doorCode stays plain, unlike the plaintext note of a1, which the change seals.
    EXPECT_EQ(cell("SELECT doorCode FROM accounts WHERE id = 'a3'"), "{\"plain\":1}");
    EXPECT_EQ(open("SELECT guide FROM login_guides WHERE account_id = 'a1'"), "step one");
    EXPECT_EQ(open("SELECT previous FROM login_guides WHERE account_id = 'a1'"), "older");
    // A guide that does not open becomes empty; one still in plaintext is sealed now.
    EXPECT_EQ(cell("SELECT guide FROM login_guides WHERE account_id = 'a2'"), "");
    EXPECT_EQ(cell("SELECT previous FROM login_guides WHERE account_id = 'a2'")->left(7),
              "QB_EV1:");
    EXPECT_EQ(open("SELECT previous FROM login_guides WHERE account_id = 'a2'"), "plain");
    EXPECT_EQ(crypto.openPolicy(*cell("SELECT policy FROM vault_policy"), newKey),
              f.policyDocument);
    EXPECT_EQ(cell("SELECT rev FROM vault_policy"), "5");

    const auto saltsAfter = database.exec("SELECT salt, vault_crypto_salt FROM users");
    // Column 0 is the login salt, which must be new, and column 1 the key salt, which must stay.
    // newKey still differs from oldKey, because the password that goes into it has changed.
    EXPECT_NE(saltsAfter.value(0, 0), saltsBefore.value(0, 0));
    EXPECT_EQ(saltsAfter.value(0, 1), saltsBefore.value(0, 1));

    EXPECT_TRUE(runTask(service->verifyPassword(kNewPassword)).get());
    EXPECT_FALSE(runTask(service->verifyPassword(kPassword)).get());
    EXPECT_FALSE(unlockWith(kPassword).has_value());
    // This key is derived afresh from the password and the stored salt. That it equals newKey
    // shows that the tables and the key returned by changePassword belong together.
    std::optional<SecretKey> reopened = unlockWith(kNewPassword);
    ASSERT_TRUE(reopened);
    EXPECT_TRUE(reopened->sameAs(newKey));
}

TEST_F(VaultTest, FailedOrRefusedPasswordChangeLeavesEverythingAsItWas) {
    const SecretKey key = makeVault();
    const int userId = *service->userId();
    database.exec("INSERT INTO accounts (id, name, password, notes, createdAt, updatedAt, user_id) "
                  "VALUES ('a1', 'n', ?, 'plain note', UTC_TIMESTAMP(), UTC_TIMESTAMP(), ?)",
                  {*crypto.encryptValue(QStringLiteral("pw"), key), userId});
    database.exec("INSERT INTO login_guides (account_id, user_id, guide, updated_at) VALUES "
                  "('a1', ?, ?, UTC_TIMESTAMP())",
                  {userId, *crypto.encryptValue(QStringLiteral("guide"), key)});
    database.exec("INSERT INTO vault_policy (user_id, rev, policy, updated_at) VALUES (?, 1, ?, "
                  "UTC_TIMESTAMP())",
                  {userId, crypto.sealPolicy(QStringLiteral("{}"), key)});
    const QStringList before = everything();

    // A wrong current password writes nothing.
    auto refused = runTask(service->changePassword(QStringLiteral("wrong password"), kNewPassword));
    // A wrong current password is not an error: the task ends normally with an empty optional. The
    // injected failure further down ends in an error instead.
    ASSERT_TRUE(refused.ok()) << messageOf(refused.error).toStdString();
    EXPECT_FALSE(refused.value->has_value());
    EXPECT_EQ(everything(), before);

    // A statement failing halfway through the transaction (after the accounts and guides were
    // re-keyed, before the user row) takes every change back.
    database.exec("CREATE TRIGGER refuse_policy BEFORE UPDATE ON vault_policy FOR EACH ROW "
                  "SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'injected failure'");
    auto failed = runTask(service->changePassword(kPassword, kNewPassword));
    // A SIGNAL with SQLSTATE 45000 reaches the client as MySQL error 1644, the number that is
    // looked for in the message.
    EXPECT_FALSE(failed.ok());
    // The owner reads the plain text; the server's own words are in the log only.
    EXPECT_TRUE(messageOf(failed.error).contains("error 1644"))
        << messageOf(failed.error).toStdString();
    EXPECT_EQ(everything(), before);
    // The key in memory must stay the old one along with the rows. A service that had already
    // moved to the new key could not open what the rollback left in place.
    EXPECT_TRUE(service->vaultKey().sameAs(key));
    database.exec("DROP TRIGGER refuse_policy");
    std::optional<SecretKey> reopened = unlockWith(kPassword);
    ASSERT_TRUE(reopened);
    EXPECT_TRUE(reopened->sameAs(key));
}

TEST_F(VaultTest, PasswordChangeNamesEntriesThatDoNotOpenAndTheyStayListedAndDeletable) {
    const SecretKey key = makeVault();
    const SecretKey stranger = SecretKey::fromBytes(QByteArray(32, '\x07'));
    const int userId = *service->userId();
    const QString insert = "INSERT INTO accounts (id, name, password, notes, createdAt, updatedAt, "
                           "user_id) VALUES (?, ?, ?, ?, UTC_TIMESTAMP(), UTC_TIMESTAMP(), ?)";
    // a1 opens with the vault's key. a2 has a password and a3 a note sealed under the foreign key,
    // so the two bad entries fail in different columns.
    database.exec(insert, {"a1", "Mail", *crypto.encryptValue(QStringLiteral("pw"), key),
                           QVariant(), userId});
    database.exec(insert, {"a2", "Bank", *crypto.encryptValue(QStringLiteral("pw"), stranger),
                           QVariant(), userId});
    database.exec(insert, {"a3", "Shop", QVariant(),
                           *crypto.encryptValue(QStringLiteral("note"), stranger), userId});
    const QStringList before = everything();

    auto refused = runTask(service->changePassword(kPassword, kNewPassword));
    ASSERT_FALSE(refused.ok());
    try {
        std::rethrow_exception(refused.error);
    } catch (const UnreadableEntriesError& e) {
        // Both entries are named, so the check does not stop at the first value that fails to
        // open. a1 is not listed.
        EXPECT_EQ(e.names(), (QStringList{"Bank", "Shop"}));
        EXPECT_TRUE(e.message().contains("Bank, Shop")) << e.message().toStdString();
        EXPECT_FALSE(e.message().contains("authenticate")) << e.message().toStdString();
    } catch (...) {
        ADD_FAILURE() << messageOf(refused.error).toStdString();
    }
    EXPECT_EQ(everything(), before);
    EXPECT_TRUE(service->vaultKey().sameAs(key));

    // Listed as unreadable (plain fields only), refused for saving, deletable.
    const QList<Account> listed = runTask(service->getAllAccounts()).get();
    ASSERT_EQ(listed.size(), 3);
    for (const Account& a : listed)
        EXPECT_EQ(a.isUnreadable(), a.id() != "a1") << a.id().toStdString();
    const Account bank = *runTask(service->getAccount("a2")).get();
    EXPECT_TRUE(bank.isUnreadable());
    EXPECT_EQ(bank.name(), QString("Bank"));
    EXPECT_FALSE(bank.password());
    // The loaded entry has no password, so writing it back could replace the sealed value with
    // nothing. The save is refused instead.
    EXPECT_FALSE(runTask(service->saveAccount(bank)).ok());
    runTask(service->deleteAccount("a2")).get();
    runTask(service->deleteAccount("a3")).get();
    // The same call that was refused above now succeeds, as the two entries that did not open are
    // gone.
    ASSERT_TRUE(runTask(service->changePassword(kPassword, kNewPassword)).get());
}

// Backup codes saved under another key are kept by every save, and so block a password change;
// clearing them on purpose lets the change go through, and the rest of the entry stays.
TEST_F(VaultTest, AListFieldThatDoesNotOpenCanBeClearedOnPurposeAndThenThePasswordChanges) {
    const SecretKey key = makeVault();
    const SecretKey stranger = SecretKey::fromBytes(QByteArray(32, '\x07'));
    runTask(service->saveAccount(Account({.id = "c1", .name = "Mail", .password = "pw"}), true))
        .get();
    // Planted by SQL, because the service would seal the codes with its own key.
    database.exec("UPDATE accounts SET recoveryCodes = ? WHERE id = 'c1'",
                  {*crypto.encryptValue(QStringLiteral("[\"11111\"]"), stranger)});
    EXPECT_FALSE(runTask(service->changePassword(kPassword, kNewPassword)).ok());
    // An ordinary save leaves the field as it is.
    runTask(service->saveAccount(Account({.id = "c1", .name = "Mail 2", .password = "pw"}))).get();
    // A second refusal shows that the save neither dropped the codes nor sealed them anew,
    // although the saved Account carries none.
    EXPECT_FALSE(runTask(service->changePassword(kPassword, kNewPassword)).ok());

    // Returns the names of the fields it cleared. The second call finds nothing left to clear and
    // returns an empty list, so repeating it is no error.
    EXPECT_EQ(runTask(service->clearUnreadableFields("c1")).get(), QStringList{"recoveryCodes"});
    EXPECT_EQ(runTask(service->clearUnreadableFields("c1")).get(), QStringList{});
    ASSERT_TRUE(runTask(service->changePassword(kPassword, kNewPassword)).get());
    const std::optional<Account> kept = runTask(service->getAccount("c1")).get();
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->name(), QString("Mail 2"));
    EXPECT_EQ(kept->password(), QString("pw"));
}

TEST_F(VaultTest, WritesWithAKeyFromBeforeAPasswordChangeElsewhereWriteNothing) {
    makeVault();
    // The handler has to run once for each operation that meets the outdated key: four writes, two
    // polls and one password change, which makes 7 at the end.
    int staleNoticed = 0;
    service->setStaleKeyHandler([&] { ++staleNoticed; });
    // Another desktop changes the master password.
    MySQLService other(*settings, shortTimings());
    runTask(other.connect(3000)).get();
    // The second service needs an unlock of its own first, since changePassword on a locked vault
    // fails with "Vault is locked".
    ASSERT_TRUE(runTask(other.unlock(kPassword)).get());
    ASSERT_TRUE(runTask(other.changePassword(kPassword, kNewPassword)).get());
    const QStringList before = everything();

    const Account entry({.id = "x1", .name = "New", .password = "secret"});
    const auto refusedWith = [&](TaskEnd<void> end) {
        EXPECT_FALSE(end.ok());
        EXPECT_EQ(messageOf(end.error),
                  "The master password was changed on another device. Unlock again.");
    };
    refusedWith(runTask(service->saveAccount(entry, true)));
    // x1 was never stored, as the save before this was refused. The outdated key must still be
    // what is reported here and for the guide, not a missing entry.
    refusedWith(runTask(service->setFavorite("x1", true)));
    refusedWith(runTask(service->saveTemplate("t_00000001", "{}")));
    refusedWith(runTask(service->saveLoginGuide("x1", "guide")));
    EXPECT_EQ(everything(), before);
    EXPECT_EQ(staleNoticed, 4);
    // Both change polls notice it too.
    EXPECT_FALSE(runTask(service->getChangeMark()).ok());
    EXPECT_EQ(staleNoticed, 5);
    EXPECT_FALSE(runTask(service->getQuickMark()).ok());
    EXPECT_EQ(staleNoticed, 6);
    // A password change from this desktop now is refused the same way, not as a wrong password.
    auto change = runTask(service->changePassword(kPassword, QStringLiteral("third password")));
    // kPassword no longer fits the stored hash, so a plain password check would end normally with
    // an empty optional. Getting an error shows that the outdated key is noticed before that
    // answer is given.
    EXPECT_FALSE(change.ok());
    EXPECT_EQ(staleNoticed, 7);
    EXPECT_EQ(everything(), before);
}

TEST_F(VaultTest, DeleteAllDataToleratesMissingTablesAndKeepsTheConnection) {
    makeVault();
    // Two tables are removed so that deleteAllData meets missing ones and still has to empty the
    // others.
    database.exec("DROP TABLE templates");
    database.exec("DROP TABLE vault_policy");
    database.exec("INSERT INTO accounts (id, name, createdAt, updatedAt, user_id) VALUES ('a1', "
                  "'n', UTC_TIMESTAMP(), UTC_TIMESTAMP(), 1)");
    ASSERT_TRUE(service->isUnlocked());
    auto end = runTask(service->deleteAllData());
    ASSERT_TRUE(end.ok()) << messageOf(end.error).toStdString();
    EXPECT_EQ(cell("SELECT COUNT(*) FROM users"), "0");
    EXPECT_EQ(cell("SELECT COUNT(*) FROM accounts"), "0");
    // The key and the user id go together with the data, while the connection stays open. Asking
    // for the key now throws StateError instead of returning an empty one.
    EXPECT_FALSE(service->isUnlocked());
    EXPECT_EQ(service->userId(), std::nullopt);
    EXPECT_THROW(service->vaultKey(), StateError);
    EXPECT_TRUE(service->isConnected());

    // Without a connection it only warns.
    runTask(service->close()).get();
    EXPECT_TRUE(runTask(service->deleteAllData()).ok());
}

TEST_F(VaultTest, OperationsNeedAConnectionAndTheUser) {
    // Creates the tables but no user, so the service is connected with nothing unlocked. The three
    // operations below return different types, but their error members can be checked in one loop.
    runTask(service->ensureSchema()).get();
    // Connected but not unlocked.
    for (auto end : {runTask(service->verifyPassword(kPassword)).error,
                     runTask(service->changePassword(kPassword, kNewPassword)).error,
                     runTask(service->policyRow()).error})
        EXPECT_EQ(messageOf(end), "Vault is locked");
    runTask(service->close()).get();
    // unlock and createUser work without an unlocked vault, so the closed connection is what stops
    // them, and the message says so.
    EXPECT_EQ(messageOf(runTask(service->unlock(kPassword)).error),
              "Not connected to the database");
    EXPECT_EQ(messageOf(runTask(service->createUser(kPassword)).error),
              "Not connected to the database");
}
