/*
 * Drives the account side of MySQLService against a real MariaDB server and checks both what the
 * service hands back and what then stands in the table. The fixture gives each of its tests an
 * unlocked vault. A test writes through the service and looks at the cells with raw SQL, or plants
 * and damages rows with raw SQL and reads them through the service. The service's calls are
 * coroutine tasks, which runTask carries to their end with either a value or an error. Where log
 * records matter, a LogLines is created just before the call under test, so that records of the
 * set-up do not count; its state is static, so one at a time may live.
 */
#include "services/account_row.h"
#include "services/log_lines.h"
#include "services/mysql_service.h"
#include "support/fake_server_config_store.h"
#include "support/run_task.h"
#include "support/unlocked_service.h"

#include <functional>
#include <gtest/gtest.h>

using namespace quillbox;
using namespace quillbox::test;

namespace {

// SQL literals in the tests are placed against this moment: "2025-03-01 10:20:30" is the moment
// itself, and a stamp of 11:00:00 that day is later than minutes(5), which is 10:25:30.
const QDateTime kBase(QDate(2025, 3, 1), QTime(10, 20, 30), Qt::UTC);

QDateTime minutes(int n) {
    return kBase.addSecs(60 * n);
}

// A value sealed with a key that is not the vault's.
QString sealedElsewhere(const QString& plain) {
    // The key has the right length and the sealed value the right form, so opening it with the
    // vault's key fails at authentication and not already at parsing.
    const SecretKey other = SecretKey::fromBytes(QByteArray(SecretKey::kSize, 'x'));
    return *EncryptionService().encryptValue(plain, other);
}

// The password is derived from the id, so a password that turns up in the wrong row is noticed:
// entry("c") must read back as "pw-c".
Account entry(const QString& id, const QString& name = QStringLiteral("Site")) {
    return Account(
        {.id = id, .name = name, .password = "pw-" + id, .createdAt = kBase, .updatedAt = kBase});
}

// An entry with every field set. Times are whole seconds (the columns keep no fractions).
Account everything(const QString& id) {
    ItemMeta meta;
    meta.kind = ItemKind::apiKey;
    meta.expires = "2030-01-01";
    meta.ask = true;
    // A key without a member of its own; it has to come back from the stored JSON beside kind,
    // expires and ask.
    meta.extra = Json{{"pinned", true}};
    RecoveryCodes codes;
    codes.site = "example.org";
    // One code unused and one used with its time, so both forms go through the JSON and back.
    codes.codes = {
        RecoveryCode{.code = "abcd efgh"},
        RecoveryCode{.code = "ijkl", .used = true, .usedAt = "2025-01-01T00:00:00.000Z"}};
    DoorCode door;
    door.door = "Front gate";
    door.codes = {NamedCode{.label = "Kod", .code = "1234"}};
    // The placeholder names the label of the code above; the text must come back with its braces
    // untouched.
    door.steps = {"Press {code:Kod} then #"};
    door.extra = Json{{"colour", "red"}};
    // Digits 8 and period 60 differ from the defaults 6 and 30, so a value lost on the way shows.
    // The secret is already in normalised form, otherwise the comparison after a read would fail.
    // The update time is given in local time on purpose: QDateTime compares moments, so it equals
    // the UTC time read back.
    return Account({.id = id,
                    .name = "Everything",
                    .username = "user",
                    .email = "user@example.org",
                    .password = "p\u00e4ssword",
                    .totpSecret = "JBFHX9CSUMMI2IFV",
                    .issuer = "Example",
                    .website = "example.org",
                    .notes = "line one\nline two",
                    .totpDigits = 8,
                    .totpPeriod = 60,
                    .createdAt = kBase,
                    .updatedAt = minutes(5).toLocalTime(),
                    .category = "Work",
                    .isFavorite = true,
                    .lastCopied = minutes(7),
                    .icon = "iVBORw0KGgo=",
                    .securityQuestions = {{"Pet?", "Rex"}},
                    .recoveryCodes = codes,
                    .doorCode = door,
                    .meta = meta});
}

// Keeps the order of the list, which lets the tests compare the order of rows and not just their
// presence.
QStringList idsOf(const QList<Account>& accounts) {
    QStringList ids;
    for (const Account& a : accounts)
        ids << a.id();
    return ids;
}

// GoogleTest does not run a test's body after a skip or a fatal failure in SetUp, so the bodies
// may use the vault without checking the pointer.
struct AccountStorage : ::testing::Test {
    void SetUp() override {
        if (!TestServer::get().available)
            GTEST_SKIP() << "no test MariaDB (run through ctest)";
        vault = std::make_unique<UnlockedService>();
        ASSERT_TRUE(vault->service().isUnlocked());
    }
    MySQLService& service() { return vault->service(); }
    const TestDatabase& db() { return vault->database(); }
    // Dereferences an optional, so it may be called only while the service has a user, as it does
    // on the unlocked vault of SetUp.
    int userId() { return *service().userId(); }

