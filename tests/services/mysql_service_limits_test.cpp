// Vaults on servers with common settings: a database whose default character set cannot hold
// every text, and a packet limit smaller than what a password change or the plaintext
// migration writes at once.
#include "models/errors.h"
#include "services/mysql_service.h"
#include "support/fake_server_config_store.h"
#include "support/private_server.h"
#include "support/run_task.h"
#include "support/test_database.h"

#include <gtest/gtest.h>

using namespace quillbox;
using namespace quillbox::test;

namespace {

const QString kPassword = QStringLiteral("correct horse battery");

// Limits the waits for a host and for a session to a few seconds; timings not set here keep their
// defaults.
Timings shortTimings() {
    Timings t;
    t.hostStaggerMs = 100;
    t.hostAttemptMs = 3000;
    t.sessionConnectMs = 5000;
    return t;
}

// One installation of the program with its own settings and connection. It is connected after
// construction but neither unlocked nor given a schema; the tests do that themselves, because
// those steps are what they examine.
struct Desktop {
    explicit Desktop(const ServerConfig& config)
        : settings(std::make_unique<MemoryServerConfigStore>(config)),
          service(settings, shortTimings()) {
        runTask(settings.load()).get();
        runTask(service.connect(5000)).get();
    }
    // Must stand before the service, which is constructed from it: members are built in the order
    // of declaration and destroyed in reverse.
    ServerSettings settings;
    MySQLService service;
};

} // namespace

TEST(VaultLimitsTest, ALatin1DatabaseKeepsAccentsCjkAndEmojiExactly) {
    QUILLBOX_REQUIRE_SERVER();
    TestDatabase database;
    // Comes before CREATE TABLE, because a database's default set applies only to tables made
    // afterwards; the templates table below names no set and so takes latin1.
    database.exec(QStringLiteral("ALTER DATABASE `%1` CHARACTER SET latin1 COLLATE "
                                 "latin1_swedish_ci")
                      .arg(database.name()));
    // A table an older version made in the database's own set.
    database.exec("CREATE TABLE templates (id VARCHAR(64) NOT NULL, user_id INT NOT NULL, data "
                  "TEXT NOT NULL, updated_at TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP, "
                  "PRIMARY KEY (user_id, id))");
    const TestServer& s = TestServer::get();
    Desktop desktop(
        ServerConfig({s.host}, s.plainPort, database.name(), s.user, s.password, false));
    MySQLService& service = desktop.service;
    // The check has two tasks here: adding the tables that are missing and converting the one that
    // already exists. The user can be created only after that.
    runTask(service.ensureSchema()).get();
    ASSERT_TRUE(runTask(service.createUser(kPassword)).get());
    ASSERT_TRUE(runTask(service.unlock(kPassword)).get());

    // The accents would fit into latin1, but the cup and the Japanese characters would not, and
    // the emoji in the user name takes four bytes in UTF-8, which only utf8mb4 can hold. Neither
    // field is sealed, so the column's own set decides whether the text survives.
    const QString name = QStringLiteral("Café ☕ 日本");
    const QString user = QStringLiteral("zoë 🙂 ümlaut");
    ASSERT_TRUE(
        runTask(service.saveAccount(Account({.id = "c1", .name = name, .username = user}), true))
            .ok());
    // This goes into the table that was made in latin1, so it fails or comes back changed if the
    // conversion passed that table over.
    ASSERT_TRUE(
        runTask(service.saveTemplate("t_00000001", QStringLiteral("{\"n\":\"日本 ☕\"}"))).ok());
    const std::optional<Account> read = runTask(service.getAccount("c1")).get();
    ASSERT_TRUE(read);
    EXPECT_EQ(read->name(), name);
    EXPECT_EQ(read->username(), user);
    EXPECT_EQ(runTask(service.getTemplates()).get().value("t_00000001"),
              QStringLiteral("{\"n\":\"日本 ☕\"}"));
    // Every text column of the vault is utf8mb4 now, the older table's too.
    EXPECT_EQ(database
                  .exec("SELECT COUNT(*) FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = "
                        "DATABASE() AND CHARACTER_SET_NAME IS NOT NULL AND CHARACTER_SET_NAME "
                        "<> 'utf8mb4'")
                  .value(0, 0)
                  .toInt(),
              0);
}

