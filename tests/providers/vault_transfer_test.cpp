#include "models/errors.h"
#include "providers/vault_import_target.h"
#include "providers/vault_provider.h"
#include "services/csv_table.h"
#include "services/import_view_model.h"
#include "services/vault_files.h"
#include "support/fake_vault_files.h"
#include "support/run_task.h"
#include "support/test_database.h"
#include "support/unlocked_service.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace quillbox;
using namespace quillbox::test;

namespace {

QString fixture(const char* name) {
    return readUtf8File(QStringLiteral(QUILLBOX_TEST_DATA_DIR "/import/") + name);
}

class VaultTransferTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!TestServer::get().available)
            GTEST_SKIP() << "no test MariaDB (run through ctest)";
        db = std::make_unique<UnlockedDatabase>(database);
        vault = std::make_unique<VaultProvider>(db->service(), clock);
        runTask(vault->loadAccounts()).get();
    }

    MySQLService& service() { return db->service(); }
    QList<Account> storedEntries() {
        QList<Account> entries;
        for (const std::shared_ptr<Account>& entry :
             runTask(service().readAllAccounts()).get().accounts)
            entries.append(*entry);
        return entries;
    }
    qint64 rowCount() {
        return database.exec("SELECT COUNT(*) FROM accounts").value(0, 0).toLongLong();
    }

    TestDatabase database;
    FixedClock clock{QDateTime(QDate(2025, 6, 1), QTime(12, 0), Qt::UTC)};
    std::unique_ptr<UnlockedDatabase> db;
    std::unique_ptr<VaultProvider> vault;
};

TEST_F(VaultTransferTest, EachSourceIsStoredAsNewEntriesWithTheirOwnIds) {
    QSignalSpy changed(vault.get(), &VaultProvider::changed);
    EXPECT_EQ(runTask(vault->importFromChromeCsv(fixture("chrome.csv"))).get().added, 5);
    EXPECT_EQ(runTask(vault->importFromBitwardenCsv(fixture("bitwarden.csv"))).get().added, 4);
    EXPECT_EQ(runTask(vault->importFromAegisJson(fixture("aegis.json"))).get().added, 3);
    // Importing the same file again adds its entries again: nothing is merged.
    EXPECT_EQ(runTask(vault->importFromAegisJson(fixture("aegis.json"))).get().added, 3);
    EXPECT_EQ(runTask(vault->importFromAegisJson(fixture("aegis_encrypted.json"))).get().added, 0);
    EXPECT_EQ(changed.count(), 5);

    static const QRegularExpression uuid4(
        "^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
    const QList<Account> stored = storedEntries();
    ASSERT_EQ(stored.size(), 15);
    QSet<QString> ids;
    for (const Account& a : stored) {
        EXPECT_TRUE(uuid4.match(a.id()).hasMatch()) << a.id().toStdString();
        ids.insert(a.id());
    }
    EXPECT_EQ(ids.size(), 15);
    EXPECT_EQ(vault->allAccounts().size(), 15);

    const auto named = [&](const QString& name) {
        for (const Account& a : stored)
            if (a.name() == name)
                return a;
        ADD_FAILURE() << "no entry " << name.toStdString();
        return Account({});
    };
    const Account bank = named("Bank, Inc.");
    EXPECT_EQ(bank.password(), QString("p,w\"4"));
    EXPECT_EQ(bank.username(), QString("eve \"the\" user"));
    const Account mail = named("Mail");
    EXPECT_EQ(mail.notes(), QString("Line one, with a comma\nand \"quoted\" words"));
    EXPECT_EQ(mail.category(), QString("Work"));
    EXPECT_EQ(mail.issuer(), QString("mail.example.com"));
    const Account codes = named("Imported 2FA");
    EXPECT_EQ(codes.totpSecret(), QString("GEZDGNBVGY3TQOJQ"));
    EXPECT_EQ(codes.totpDigits(), 8);
    EXPECT_EQ(codes.totpPeriod(), 60);
}

TEST_F(VaultTransferTest, ImportStoppedByAFailingSaveReportsWhatWasAdded) {
    // The server refuses the fourth entry: three entries are stored, then the save fails.
    database.exec("CREATE TRIGGER refuse_four BEFORE INSERT ON accounts FOR EACH ROW BEGIN IF "
                  "NEW.name = 'Four' THEN SIGNAL SQLSTATE '45000' SET MESSAGE_TEXT = 'refused'; "
                  "END IF; END");
    const QString text = "name,url,username,password\n"
                         "One,https://one.example,a,p1\n"
                         "Two,https://two.example,b,p2\n"
                         "Three,https://three.example,c,p3\n"
                         "Four,https://four.example,d,p4\n"
                         "Five,https://five.example,e,p5\n";
    runTask(vault->addAccount({.name = "Already here"})).get();
    FakeVaultFiles files;
    files.openAnswer = text;
    ImportViewModel model(std::make_unique<VaultImportTarget>(*vault), files);
    ASSERT_TRUE(runTask(model.start(ImportSource::chrome)).ok());

    EXPECT_EQ(model.outcome(), ImportOutcome::partial);
    EXPECT_EQ(model.resultTitle(), "3 added");
    EXPECT_TRUE(model.resultMessage().startsWith("Then the import stopped: The server refused"))
        << model.resultMessage().toStdString();
    EXPECT_EQ(vault->allAccounts().size(), 4);
    EXPECT_EQ(rowCount(), 4);
}

TEST_F(VaultTransferTest, ImportAfterTheVaultWentAwayIsRefused) {
    VaultImportTarget target(*vault);
    vault.reset();
    EXPECT_EQ(
        messageOf(runTask(target.importFrom(ImportSource::chrome, "name,password\nA,p\n")).error),
        kVaultLocked);
    EXPECT_EQ(rowCount(), 0);
}

TEST_F(VaultTransferTest, EmptyVaultExportsHeaderOnlyCsvAndJsonWithEmptyAccounts) {
    EXPECT_EQ(vault->exportToCsv(),
              "name,username,email,password,website,totp_secret,issuer,notes,category\r\n");
    const std::optional<Json> json = decodeJson(runTask(vault->exportToJson()).get().text);
    ASSERT_TRUE(json);
    std::vector<std::string> keys;
    for (const auto& [key, value] : json->items())
        keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"version", "exportedAt", "accounts"}));
    EXPECT_EQ((*json)["accounts"], Json::array());
}