    // With isNew left false the save counts as an edit, which spares stored JSON that this key
    // cannot read. A failing ASSERT here leaves only this helper; the calling test carries on and
    // meets the consequences in its own checks.
    void save(const Account& account, bool isNew = false) {
        auto end = runTask(service().saveAccount(account, isNew));
        ASSERT_TRUE(end.ok()) << messageOf(end.error).toStdString();
    }
    QList<Account> all() { return runTask(service().getAllAccounts()).get(); }
    std::optional<Account> one(const QString& id) {
        return runTask(service().getAccount(id)).get();
    }
    // Reads the raw cell past the service, so sealed values show in their sealed form. The column
    // name is pasted into the SQL because a placeholder can bind values only; pass nothing but
    // literals.
    QVariant column(const QString& id, const QString& column) {
        return db()
            .exec(QStringLiteral("SELECT %1 FROM accounts WHERE id = ?").arg(column), {id})
            .value(0, 0);
    }
    // Inserts a row as another program might have written it.
    void insertRaw(const QString& id, const QString& columns, const QList<QVariant>& values) {
        // Five columns are fixed, so the marks number five plus the extra values, and the
        // parameters must follow the same order. With the columns "username, password" and two
        // values that makes seven marks and seven parameters. Nothing is sealed on the way, and
        // both times are kBase.
        QStringList marks(values.size() + 5, QStringLiteral("?"));
        QList<QVariant> params{id, QStringLiteral("raw ") + id, userId(), kBase, kBase};
        params << values;
        db().exec(QStringLiteral("INSERT INTO accounts (id, name, user_id, createdAt, updatedAt%1) "
                                 "VALUES (%2)")
                      .arg(columns.isEmpty() ? QString() : ", " + columns, marks.join(", ")),
                  params);
    }

    // Stays null when SetUp skips. Each test has a fixture object of its own, so no vault is
    // shared between tests.
    std::unique_ptr<UnlockedService> vault;
};

} // namespace

TEST_F(AccountStorage, EveryFieldSurvivesASaveAndARead) {
    const Account account = everything("a1");
    save(account, true);
    const std::optional<Account> loaded = one("a1");
    ASSERT_TRUE(loaded.has_value());
    // Compares the whole entry at once, so a field that is added to the model, to its equality and
    // to everything() is covered here without another line.
    EXPECT_EQ(*loaded, account);
    EXPECT_EQ(loaded->recoveryCodes()->codes.size(), 2);
    EXPECT_EQ(loaded->doorCode()->extra, account.doorCode()->extra);
    EXPECT_EQ(all(), QList<Account>{account});

    // Secret columns hold sealed values only; plain columns and metadata are readable as they are.
    for (const char* secret :
         {"password", "totpSecret", "notes", "securityQuestions", "recoveryCodes", "doorCode"})
        EXPECT_TRUE(column("a1", secret).toString().startsWith("QB_EV1:")) << secret;
    EXPECT_EQ(column("a1", "username").toString(), "user");
    // The text is compared exactly, so the order of the keys counts as well: the extra key first,
    // then kind, expires and ask.
    EXPECT_EQ(column("a1", "itemMeta").toString(),
              R"({"pinned":true,"kind":"apiKey","expires":"2030-01-01","ask":true})");
    EXPECT_EQ(column("a1", "user_id").toInt(), userId());
    EXPECT_EQ(column("a1", "updatedAt").toDateTime(), minutes(5)); // stored in UTC
    EXPECT_FALSE(one("missing").has_value());
}

TEST_F(AccountStorage, TotpSecretIsStoredNormalised) {
    // Spaces, hyphen, line break and the padding in the middle all go, and the letters become
    // capitals.
    save(Account({.id = "t", .name = "T", .totpSecret = " jbsw-y3dp ehpk==\n3pxp"}), true);
    EXPECT_EQ(one("t")->totpSecret(), "JBFHX9CSUMMI2IFV");
}

