/*
 * Checks that entries survive the way into the vault and out again: import files of several
 * formats, the CSV export and the JSON backup. Each test runs against a real MariaDB test server
 * through a VaultProvider, and most then compare the provider's held list, the stored rows and the
 * export text with one another. The distinction matters because the CSV export is made from the
 * held list, while the JSON export reads the entries anew. Async calls go through runTask:
 * `.get()` gives the value where success is expected, while tests of a refusal keep the result and
 * look at its error.
 */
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

// The members depend on one another in the order they are declared: the service is opened on
// `database`, and the provider uses that service. Destruction runs in reverse, so the provider
// goes first and the database last. Keep that order when adding members.
class VaultTransferTest : public ::testing::Test {
protected:
    // The skip leaves SetUp at once and the test body does not run, so `db` and `vault` stay null
    // only in tests that never use them. The final load gives the provider its held list before a
    // test starts changing it.
    void SetUp() override {
        if (!TestServer::get().available)
            GTEST_SKIP() << "no test MariaDB (run through ctest)";
        db = std::make_unique<UnlockedDatabase>(database);
        vault = std::make_unique<VaultProvider>(db->service(), clock);
        runTask(vault->loadAccounts()).get();
    }

    MySQLService& service() { return db->service(); }
    // Reads through the service and not through the provider's held list, so a test can tell what
    // was really stored from what the provider believes it holds.
    QList<Account> storedEntries() {
        QList<Account> entries;
        for (const std::shared_ptr<Account>& entry :
             runTask(service().readAllAccounts()).get().accounts)
            entries.append(*entry);
        return entries;
    }
    // Counts rows without opening any of them, so an entry that could not be decrypted would still
    // be counted. That makes it the right check for "nothing was saved".
    qint64 rowCount() {
        return database.exec("SELECT COUNT(*) FROM accounts").value(0, 0).toLongLong();
    }

    TestDatabase database;
    FixedClock clock{QDateTime(QDate(2025, 6, 1), QTime(12, 0), Qt::UTC)};
    std::unique_ptr<UnlockedDatabase> db;
    std::unique_ptr<VaultProvider> vault;
};

// Eleven columns, so an exported row without quoted commas has ten of them. Rows end in CRLF, the
// header too, which lets the tests append their expected rows directly to this string.
const QString kCsvHeader = "folder,favorite,type,name,notes,fields,reprompt,login_uri,"
                           "login_username,login_password,login_totp\r\n";

ImportFile fixtureFile(const char* name) {
    return ImportFile::atPath(QStringLiteral(QUILLBOX_TEST_DATA_DIR "/import/") + name);
}