TEST_F(VaultTransferTest, CsvExportWritesTheHeldEntriesInListOrder) {
    runTask(vault->addAccount({.category = "Work", .name = "Zeta", .password = "z, \"pw\""})).get();
    runTask(vault->addAccount(
                {.category = "Home",
                 .name = "Gate",
                 .notes = "door notes stay out",
                 .doorCode = DoorCode::tryParse(Json::parse(R"({"door":"Front","codes":[]})"))}))
        .get();
    runTask(vault->addAccount({.name = "Alpha", .username = "al"})).get();
    EXPECT_EQ(vault->exportToCsv(),
              "name,username,email,password,website,totp_secret,issuer,notes,category\r\n"
              "Zeta,,,\"z, \"\"pw\"\"\",,,,,Work\r\n"
              "Gate,,,,,,,,Home\r\n"
              "Alpha,al,,,,,,,\r\n");
}

TEST_F(VaultTransferTest, JsonExportReadsTheEntriesFreshWithTheTemplateRows) {
    runTask(vault->addAccount({.name = "Held", .password = "pw"})).get();
    // A second desktop adds an entry this vault has not seen yet, and template rows exist.
    UnlockedDatabase other(database);
    runTask(other.service().saveAccount(Account({.id = "elsewhere", .name = "Elsewhere"}), true))
        .get();
    runTask(other.service().saveTemplate("login", R"({"key":"login","name":"Sign-in"})")).get();
    runTask(other.service().saveTemplate("t_0badf00d", "{not json")).get();
    runTask(vault->reloadTemplates()).get();
    ASSERT_EQ(vault->allAccounts().size(), 1);

    const std::optional<Json> json = decodeJson(runTask(vault->exportToJson()).get().text);
    ASSERT_TRUE(json);
    EXPECT_EQ((*json)["templates"]["login"], Json::parse(R"({"key":"login","name":"Sign-in"})"));
    EXPECT_EQ((*json)["templates"]["t_0badf00d"], "{not json");
    Json expected = Json::array();
    for (const Account& a : storedEntries())
        expected.push_back(a.toJson());
    EXPECT_EQ((*json)["accounts"], expected);
    EXPECT_EQ((*json)["accounts"].size(), 2u);
}

TEST_F(VaultTransferTest, JsonExportRaisesWhenTheEntriesCannotBeRead) {
    runTask(vault->addAccount({.name = "Held", .password = "pw"})).get();
    database.exec("DROP TABLE accounts");
    const auto end = runTask(vault->exportToJson());
    ASSERT_FALSE(end.ok()); // never an empty backup that looks complete
    EXPECT_EQ(errorTypeName(end.error), "DbError");
}

TEST_F(VaultTransferTest, JsonBackupNamesEntriesThatDoNotOpenUnlessAskedToLeaveThemOut) {
    runTask(vault->addAccount({.name = "Readable", .password = "pw"})).get();
    const EncryptionService crypto;
    const SecretKey stranger = SecretKey::fromBytes(QByteArray(32, '\x07'));
    database.exec("INSERT INTO accounts (id, name, password, createdAt, updatedAt, user_id) "
                  "SELECT 'x', 'Locked elsewhere', ?, createdAt, updatedAt, user_id FROM accounts",
                  {*crypto.encryptValue(QStringLiteral("pw"), stranger)});

    const auto refused = runTask(vault->exportToJson());
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(errorTypeName(refused.error), "UnreadableEntriesError");
    EXPECT_TRUE(messageOf(refused.error).contains("Locked elsewhere"))
        << messageOf(refused.error).toStdString();

    const VaultProvider::JsonBackup backup = runTask(vault->exportToJson(true)).get();
    EXPECT_EQ(backup.leftOut, 1);
    const std::optional<Json> json = decodeJson(backup.text);
    ASSERT_TRUE(json);
    ASSERT_EQ((*json)["accounts"].size(), 1u);
    EXPECT_EQ((*json)["accounts"][0]["name"], "Readable");
}

} // namespace