// Values written by other programs or older versions, read through the conversion rules.
TEST_F(AccountStorage, StoredValuesAreReadByTheConversionRules) {
    // As text columns these can hold "TRUE", "x" or " 45 ", which number and time columns would
    // refuse or convert. totpDigits keeps its type, so its cases are plain numbers and null.
    db().exec("ALTER TABLE accounts MODIFY isFavorite VARCHAR(16) NULL, MODIFY totpPeriod "
              "VARCHAR(16) NULL, MODIFY createdAt VARCHAR(32) NOT NULL");
    // Each row pairs stored cells with what they must read as. "1" and "TRUE" are true, while "0",
    // null and "yes" are false. A period of " 45 " is trimmed to 45; "x", like null, falls back to
    // 30, and null digits to 6. Both spellings of the creation time give kBase, so a time without
    // a zone is taken as UTC.
    const struct {
        const char* id;
        QVariant isFavorite;
        QVariant totpDigits;
        QVariant totpPeriod;
        QVariant createdAt;
        bool favorite;
        int digits;
        int period;
    } cases[] = {
        {"fav-1", "1", 8, "60", "2025-03-01 10:20:30", true, 8, 60},
        {"fav-TRUE", "TRUE", QVariant(), QVariant(), "2025-03-01T10:20:30Z", true, 6, 30},
        {"fav-0", "0", 7, "x", "2025-03-01 10:20:30", false, 7, 30},
        {"fav-null", QVariant(), QVariant(), " 45 ", "2025-03-01 10:20:30", false, 6, 45},
        {"fav-yes", "yes", 6, "", "2025-03-01 10:20:30", false, 6, 30},
    };
    for (const auto& c : cases) {
        db().exec("INSERT INTO accounts (id, name, user_id, updatedAt, isFavorite, totpDigits, "
                  "totpPeriod, createdAt) VALUES (?, 'n', ?, ?, ?, ?, ?, ?)",
                  {c.id, userId(), kBase, c.isFavorite, c.totpDigits, c.totpPeriod, c.createdAt});
    }
    // The list must not lose a row over an odd value; the loop then reads each entry singly as
    // well, so both ways of reading go through the same rules.
    const QList<Account> accounts = all();
    ASSERT_EQ(accounts.size(), std::size(cases));
    for (const auto& c : cases) {
        const std::optional<Account> a = one(c.id);
        ASSERT_TRUE(a.has_value()) << c.id;
        EXPECT_EQ(a->isFavorite(), c.favorite) << c.id;
        EXPECT_EQ(a->totpDigits(), c.digits) << c.id;
        EXPECT_EQ(a->totpPeriod(), c.period) << c.id;
        EXPECT_EQ(a->createdAt(), kBase) << c.id;
        // The INSERT names neither of these two columns; their null cells must read as absent and
        // not as empty values.
        EXPECT_EQ(a->lastCopied(), std::nullopt) << c.id;
        EXPECT_EQ(a->username(), std::nullopt) << c.id;
    }
}

TEST_F(AccountStorage, BooleanColumnReadsTrueForOneOnly) {
    insertRaw("one", "isFavorite", {1});
    insertRaw("zero", "isFavorite", {0});
    insertRaw("null", "isFavorite", {QVariant()});
    EXPECT_TRUE(one("one")->isFavorite());
    EXPECT_FALSE(one("zero")->isFavorite());
    EXPECT_FALSE(one("null")->isFavorite());
}

TEST_F(AccountStorage, LaterColumnsAreReadByNameWhereverTheyStand) {
    // The picture column moved behind the metadata column: it is still found by its name.
    db().exec("ALTER TABLE accounts DROP COLUMN icon");
    db().exec("ALTER TABLE accounts ADD COLUMN icon MEDIUMTEXT NULL");
    // Every field is set, so a read by position would put the picture or the metadata into a
    // neighbour's field and fail the comparison.
    const Account account = everything("moved");
    save(account, true);
    EXPECT_EQ(one("moved"), account);
}

TEST_F(AccountStorage, TableWithoutTheLaterColumnsStillReads) {
    insertRaw("old", "username, password", {"me", "legacy plain"});
    for (const char* column :
         {"icon", "securityQuestions", "recoveryCodes", "doorCode", "itemMeta"})
        db().exec(QStringLiteral("ALTER TABLE accounts DROP COLUMN %1").arg(column));
    const QList<Account> accounts = all();
    ASSERT_EQ(accounts.size(), 1);
    EXPECT_EQ(accounts[0].username(), "me");
    EXPECT_EQ(accounts[0].password(), "legacy plain"); // unprefixed values pass as they are
    // A column the table lacks reads like a null cell: no picture, no questions, no metadata, and
    // no error for the whole list.
    EXPECT_EQ(accounts[0].icon(), std::nullopt);
    EXPECT_TRUE(accounts[0].securityQuestions().isEmpty());
    EXPECT_EQ(accounts[0].meta(), std::nullopt);
}

TEST_F(AccountStorage, RowWhoseSecretsDoNotOpenIsUnreadableAndAnUnreadableRowIsSkipped) {
    save(entry("a"), true);
    save(entry("b"), true);
    save(entry("c"), true);
    // The cell is well formed but sealed with another key, so only opening it fails; the row's
    // plain cells can still be read.
    db().exec("UPDATE accounts SET password = ? WHERE id = 'b'", {sealedElsewhere("secret")});
    insertRaw("bad-time", "", {});
    // The column has to become text before it can hold "never". The times already stored turn into
    // text too and must still parse, which the other three rows show.
    db().exec("ALTER TABLE accounts MODIFY createdAt VARCHAR(32) NOT NULL");
    db().exec("UPDATE accounts SET createdAt = 'never' WHERE id = 'bad-time'");

    LogLines logs("MySQLService");
    const QList<Account> accounts = all();
    // "b" stays in the list with its plain fields only; the row whose time cannot be read
    // at all is left out.
    EXPECT_EQ(idsOf(accounts), (QStringList{"a", "b", "c"}));
    EXPECT_TRUE(accounts[1].isUnreadable());
    EXPECT_EQ(accounts[1].password(), std::nullopt);
    EXPECT_FALSE(accounts[2].isUnreadable());
    EXPECT_EQ(accounts[2].password(), "pw-c");
    // One record for "b", which is kept without its secrets, and one for "bad-time", which is
    // dropped.
    EXPECT_EQ(logs.matching("WARNING Failed to parse account row: ").size(), 2)
        << logs.lines().join('\n').toStdString();
    // "secret" is the plaintext sealed into the password of "b"; it must not reach the log along
    // with the failure.
    for (const QString& line : logs.lines())
        EXPECT_FALSE(line.contains("secret")) << line.toStdString();

    // One entry asked for reads the same way; a row that cannot be read at all fails.
    EXPECT_TRUE(runTask(service().getAccount("b")).get()->isUnreadable());
    // The list leaves such a row out, but a request for this one entry has nothing to return in
    // its place, so the task ends with an error.
    EXPECT_FALSE(runTask(service().getAccount("bad-time")).ok());
}