// The counts in the table add up to 28 entries, and `total` carries that sum to the checks on the
// stored rows below. Adding a fixture only needs a new row here, as the other expectations are
// derived from the table.
TEST_F(VaultTransferTest, EverySourceIsStoredOnceAndASecondImportChangesNothing) {
    const struct {
        ImportSource source;
        const char* file;
        qsizetype entries;
    } files[] = {
        {ImportSource::chrome, "chrome.csv", 5},
        {ImportSource::firefox, "firefox.csv", 2},
        {ImportSource::bitwarden, "bitwarden.csv", 6},
        {ImportSource::bitwardenJson, "bitwarden.json", 4},
        {ImportSource::onePassword, "1password.csv", 3},
        {ImportSource::keepassxc, "keepassxc.csv", 4},
        {ImportSource::aegis, "aegis.json", 4},
    };
    QSignalSpy changed(vault.get(), &VaultProvider::changed);
    qsizetype total = 0;
    for (const auto& f : files) {
        SCOPED_TRACE(f.file);
        // The reading's progress comes back from its worker, then the saving's.
        QList<ImportProgress> progress;
        // The report must count the entries of this file alone, although the vault already holds
        // those of the files before it. No entry may therefore be taken for a duplicate of one
        // from another source, such as the two "Mail" entries in "Work".
        EXPECT_EQ(runTask(vault->importFile(f.source, fixtureFile(f.file),
                                            [&](ImportProgress p) { progress.append(p); }))
                      .get()
                      .added,
                  f.entries);
        // Guards the first() and last() calls below, and asks for at least one report from each
        // stage. The saving must end at exactly the number of entries, so a progress bar driven by
        // it reaches its end.
        ASSERT_GE(progress.size(), 2);
        EXPECT_EQ(progress.first().stage, ImportProgress::Stage::reading);
        EXPECT_EQ(progress.first().done, progress.first().total);
        EXPECT_EQ(progress.last().stage, ImportProgress::Stage::saving);
        EXPECT_EQ(progress.last().done, f.entries);
        EXPECT_EQ(progress.last().total, f.entries);
        total += f.entries;
    }
    // The same files again: every entry is already in the vault, and each is named.
    for (const auto& f : files) {
        SCOPED_TRACE(f.file);
        const ImportReport again = runTask(vault->importFile(f.source, fixtureFile(f.file))).get();
        EXPECT_EQ(again.added, 0);
        // Only notes of the duplicate kind are counted, so a file may also give notes about other
        // things without upsetting the comparison.
        EXPECT_EQ(std::count_if(
                      again.notes.cbegin(), again.notes.cend(),
                      [](const ImportNote& n) { return n.kind == ImportNote::Kind::duplicate; }),
                  f.entries);
    }
    EXPECT_EQ(runTask(vault->importFile(ImportSource::aegis, fixtureFile("aegis_encrypted.json")))
                  .get()
                  .added,
              0);
    // Seven files imported twice and the encrypted one make 2 * 7 + 1 = 15 signals. Imports that
    // add nothing are part of that number, so listeners must not take the signal as proof of a new
    // entry.
    EXPECT_EQ(changed.count(), 2 * std::size(files) + 1);

    // The third group has to start with 4, the version, and the fourth with 8, 9, a or b, the
    // variant. The pattern is anchored and in lower case, so a braced or upper-case id fails.
    static const QRegularExpression uuid4(
        "^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
    const QList<Account> stored = storedEntries();
    ASSERT_EQ(stored.size(), total);
    // A set drops repeated ids, so its size equals `total` only if no two entries, even from
    // different files, share one.
    QSet<QString> ids;
    for (const Account& a : stored) {
        EXPECT_TRUE(uuid4.match(a.id()).hasMatch()) << a.id().toStdString();
        ids.insert(a.id());
    }
    EXPECT_EQ(ids.size(), total);
    EXPECT_EQ(vault->allAccounts().size(), total);

    // What the database gives back holds what the files had.
    const auto named = [&](const QString& name, const std::optional<QString>& folder) {
        for (const Account& a : stored)
            if (a.name() == name && a.category() == folder)
                return a;
        ADD_FAILURE() << "no entry " << name.toStdString();
        return Account({});
    };
    // Both Bitwarden files hold a "Mail" in "Work"; the CSV's is the one with these notes.
    const bool csvMail = std::any_of(stored.cbegin(), stored.cend(), [](const Account& a) {
        return a.name() == QString("Mail") && a.category() == QString("Work") && a.notes() &&
               a.notes()->startsWith("Line one, with a comma\nand \"quoted\" words") &&
               a.isFavorite();
    });
    EXPECT_TRUE(csvMail);
    // Looked up by email because name and folder are shared by two entries. The old password has
    // to turn up in the notes.
    const Account bitwardenMail = [&] {
        for (const Account& a : stored)
            if (a.email() == QString("me@work.example"))
                return a;
        return Account({});
    }();
    EXPECT_EQ(bitwardenMail.name(), "Mail");
    EXPECT_TRUE(bitwardenMail.notes()->contains("old-mail-pw"));
    const Account note = named("Secure note", QString("Home"));
    ASSERT_TRUE(note.meta());
    EXPECT_EQ(note.meta()->kind, ItemKind::note);
    const Account steam = named("Steam", QString("Games"));
    // The Steam code is not kept as a TOTP secret. Its key must survive in the notes instead, so
    // the user does not lose it.
    EXPECT_FALSE(steam.totpSecret());
    EXPECT_TRUE(steam.notes()->contains("STEAMKEYAAAA"));
    const Account router = named("Router", std::nullopt);
    // A value that a spreadsheet would take for a formula is stored exactly as it came. The digits
    // and the period must come from the file too, here 8 and 60.
    EXPECT_EQ(router.password(), QString("=cmd|' /C calc'!A0"));
    EXPECT_EQ(router.totpDigits(), 8);
    EXPECT_EQ(router.totpPeriod(), 60);
}

TEST_F(VaultTransferTest, CsvExportImportedIntoAnEmptyVaultKeepsEveryFieldTheFormatCarries) {
    ItemMeta noteKind;
    noteKind.kind = ItemKind::note;
    // The values are picked to strain the CSV format: commas, quotes and line breaks inside a
    // field, a tab, and texts starting with =, - or @. The names are all different because the
    // comparison below finds each entry by its name.
    const QList<Account> originals{
        Account({.name = "Bank, Inc.",
                 .username = "alice",
                 .email = "alice@bank.example",
                 .password = "p\"w,=1+1",
                 .totpSecret = "JBFHX9CSUMMI2IFV",
                 .issuer = "Bank",
                 .website = "https://bank.example.com/login",
                 .notes = "=HYPERLINK(\"http://evil.example\")\nsecond line, with a comma",
                 .totpDigits = 8,
                 .totpPeriod = 60,
                 .category = "Money",
                 .isFavorite = true}),
        Account({.name = "Plain", .username = "-bob", .password = "@pw", .totpSecret = "MFRGGZDF"}),
        Account({.name = "Wi-Fi", .notes = "SSID quill\tkey in the drawer", .meta = noteKind}),
        Account({.name = "Just a name", .website = "https://site.example"}),
    };
    QList<ImportedEntry> seed;
    for (const Account& a : originals)
        seed.append({a, a.name()});
    // Saves the seed without parsing any file, so a fault in an importer cannot hide here. The
    // export on the next line works from the held list, which means the save has to bring that
    // list up to date as well.
    ASSERT_EQ(runTask(vault->_saveImported(seed)).get().added, originals.size());
    const QString csv = vault->exportToCsv().text;

    // A separate database, so nothing can be skipped as a duplicate of the originals. The three
    // objects build on each other and are destroyed in reverse order.
    TestDatabase emptyDatabase;
    UnlockedDatabase emptyDb(emptyDatabase);
    VaultProvider empty(emptyDb.service(), clock);
    runTask(empty.loadAccounts()).get();
    const ImportReport report =
        runTask(empty.importFile(ImportSource::bitwarden, ImportFile::ofText(csv))).get();
    EXPECT_EQ(report.added, originals.size());
    EXPECT_TRUE(report.notes.isEmpty()) << report.lines().join('\n').toStdString();

    QList<Account> back;
    for (const std::shared_ptr<Account>& a :
         runTask(emptyDb.service().readAllAccounts()).get().accounts)
        back.append(*a);
    ASSERT_EQ(back.size(), originals.size());
    for (const Account& o : originals) {
        SCOPED_TRACE(o.name().toStdString());
        // The entries are matched by name and not by position, since the order in which the second
        // vault returns them is not part of the promise.
        const auto it = std::find_if(back.cbegin(), back.cend(),
                                     [&](const Account& b) { return b.name() == o.name(); });
        ASSERT_NE(it, back.cend());
        EXPECT_EQ(it->username(), o.username());
        EXPECT_EQ(it->email(), o.email());
        EXPECT_EQ(it->password(), o.password());
        EXPECT_EQ(it->website(), o.website());
        EXPECT_EQ(it->totpSecret(), o.totpSecret());
        EXPECT_EQ(it->issuer(), o.issuer());
        EXPECT_EQ(it->totpDigits(), o.totpDigits());
        EXPECT_EQ(it->totpPeriod(), o.totpPeriod());
        EXPECT_EQ(it->notes(), o.notes());
        EXPECT_EQ(it->category(), o.category());
        EXPECT_EQ(it->isFavorite(), o.isFavorite());
        // Only the presence of the metadata is compared, not its content.
        EXPECT_EQ(it->meta().has_value(), o.meta().has_value());
    }
    // And a second import of the same file adds nothing.
    EXPECT_EQ(
        runTask(empty.importFile(ImportSource::bitwarden, ImportFile::ofText(csv))).get().added, 0);
}

TEST_F(VaultTransferTest, AFileRefusedAsAWholeSavesNothing) {
    const auto end = runTask(vault->importFile(
        ImportSource::chrome, ImportFile::ofText("name,password\nA,p\nB,\"p\nC,p\n")));
    ASSERT_FALSE(end.ok());
    EXPECT_EQ(messageOf(end.error), "Line 3: a quote is not closed");
    EXPECT_EQ(rowCount(), 0);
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
    // An entry from before the import keeps the counts honest: the title must say 3, the number
    // added, while the vault holds 4.
    runTask(vault->addAccount({.name = "Already here"})).get();
    FakeVaultFiles files;
    files.openAnswer = text;
    ImportViewModel model(std::make_unique<VaultImportTarget>(*vault), files);
    // The start itself succeeds although the save fails midway. The view model turns the error
    // into an outcome and a message, so callers have to look there and not at the task's result.
    ASSERT_TRUE(runTask(model.start(ImportSource::chrome)).ok());

    EXPECT_EQ(model.outcome(), ImportOutcome::partial);
    EXPECT_EQ(model.resultTitle(), "3 added");
    EXPECT_TRUE(model.resultMessage().startsWith("Then the import stopped: The server refused"))
        << model.resultMessage().toStdString();
    // One entry from before plus One, Two and Three. The held list and the table must agree after
    // the stop, and Five is not tried once Four has failed.
    EXPECT_EQ(vault->allAccounts().size(), 4);
    EXPECT_EQ(rowCount(), 4);
}

// The target is made while the provider lives and is used after the provider is destroyed. It must
// notice that and answer with the locked message instead of reaching into the dead object.
TEST_F(VaultTransferTest, ImportAfterTheVaultWentAwayIsRefused) {
    VaultImportTarget target(*vault);
    vault.reset();
    EXPECT_EQ(messageOf(runTask(target.importFrom(ImportSource::chrome,
                                                  ImportFile::ofText("name,password\nA,p\n"), {}))
                            .error),
              kVaultLocked);
    EXPECT_EQ(rowCount(), 0);
}

TEST_F(VaultTransferTest, EmptyVaultExportsHeaderOnlyCsvAndJsonWithEmptyAccounts) {
    EXPECT_EQ(vault->exportToCsv().text, kCsvHeader);
    const std::optional<Json> json = decodeJson(runTask(vault->exportToJson()).get().text);
    ASSERT_TRUE(json);
    // The keys are compared in order, so the backup has to keep the order in which they were
    // written. Without template rows there is no "templates" key at all, and no entries give an
    // empty array, not null.
    std::vector<std::string> keys;
    for (const auto& [key, value] : json->items())
        keys.push_back(key);
    EXPECT_EQ(keys, (std::vector<std::string>{"version", "exportedAt", "accounts"}));
    EXPECT_EQ((*json)["accounts"], Json::array());
}

// The expected order is Zeta, Gate, Alpha, the order of adding, not of names or folders. The
// password z, "pw" holds a comma and quotes, so it is wrapped in quotes and its own are doubled.
// Gate goes out as a note with its notes column empty: door data and the notes beside it stay out
// of the CSV.
TEST_F(VaultTransferTest, CsvExportWritesTheHeldEntriesInListOrder) {
    runTask(vault->addAccount({.category = "Work", .name = "Zeta", .password = "z, \"pw\""})).get();
    runTask(vault->addAccount(
                {.category = "Home",
                 .name = "Gate",
                 .notes = "door notes stay out",
                 .doorCode = DoorCode::tryParse(Json::parse(R"({"door":"Front","codes":[]})"))}))
        .get();
    runTask(vault->addAccount({.name = "Alpha", .username = "al"})).get();
    EXPECT_EQ(vault->exportToCsv().text, kCsvHeader + "Work,,login,Zeta,,,,,,\"z, \"\"pw\"\"\",\r\n"
                                                      "Home,,note,Gate,,,,,,,\r\n"
                                                      ",,login,Alpha,,,,,al,,\r\n");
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
    // The held list still has one entry, which proves that the two entries found in the backup
    // come from a new read and not from memory.
    ASSERT_EQ(vault->allAccounts().size(), 1);

    const std::optional<Json> json = decodeJson(runTask(vault->exportToJson()).get().text);
    ASSERT_TRUE(json);
    EXPECT_EQ((*json)["templates"]["login"], Json::parse(R"({"key":"login","name":"Sign-in"})"));
    // A template row that is not valid JSON is kept as its raw text, so one damaged row neither
    // stops the backup nor gets lost from it.
    EXPECT_EQ((*json)["templates"]["t_0badf00d"], "{not json");
    Json expected = Json::array();
    for (const Account& a : storedEntries())
        expected.push_back(a.toJson());
    EXPECT_EQ((*json)["accounts"], expected);
    EXPECT_EQ((*json)["accounts"].size(), 2u);
}

TEST_F(VaultTransferTest, JsonExportRaisesWhenTheEntriesCannotBeRead) {
    runTask(vault->addAccount({.name = "Held", .password = "pw"})).get();
    // The held list still has the entry, yet the export must not fall back on it.
    database.exec("DROP TABLE accounts");
    const auto end = runTask(vault->exportToJson());
    ASSERT_FALSE(end.ok()); // never an empty backup that looks complete
    EXPECT_EQ(errorTypeName(end.error), "DbError");
}

TEST_F(VaultTransferTest, ExportsNameEntriesThatDoNotOpenUnlessAskedToLeaveThemOut) {
    runTask(vault->addAccount({.name = "Readable", .password = "pw"})).get();
    const EncryptionService crypto;
    const SecretKey stranger = SecretKey::fromBytes(QByteArray(32, '\x07'));
    // Copies the owner and the times from the one existing row, so the new row belongs to the same
    // user and is read along with it. Only its password is sealed with another key. The name is
    // stored as plain text, which is why the refusal can still name the entry.
    database.exec("INSERT INTO accounts (id, name, password, createdAt, updatedAt, user_id) "
                  "SELECT 'x', 'Locked elsewhere', ?, createdAt, updatedAt, user_id FROM accounts",
                  {*crypto.encryptValue(QStringLiteral("pw"), stranger)});

    const auto refused = runTask(vault->exportToJson());
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(errorTypeName(refused.error), "UnreadableEntriesError");
    EXPECT_TRUE(messageOf(refused.error).contains("Locked elsewhere"))
        << messageOf(refused.error).toStdString();

    // The CSV export of the held entries is refused the same way.
    runTask(vault->loadAccounts()).get();
    // The CSV export is a plain call that throws, unlike the JSON export, whose error arrives in
    // the task's result. The reload before it is needed because this export sees only held
    // entries, and the row was inserted behind the provider's back.
    try {
        (void)vault->exportToCsv();
        ADD_FAILURE() << "the CSV export did not refuse";
    } catch (const UnreadableEntriesError& e) {
        EXPECT_EQ(e.names(), QStringList{"Locked elsewhere"});
        EXPECT_TRUE(e.message().contains("the export would leave it out"))
            << e.message().toStdString();
    }
    // Passing true accepts the loss: the unreadable entry is skipped and counted in `leftOut`, so
    // the caller can still tell the user about it.
    const VaultProvider::CsvExport csv = vault->exportToCsv(true);
    EXPECT_EQ(csv.leftOut, 1);
    EXPECT_EQ(csv.text, kCsvHeader + ",,login,Readable,,,,,,pw,\r\n");

    const VaultProvider::JsonBackup backup = runTask(vault->exportToJson(true)).get();
    EXPECT_EQ(backup.leftOut, 1);
    const std::optional<Json> json = decodeJson(backup.text);
    ASSERT_TRUE(json);
    ASSERT_EQ((*json)["accounts"].size(), 1u);
    EXPECT_EQ((*json)["accounts"][0]["name"], "Readable");
}

} // namespace