// 2 MB of notes left in plaintext by an older version, on a server that takes 1 MB per packet:
// the unlock's migration and then a password change each write more than one packet's worth.
TEST(VaultLimitsTest, AVaultLargerThanThePacketLimitMigratesAndChangesItsPassword) {
    QUILLBOX_REQUIRE_SERVER();
    // The packet limit belongs to the whole server, so this test starts one of its own and leaves
    // the shared one alone.
    PrivateServer server(QStringLiteral("127.0.0.1"), 0, {"--max-allowed-packet=1M"});
    ASSERT_TRUE(server.start()) << server.problem().toStdString();
    server.exec("CREATE DATABASE vault");
    // The tables of an older vault: accounts lacks the later columns, such as icon and doorCode.
    // The test does not call ensureSchema, so the service has to cope with them as they are.
    server.exec("CREATE TABLE users (id INT AUTO_INCREMENT PRIMARY KEY, username VARCHAR(255) "
                "UNIQUE NOT NULL, password_hash TEXT NOT NULL, salt TEXT NOT NULL, created_at "
                "TIMESTAMP NOT NULL)",
                {}, "vault");
    server.exec("CREATE TABLE accounts (id VARCHAR(255) PRIMARY KEY, name VARCHAR(255) NOT NULL, "
                "username VARCHAR(255), email VARCHAR(255), password TEXT, totpSecret TEXT, issuer "
                "VARCHAR(255), website VARCHAR(255), notes TEXT, totpDigits INT DEFAULT 6, "
                "totpPeriod INT DEFAULT 30, createdAt TIMESTAMP NOT NULL, updatedAt TIMESTAMP NOT "
                "NULL, category VARCHAR(255), isFavorite BOOLEAN DEFAULT FALSE, user_id INT)",
                {}, "vault");
    EncryptionService crypto;
    const QByteArray salt = EncryptionService::randomBytes(16);
    const QString verifier = runTask(crypto.loginHash(kPassword, salt)).get();
    // Stands in for createUser, which would need the current schema. The hash is taken over the 16
    // raw bytes of the salt, while the column holds them as base64 text. As the first row of a new
    // table the user gets id 1, which the accounts below refer to.
    server.exec("INSERT INTO users (username, password_hash, salt, created_at) VALUES ('admin', "
                "?, ?, UTC_TIMESTAMP())",
                {verifier, QString::fromLatin1(salt.toBase64())}, "vault");
    // 200 notes of 10000 characters make 2,000,000 bytes, nearly twice the limit of 1,048,576,
    // while each single INSERT stays far below it.
    const int entries = 200;
    // The letter depends on the number, so neighbouring entries differ: 0 gives "a", 1 gives "b"
    // and 27 gives "b" again.
    const auto notesOf = [](int i) { return QString(10000, QChar(u'a' + i % 26)); };
    for (int i = 0; i < entries; ++i)
        server.exec("INSERT INTO accounts (id, name, password, notes, createdAt, updatedAt, "
                    "user_id) VALUES (?, ?, ?, ?, UTC_TIMESTAMP(), UTC_TIMESTAMP(), 1)",
                    {QStringLiteral("e%1").arg(i), QStringLiteral("Entry %1").arg(i),
                     QStringLiteral("pw%1").arg(i), notesOf(i)},
                    "vault");

    const TestServer& s = TestServer::get();
    Desktop desktop(
        ServerConfig({server.address()}, server.port(), "vault", s.user, s.password, false));
    MySQLService& service = desktop.service;
    auto unlocked = runTask(service.unlock(kPassword));
    // Two things are checked: that the task ended without an error and that the password was
    // accepted. The value may be read only in the first case, so the order of the operands
    // matters.
    ASSERT_TRUE(unlocked.ok() && *unlocked.value) << messageOf(unlocked.error).toStdString();
    EXPECT_EQ(
        server.exec("SELECT COUNT(*) FROM accounts WHERE notes NOT LIKE 'QB_EV1:%'", {}, "vault")
            .value(0, 0)
            .toInt(),
        0);

    const QString next = QStringLiteral("a new and longer password");
    auto changed = runTask(service.changePassword(kPassword, next));
    ASSERT_TRUE(changed.ok() && *changed.value) << messageOf(changed.error).toStdString();
    // A second installation that shares nothing with the first but the server, so the new password
    // and the entries are proved from what is stored and not from a key still in memory.
    Desktop again(
        ServerConfig({server.address()}, server.port(), "vault", s.user, s.password, false));
    auto reopened = runTask(again.service.unlock(next));
    ASSERT_TRUE(reopened.ok() && *reopened.value) << messageOf(reopened.error).toStdString();
    const QList<Account> all = runTask(again.service.getAllAccounts()).get();
    ASSERT_EQ(all.size(), entries);
    for (const Account& a : all) {
        // Works the number out from the id, so the order of the list does not matter: "e27" gives
        // 27, whose notes are all "b" and whose password is "pw27".
        const int i = a.id().mid(1).toInt();
        EXPECT_EQ(a.notes(), notesOf(i)) << a.id().toStdString();
        EXPECT_EQ(a.password(), QStringLiteral("pw%1").arg(i));
    }
}