// A vault of several read batches (they are read in parallel) comes back whole, in the order
// of its rows, with an unreadable row and a row left out in the middle of different batches.
TEST_F(AccountStorage, AVaultOfManyBatchesReadsWholeAndInRowOrder) {
    // The rows are built with the service's own values and statement and written as one batch,
    // which spares 1300 separate saves. Ids are padded to four digits, so 7 becomes "e0007" and
    // the order of the texts is that of the numbers.
    QList<QList<QVariant>> rows;
    for (int i = 0; i < 1300; ++i)
        rows << accountRow::values(entry(QStringLiteral("e%1").arg(i, 4, 10, QChar('0'))), userId(),
                                   service().encryption(), service().vaultKey());
    runTask(service().connection().executeBatch(accountRow::saveStatement(), rows)).get();
    db().exec("UPDATE accounts SET password = ? WHERE id = 'e0700'", {sealedElsewhere("x")});
    db().exec("ALTER TABLE accounts MODIFY createdAt VARCHAR(32) NOT NULL");
    db().exec("UPDATE accounts SET createdAt = 'never' WHERE id = 'e1100'");
    // Cells far longer than the others (the rows come streamed, into buffers that grow).
    const QString longNote(20000, QChar(u'\u00e9'));
    // Sealed with the vault's own key, so the note must open normally. Its 20000 characters take
    // two bytes each in UTF-8, which makes 40000 bytes even before sealing, against a null note in
    // the rows around it.
    db().exec("UPDATE accounts SET notes = ? WHERE id = 'e0600'",
              {*service().encryption().encryptValue(longNote, service().vaultKey())});
    db().exec("UPDATE accounts SET icon = REPEAT('A', 100000) WHERE id = 'e0601'");

    // The order to expect is asked of the server and not assumed from the loop. Leaving out the
    // row with the bad time makes it 1299 ids of 1300.
    QStringList expected;
    const db::Result order =
        db().exec("SELECT id FROM accounts WHERE user_id = ? AND id <> 'e1100'", {userId()});
    for (const QList<QVariant>& row : order.rows)
        expected << row.value(0).toString();

    const MySQLService::ChangeMark mark = runTask(service().readAllAccounts()).get().mark;
    EXPECT_EQ(mark, runTask(service().getChangeMark()).get()); // the left-out row counts
    const QList<Account> accounts = all();
    EXPECT_EQ(idsOf(accounts), expected);
    ASSERT_EQ(accounts.size(), 1299);
    // Checks each row against its own id, so cells mixed up between two batches are found even
    // when the list of ids is right. The long note and the large picture may appear in exactly one
    // row each; in the others the note is absent and the picture's size counts as 0.
    for (const Account& a : accounts) {
        EXPECT_EQ(a.isUnreadable(), a.id() == "e0700") << a.id().toStdString();
        if (!a.isUnreadable()) {
            EXPECT_EQ(a.password(), "pw-" + a.id());
        }
        EXPECT_EQ(a.notes(), a.id() == "e0600" ? std::optional(longNote) : std::nullopt);
        EXPECT_EQ(a.icon().value_or("").size(), a.id() == "e0601" ? 100000 : 0);
    }
}

TEST_F(AccountStorage, JsonColumnThatCannotBeReadFallsBackWithAWarning) {
    // A separate instance will do, because the key is passed with each call; what it seals with
    // the vault's key opens in the service.
    EncryptionService crypto;
    // The cases fail at different stages: the wrong key, a sealed value that is not JSON, JSON
    // with an answer of the wrong type, and a prefix followed by garbage. JSON stored without the
    // prefix is not parsed at all and reads as absent, without a warning.
    const struct {
        const char* id;
        const char* column;
        QString stored;
        const char* warning; // none: the default without a word
    } cases[] = {
        {"door-other-key", "doorCode", sealedElsewhere(R"({"door":"x"})"),
         "Account door-other-key: cannot read doorCode (AuthenticationError)"},
        {"questions-not-json", "securityQuestions",
         *crypto.encryptValue("[not json", service().vaultKey()),
         "Account questions-not-json: cannot read securityQuestions (FormatError)"},
        {"questions-bad-answer", "securityQuestions",
         *crypto.encryptValue(R"([{"question":"q","answer":5}])", service().vaultKey()),
         "Account questions-bad-answer: cannot read securityQuestions (FormatError)"},
        {"codes-garbled", "recoveryCodes", "QB_EV1:@@@@",
         "Account codes-garbled: cannot read recoveryCodes (FormatError)"},
        {"codes-plain-json", "recoveryCodes", R"({"codes":["a"]})", nullptr},
        {"door-empty", "doorCode", "", nullptr},
    };
    for (const auto& c : cases)
        insertRaw(c.id, QStringLiteral("password, %1").arg(c.column), {"kept", c.stored});

    LogLines logs("MySQLService");
    const QList<Account> accounts = all();
    ASSERT_EQ(accounts.size(), std::size(cases)); // every entry still loads
    QStringList expected;
    for (const auto& c : cases) {
        if (c.warning)
            expected << QStringLiteral("WARNING ") + c.warning;
    }
    QStringList logged = logs.lines();
    logged.sort(); // rows come in key order
    expected.sort();
    // Comparing the complete lists also proves that the cases without a warning logged nothing.
    EXPECT_EQ(logged, expected);
    // The other columns of each row are null, so all three JSON fields must be absent in every
    // entry, while the password beside the bad cell survives.
    for (const Account& a : accounts) {
        EXPECT_EQ(a.password(), "kept") << a.id().toStdString();
        EXPECT_FALSE(a.doorCode().has_value());
        EXPECT_FALSE(a.recoveryCodes().has_value());
        EXPECT_TRUE(a.securityQuestions().isEmpty());
    }
}

TEST_F(AccountStorage, FailingQueryGivesAnEmptyListAndASevereLog) {
    save(entry("a"), true);
    db().exec("DROP TABLE accounts");
    LogLines logs("MySQLService");
    auto end = runTask(service().getAllAccounts());
    // The task ends without an error although the query failed, so a caller cannot tell this from
    // an empty vault by the result; only the log record shows the difference.
    ASSERT_TRUE(end.ok());
    EXPECT_TRUE(end.value->isEmpty());
    EXPECT_EQ(logs.matching("SEVERE Failed to get all accounts: ").size(), 1);
}

TEST_F(AccountStorage, SaveLeavesJsonThisKeyCannotReadAsItIs) {
    save(everything("e"), true);
    // Valid question JSON under another key: were it readable, the save would have every reason to
    // overwrite it.
    const QString foreign = sealedElsewhere(R"([{"question":"q","answer":"a"}])");
    db().exec("UPDATE accounts SET securityQuestions = ?, doorCode = 'legacy' WHERE id = 'e'",
              {foreign});
    // The entry as this desktop sees it: questions and door code read as absent.
    Account seen = *one("e");
    ASSERT_TRUE(seen.securityQuestions().isEmpty());
    ASSERT_FALSE(seen.doorCode().has_value());
    // Starts from what was read, as an editor would, so the fields that could not be read are
    // absent in what is saved.
    AccountFields edited = seen.fields();
    edited.notes = "edited";
    edited.recoveryCodes.reset(); // cleared on purpose, and readable: really cleared

    LogLines logs("MySQLService");
    // Saved as an edit. Three fields are absent now, but only two keep their cells: the stored
    // questions and door code do not open with this key, while the stored recovery codes do and
    // are therefore set to null.
    save(Account(edited));
    EXPECT_EQ(logs.lines(),
              (QStringList{"WARNING Account e: securityQuestions does not decrypt with this key; "
                           "the save leaves it as it is",
                           "WARNING Account e: doorCode does not decrypt with this key; the save "
                           "leaves it as it is"}));
    EXPECT_EQ(column("e", "securityQuestions").toString(), foreign);
    EXPECT_EQ(column("e", "doorCode").toString(), "legacy");
    EXPECT_TRUE(column("e", "recoveryCodes").isNull());
    EXPECT_EQ(one("e")->notes(), "edited");

    // A new entry replaces whatever was there.
    save(Account(edited), true);
    // Passing isNew turns that protection off, and values sealed with another key are lost. Pass
    // it only for entries that are really new.
    EXPECT_TRUE(column("e", "securityQuestions").isNull());
    EXPECT_TRUE(column("e", "doorCode").isNull());
}

TEST_F(AccountStorage, UpsertKeepsCreationTimeAndReplacesTheRest) {
    save(entry("u", "Before"), true);
    // The same id with a new name, both times changed and no password. Of these only the creation
    // time may be ignored; the absent password must clear the cell and not leave the old one
    // standing.
    AccountFields f = entry("u", "After").fields();
    f.createdAt = minutes(100);
    f.updatedAt = minutes(101);
    f.password.reset();
    save(Account(f), true); // an existing id, even when saved as new
    const Account stored = *one("u");
    EXPECT_EQ(stored.name(), "After");
    EXPECT_EQ(stored.createdAt(), kBase);
    EXPECT_EQ(stored.updatedAt(), minutes(101));
    EXPECT_EQ(stored.password(), std::nullopt);
    EXPECT_EQ(column("u", "user_id").toInt(), userId());
    EXPECT_EQ(all().size(), 1);
}

TEST_F(AccountStorage, SingleColumnUpdates) {
    save(entry("s"), true);
    // Local time goes in, and the moment must be stored in UTC: 10:20:30 plus 30 minutes is
    // 10:50:30, whatever zone the machine is in.
    const QDateTime localTime = minutes(30).toLocalTime();
    ItemMeta meta;
    meta.appOnly = true;

    // This call and setLastCopied take no update time and must not touch it. The setters for
    // picture, folder and metadata take one and write it with their column.
    runTask(service().setFavorite("s", true)).get();
    EXPECT_TRUE(one("s")->isFavorite());
    EXPECT_EQ(one("s")->updatedAt(), kBase); // a favourite leaves the update time alone

    runTask(service().setLastCopied("s", localTime)).get();
    EXPECT_EQ(one("s")->lastCopied(), minutes(30));
    EXPECT_EQ(column("s", "lastCopied").toDateTime().toString(Qt::ISODate), "2025-03-01T10:50:30Z");
    EXPECT_EQ(one("s")->updatedAt(), kBase);

    runTask(service().setIcon("s", "icon-data", minutes(31))).get();
    EXPECT_EQ(one("s")->icon(), "icon-data");
    EXPECT_EQ(one("s")->updatedAt(), minutes(31));

    runTask(service().setCategory("s", "Home", minutes(32))).get();
    EXPECT_EQ(one("s")->category(), "Home");
    // No folder is stored as null, not as an empty name.
    runTask(service().setCategory("s", std::nullopt, minutes(33))).get();
    EXPECT_TRUE(column("s", "category").isNull());

    runTask(service().setItemMeta("s", meta, minutes(34))).get();
    EXPECT_EQ(column("s", "itemMeta").toString(), R"({"appOnly":true})");
    runTask(service().setItemMeta("s", ItemMeta{}, minutes(35))).get();
    EXPECT_TRUE(column("s", "itemMeta").isNull()); // default metadata is stored as none
    EXPECT_EQ(one("s")->updatedAt(), minutes(35));
    // After all the single-column writes the password still opens, so none of them rewrote the
    // rest of the row.
    EXPECT_EQ(one("s")->password(), "pw-s");
}

TEST_F(AccountStorage, FoldersAndMetadataOfEveryEntry) {
    save(everything("door"), true); // has a door code and metadata
    save(entry("plain"), true);
    insertRaw("empty-door", "doorCode, category", {"", "Home"});
    const auto categories = runTask(service().getCategories()).get();
    // The size matters for "plain": value() returns an empty optional for a missing key too, so
    // only the count of three shows that an entry without a folder is in the map.
    EXPECT_EQ(categories.size(), 3);
    EXPECT_EQ(categories.value("door"), "Work");
    EXPECT_EQ(categories.value("plain"), std::nullopt);
    EXPECT_EQ(categories.value("empty-door"), "Home");

    const auto metas = runTask(service().getItemMetas()).get();
    ASSERT_EQ(metas.size(), 3);
    EXPECT_TRUE(metas.value("door").isDoorCode);
    // The metadata is read without the entry itself and must equal what a full read gives, extra
    // keys included.
    EXPECT_EQ(metas.value("door").meta, everything("door").meta());
    EXPECT_FALSE(metas.value("plain").isDoorCode);
    EXPECT_EQ(metas.value("plain").meta, std::nullopt);
    EXPECT_FALSE(metas.value("empty-door").isDoorCode);
}

TEST_F(AccountStorage, DeletingRemovesTheEntryAndItsGuide) {
    save(entry("d"), true);
    save(entry("keep"), true);
    runTask(service().saveLoginGuide("d", "Sign in at /login")).get();
    runTask(service().saveLoginGuide("keep", "Other guide")).get();
    runTask(service().deleteAccount("d")).get();
    EXPECT_EQ(idsOf(all()), QStringList{"keep"});
    // Counts the guides of all accounts: one row left means that the guide of "d" went with its
    // entry, and the next check shows that the other one stayed.
    EXPECT_EQ(db().exec("SELECT account_id FROM login_guides").rows.size(), 1);
    EXPECT_EQ(runTask(service().getLoginGuide("keep")).get(), "Other guide");
}

// The marks a read of every entry works out from its rows are the ones the server gives. The
// quick mark moves with every write of Quillbox (copy times too) and with another program's
// only when it adds or stamps a row with a later time.
TEST_F(AccountStorage, ChangeMarkMovesWithEveryWriteAndOnlyThen) {
    MySQLService::QuickMark lastQuick;
    bool quickMoved = false;
    // Takes all the marks at one point and notes whether the quick one moved since the last call.
    // Call it once per step, since each call replaces lastQuick, and let nothing write between its
    // three reads, which must agree. The result of the first call is not checked for movement, as
    // lastQuick holds no real mark by then.
    const auto mark = [&] {
        const MySQLService::ChangeMark server = runTask(service().getChangeMark()).get();
        const MySQLService::QuickMark quick = runTask(service().getQuickMark()).get();
        const MySQLService::AllAccounts read = runTask(service().readAllAccounts()).get();
        EXPECT_EQ(read.mark, server);
        EXPECT_EQ(read.quick, quick);
        quickMoved = quick != lastQuick;
        lastQuick = quick;
        return server;
    };
    const MySQLService::ChangeMark empty = mark();
    EXPECT_EQ(empty.count, 0);
    EXPECT_EQ(empty.mark, "0|null|0");

    save(entry("m"), true);
    MySQLService::ChangeMark last = mark();
    EXPECT_EQ(last.count, 1);

    MySQLService& s = service();
    // The statement runs at once when a step calls this; the finished task is returned only to fit
    // the type of `write`. The inner lambda captures nothing, so its coroutine does not depend on
    // the lambda object, which is gone after the call.
    const auto byHand = [&](const char* sql) {
        db().exec(sql);
        return []() -> QCoro::Task<> { co_return; }();
    };
    // The steps run in this order on one vault and build on each other: "n" is added, edited,
    // renamed and deleted twice, and "raw" is added and removed. Moving a step changes what the
    // later ones should give.
    const struct {
        const char* what;
        std::function<QCoro::Task<>()> write;
        bool moves;
        bool quickMoves;
    } steps[] = {
        {"nothing", [] { return []() -> QCoro::Task<> { co_return; }(); }, false, false},
        {"new entry", [&] { return s.saveAccount(entry("n"), true); }, true, true},
        {"edit with a new update time",
         [&] {
             AccountFields f = entry("n").fields();
             f.updatedAt = minutes(1);
             return s.saveAccount(Account(f));
         },
         true, true},
        {"plain field renamed, same update time",
         [&] {
             // Carries the same update time as the step before, so the full mark has to notice the
             // name itself.
             AccountFields f = entry("n", "Renamed").fields();
             f.updatedAt = minutes(1);
             return s.saveAccount(Account(f));
         },
         true, true},
        {"copied", [&] { return s.setLastCopied("m", minutes(2)); }, false, true},
        {"favourite", [&] { return s.setFavorite("m", true); }, true, true},
        {"picture", [&] { return s.setIcon("m", QStringLiteral("x"), minutes(3)); }, true, true},
        {"folder", [&] { return s.setCategory("m", QStringLiteral("F"), minutes(4)); }, true, true},
        {"metadata", [&] { return s.setItemMeta("m", ItemMeta{.ask = true}, minutes(5)); }, true,
         true},
        {"written by another program: no favourite mark, no user name, a name beyond ASCII",
         [&] {
             // The mark worked out from the rows must treat nulls and text bytes just as the
             // server does. The three characters beyond ASCII take two, three and four bytes in
             // UTF-8.
             return byHand("UPDATE accounts SET isFavorite = NULL, username = NULL, "
                           "name = 'Z\u00fcrich \u2713 \U0001F511' WHERE id = 'm'");
         },
         true, false},
        {"stamped by another program",
         [&] { return byHand("UPDATE accounts SET updatedAt = '2025-03-01 11:00:00'"); }, true,
         true},
        {"added by another program, stamped later",
         [&] {
             db().exec("INSERT INTO accounts (id, name, user_id, updatedAt) VALUES ('late', "
                       "'Late', ?, '2025-03-02 08:00:00')",
                       {userId()});
             return []() -> QCoro::Task<> { co_return; }();
         },
         true, true},
        {"added by another program with an earlier time",
         [&] {
             // insertRaw stamps the row with kBase, earlier than the latest time of 2 March. The
             // full mark sees one more row; the quick mark sees nothing, so it cannot replace the
             // full one where other programs write.
             insertRaw("raw", QString(), {});
             return []() -> QCoro::Task<> { co_return; }();
         },
         true, false},
        {"removed by another program",
         [&] { return byHand("DELETE FROM accounts WHERE id = 'raw'"); }, true, false},
        {"deleted", [&] { return s.deleteAccount("n"); }, true, true},
        {"deleting what is gone", [&] { return s.deleteAccount("n"); }, false, true},
    };
    for (const auto& step : steps) {
        auto end = runTask(step.write());
        ASSERT_TRUE(end.ok()) << step.what << ": " << messageOf(end.error).toStdString();
        const MySQLService::ChangeMark now = mark();
        if (step.moves)
            EXPECT_NE(now, last) << step.what;
        else
            EXPECT_EQ(now, last) << step.what;
        // A moved quick mark does not prove that entries changed: noting a copy, or deleting an
        // entry already gone, moves it while the full mark stays the same.
        EXPECT_EQ(quickMoved, step.quickMoves) << step.what;
        last = now;
    }
    // "m" and "late" remain; "n" and "raw" were added and deleted again.
    EXPECT_EQ(last.count, 2);
}

// An older vault gets the quick mark's index from the schema check (once), and the quick mark
// reads no row, also on a session where a full change mark ran before (the server may then plan
// a pass over the rows for a prepared statement it planned through the index the first time).
TEST_F(AccountStorage, TheQuickMarkReadsThroughAnIndexThatOlderVaultsGet) {
    // Enough rows that a pass over the table stands out clearly from the limit of 5 used below.
    for (int i = 0; i < 40; ++i)
        save(entry(QString::number(i)), true);
    // STATISTICS has one row per column of an index, so 2 means that the index is there with both
    // columns, and 0 that it is missing.
    const auto indexColumns = [&] {
        return db()
            .exec("SELECT COUNT(*) FROM information_schema.STATISTICS WHERE TABLE_SCHEMA = "
                  "DATABASE() AND TABLE_NAME = 'accounts' AND INDEX_NAME = "
                  "'accounts_user_updated'")
            .value(0, 0)
            .toInt();
    };
    EXPECT_EQ(indexColumns(), 2);
    // As an older vault's table: the server's own index for the user's foreign key only.
    db().exec("ALTER TABLE accounts ADD INDEX user_only (user_id), DROP INDEX "
              "accounts_user_updated");
    EXPECT_EQ(indexColumns(), 0);
    // The second run meets the index already in place and must leave it at its two columns.
    runTask(service().ensureSchema()).get();
    runTask(service().ensureSchema()).get();
    EXPECT_EQ(indexColumns(), 2);
    // InnoDB needs an index for the foreign key's column, so this one can go only now that the
    // restored index covers it. Left in place, it would be another choice for the server's plan.
    db().exec("ALTER TABLE accounts DROP INDEX user_only");
    AccountFields latest = entry("latest").fields();
    // Later than all the others, which are stamped with kBase, so the quick mark has one clear
    // answer to give.
    latest.updatedAt = minutes(30);
    save(Account(latest), true);

    // The rows the service's own session reads (index entries and table rows, one by one).
    db::Connection& session = service().connection();
    // These counters belong to one session, so they must be asked for on the service's own
    // connection; db() would report its own reads.
    const auto rowsRead = [&] {
        const db::Result status = runTask(session.execute(QStringLiteral(
                                              "SHOW SESSION STATUS WHERE Variable_name IN "
                                              "('Handler_read_next', 'Handler_read_rnd_next')")))
                                      .get();
        qint64 rows = 0;
        for (qsizetype i = 0; i < status.rows.size(); ++i)
            rows += status.value(i, 1).toLongLong();
        return rows;
    };
    // Two readings in a row show what a reading costs, and that is taken off again. With a cost of
    // 2 and a first figure of 100 the next readings are 102 and 104; if the quick mark reads one
    // row, the last figure is 107, and 107 - 104 - 2 gives 1.
    const auto readByQuickMark = [&] {
        const qint64 before = rowsRead();
        const qint64 showing = rowsRead() - before; // what reading the figures itself reads
        const qint64 start = rowsRead();
        EXPECT_EQ(runTask(service().getQuickMark()).get().latest, minutes(30));
        return rowsRead() - start - showing;
    };
    EXPECT_LT(readByQuickMark(), 5);
    for (int i = 0; i < 2; ++i) {
        runTask(service().getChangeMark()).get();
        EXPECT_LT(readByQuickMark(), 5) << "after full mark " << i;
    }
}

TEST(AccountStorageGuards, NotConnectedAndLockedAreRefused) {
    QUILLBOX_REQUIRE_SERVER();
    UnlockedService vault;
    // A second service on the same settings, first not connected and later connected but never
    // unlocked, so both refusals can be seen on one object.
    MySQLService locked(vault.settings());
    // The calls return different types; those with a result are wrapped in a coroutine that drops
    // it, so that all fit one signature. A new operation that needs an unlocked vault belongs in
    // this table.
    const struct {
        const char* what;
        std::function<QCoro::Task<>(MySQLService&)> call;
    } operations[] = {
        {"saveAccount", [](MySQLService& s) { return s.saveAccount(entry("x")); }},
        {"getAllAccounts", [](MySQLService& s) -> QCoro::Task<> { co_await s.getAllAccounts(); }},
        {"getAccount", [](MySQLService& s) -> QCoro::Task<> { co_await s.getAccount("x"); }},
        {"deleteAccount", [](MySQLService& s) { return s.deleteAccount("x"); }},
        {"setFavorite", [](MySQLService& s) { return s.setFavorite("x", true); }},
        {"setLastCopied", [](MySQLService& s) { return s.setLastCopied("x", kBase); }},
        {"getCategories", [](MySQLService& s) -> QCoro::Task<> { co_await s.getCategories(); }},
        {"getItemMetas", [](MySQLService& s) -> QCoro::Task<> { co_await s.getItemMetas(); }},
        {"getChangeMark", [](MySQLService& s) -> QCoro::Task<> { co_await s.getChangeMark(); }},
        {"getQuickMark", [](MySQLService& s) -> QCoro::Task<> { co_await s.getQuickMark(); }},
        {"getTemplates", [](MySQLService& s) -> QCoro::Task<> { co_await s.getTemplates(); }},
        {"saveTemplate", [](MySQLService& s) { return s.saveTemplate("t", "{}"); }},
        {"getLoginGuide", [](MySQLService& s) -> QCoro::Task<> { co_await s.getLoginGuide("x"); }},
        {"saveLoginGuide", [](MySQLService& s) { return s.saveLoginGuide("x", "g"); }},
    };
    // No entry "x" exists, and still each call must give exactly this message, so the refusal
    // comes before any look at the data. Without a connection that is the error reported, although
    // the vault is locked as well.
    for (const auto& op : operations) {
        EXPECT_EQ(messageOf(runTask(op.call(locked)).error), kNotConnected) << op.what;
    }
    runTask(locked.connect(10000)).get();
    for (const auto& op : operations) {
        EXPECT_EQ(messageOf(runTask(op.call(locked)).error), kVaultLocked) << op.what;
    }
    runTask(locked.close()).get();
}
