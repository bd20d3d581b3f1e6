/*
 * Checks how ImportService turns Chrome and Bitwarden CSV and Aegis JSON into accounts, and how it
 * writes accounts out as CSV and JSON. Each import returns a list of accounts, which expectEntries
 * compares field by field with the expected ones; the read variants also name the entries whose
 * two-factor key was left out. Files from the test data cover whole exports, and tables of short
 * texts cover odd shapes. All times come from one fixed clock, so they can be compared exactly.
 */
#include "models/errors.h"
#include "models/json_reader.h"
#include "services/csv_table.h"
#include "services/import_service.h"
#include "services/vault_files.h"
#include "support/qt_printers.h"

#include <gtest/gtest.h>

using namespace quillbox;

namespace {

// A local time, with milliseconds that are not zero so that a loss of them would show in the JSON
// export.
const QDateTime kNow(QDate(2025, 3, 1), QTime(10, 20, 30, 123));

QString fixture(const char* name) {
    // The directory is a compile-time text joined to "/import/", so the tests do not depend on the
    // working directory.
    return readUtf8File(QStringLiteral(QUILLBOX_TEST_DATA_DIR "/import/") + name);
}

// What one parsed entry must hold; every field not named here must be absent.
struct Expected {
    QString name;
    std::optional<QString> username{};
    std::optional<QString> password{};
    std::optional<QString> website{};
    std::optional<QString> totpSecret{};
    std::optional<QString> issuer{};
    std::optional<QString> notes{};
    std::optional<QString> category{};
    // Six digits and 30 seconds are also expected of entries without a key, because an account
    // carries these settings whether or not it has one.
    int digits = 6;
    int period = 30;
};

void expectEntries(const QList<Account>& got, const std::vector<Expected>& want) {
    // A wrong count ends this function, though not the calling test. Without that stop the loop
    // could index past the end of the shorter list.
    ASSERT_EQ(got.size(), qsizetype(want.size()));
    for (size_t i = 0; i < want.size(); ++i) {
        // The cast is needed because QList counts with a signed type and std::vector with an
        // unsigned one.
        const Account& a = got[qsizetype(i)];
        const Expected& e = want[i];
        // Adds the entry's name to a failure below, which otherwise would give only this
        // function's line.
        SCOPED_TRACE(e.name.toStdString());
        EXPECT_EQ(a.name(), e.name);
        EXPECT_EQ(a.username(), e.username);
        EXPECT_EQ(a.password(), e.password);
        EXPECT_EQ(a.website(), e.website);
        EXPECT_EQ(a.totpSecret(), e.totpSecret);
        EXPECT_EQ(a.issuer(), e.issuer);
        EXPECT_EQ(a.notes(), e.notes);
        EXPECT_EQ(a.category(), e.category);
        EXPECT_EQ(a.totpDigits(), e.digits);
        EXPECT_EQ(a.totpPeriod(), e.period);
        // The same for every parsed entry.
        EXPECT_TRUE(a.id().isEmpty());
        EXPECT_EQ(a.email(), std::nullopt);
        EXPECT_FALSE(a.isFavorite());
        EXPECT_EQ(a.createdAt(), kNow);
        EXPECT_EQ(a.updatedAt(), kNow);
        EXPECT_TRUE(a.securityQuestions().isEmpty());
        EXPECT_FALSE(a.recoveryCodes() || a.doorCode() || a.meta() || a.icon() || a.lastCopied());
    }
}

class ImportServiceTest : public testing::Test {
protected:
    // The service is built from this clock, so the clock has to be declared first: members are
    // initialised in the order of their declaration. A test may also set the clock later, and the
    // service then uses the new time.
    FixedClock clock{kNow};
    ImportService service{clock};
};

// ---- Chrome ----

TEST_F(ImportServiceTest, ChromeFileGivesEveryRowWithAPassword) {
    expectEntries(
        service.importFromChromeCsv(fixture("chrome.csv")),
        {
            {.name = "GitHub",
             .username = "alice",
             .password = "gh-secret",
             .website = "https://github.com/login"},
            // No name: the website's host.
            {.name = "accounts.example.org",
             .username = "bob",
             .password = "pw2",
             .website = "https://accounts.example.org:8443/signin"},
            // Neither name nor website.
            {.name = "Imported Account", .username = "carol", .password = "pw3"},
            // (the row without a password is skipped)
            {.name = "Bank, Inc.",
             .username = "eve \"the\" user",
             .password = "p,w\"4",
             .website = "https://bank.example.com"},
            {.name = "Last", .username = "frank", .password = "pw5", .website = "not a url at all"},
        });
}

TEST_F(ImportServiceTest, ChromeColumnsByTheirOtherNames) {
    // An empty password skips the row even if a second password column is filled: with
    // "password,password", the row ",second" gives nothing and "first,second" gives "first". In
    // the last case the website has no usable host, so the entry gets the fixed name, but the text
    // itself is still kept as its website.
    const struct {
        const char* what;
        QString text;
        std::vector<Expected> entries;
    } cases[] = {
        {"title, website, login, pass",
         "Title,Website,Login,Pass\nT,w.example,l,p\n",
         {{.name = "T", .username = "l", .password = "p", .website = "w.example"}}},
        // "site" is both a name and a website column; "email" is the last user name choice.
        {"site alone names the entry and is its website",
         "site,email,password\nexample.com,a@b.c,p\n",
         {{.name = "example.com", .username = "a@b.c", .password = "p", .website = "example.com"}}},
        {"name wins over title whatever the order",
         "title,name,password\nT,N,p\n",
         {{.name = "N", .password = "p"}}},
        {"leftmost of two password columns",
         "password,password\n,second\nfirst,second\n",
         {{.name = "Imported Account", .password = "first"}}},
        {"a short row has no password", "name,url,password\nShort,https://s.example\n", {}},
        {"only a header", "name,url,username,password\r\n", {}},
        {"nothing at all", "", {}},
        {"no password column", "name,url\nA,https://a.example\n", {}},
        {"cells are not trimmed",
         "name,password\n  padded  , p \n",
         {{.name = "  padded  ", .password = " p "}}},
        {"a website that is not http",
         "name,url,password\n,javascript:alert(1),p\n",
         {{.name = "Imported Account", .password = "p", .website = "javascript:alert(1)"}}},
    };
    for (const auto& c : cases) {
        // Names the table row in the output, as the entries' own names repeat between cases.
        SCOPED_TRACE(c.what);
        expectEntries(service.importFromChromeCsv(c.text), c.entries);
    }
}

TEST_F(ImportServiceTest, ChromeRowWithoutPasswordGivesNothing) {
    EXPECT_TRUE(service.importFromChromeCsv(fixture("chrome_no_password.csv")).isEmpty());
}

TEST_F(ImportServiceTest, ByteOrderMarkDoesNotHideTheFirstColumn) {
    // Column names must match exactly, so a mark left in front of the first header cell would make
    // that column look absent.
    expectEntries(service.importFromChromeCsv(fixture("chrome_bom.csv")),
                  {{.name = "Café",
                    .username = "me",
                    .password = "pw",
                    .website = "https://cafe.example.com"}});
}

// ---- Bitwarden ----

TEST_F(ImportServiceTest, BitwardenFileGivesLoginsWithPasswordOrTotp) {
    // The issuer is chosen in steps: the link's issuer parameter, then the issuer in the link's
    // label, then the host of the login URI. A row is kept when it has a password or a two-factor
    // value, which is why the broken link with its password remains, without a key.
    expectEntries(service.importFromBitwardenCsv(fixture("bitwarden.csv")),
                  {
                      // A plain key is taken as it stands; the issuer is the login URI's host.
                      {.name = "Mail",
                       .username = "me@example.com",
                       .password = "mail-pw",
                       .website = "https://mail.example.com/inbox",
                       .totpSecret = "JBSW Y3DP EHPK 3PXP",
                       .issuer = "mail.example.com",
                       .notes = "Line one, with a comma\nand \"quoted\" words",
                       .category = "Work"},
                      // Only an otpauth link: its key, digits, period and issuer.
                      {.name = "Imported Account",
                       .totpSecret = "JBFHX9CSUMMI2IFV",
                       .issuer = "ExampleCo",
                       .digits = 8,
                       .period = 60},
                      // (the secure note has neither password nor TOTP)
                      // A link that is not a TOTP link gives no key, and the host as issuer;
                      // the link itself is kept in the notes.
                      {.name = "Broken link",
                       .username = "player",
                       .password = "game-pw",
                       .website = "https://games.example.net",
                       .issuer = "games.example.net",
                       .notes = "Two-factor link not imported: otpauth://hotp/Games?secret=ABC",
                       .category = "Games"},
                      // The link's label names the issuer; the host is not used.
                      {.name = "Label issuer",
                       .website = "https://label.example.net",
                       .totpSecret = "GEZDGNBV",
                       .issuer = "LabelCo"},
                      // (the last row has neither password nor TOTP)
                  });
}

TEST_F(ImportServiceTest, BitwardenRowsOfOddShapes) {
    // An issuer parameter that is present but empty counts as given, so the host does not replace
    // it; the expected value is therefore "" and not absent. A file address is kept as the website
    // but names no issuer. Cells missing at the end of a short row are the same as empty ones.
    const struct {
        const char* what;
        QString text;
        std::vector<Expected> entries;
    } cases[] = {
        {"plain key without a login URI has no issuer",
         "name,login_totp\nKey only,ABCDEFGH\n",
         {{.name = "Key only", .totpSecret = "ABCDEFGH"}}},
        {"a URI that is not a safe link gives no issuer",
         "name,login_uri,login_password\nX,file:///etc/passwd,p\n",
         {{.name = "X", .password = "p", .website = "file:///etc/passwd"}}},
        {"a link's empty issuer parameter is kept over the host",
         "name,login_uri,login_totp\nE,https://e.example,otpauth://totp/x?secret=ABCD&issuer=\n",
         {{.name = "E", .website = "https://e.example", .totpSecret = "ABCD", .issuer = ""}}},
        {"header names are lower-cased, columns in any order",
         "LOGIN_PASSWORD,Name,Folder\np,N,F\n",
         {{.name = "N", .password = "p", .category = "F"}}},
        {"a row shorter than the header",
         "name,login_password,notes,folder\nShort,p\n",
         {{.name = "Short", .password = "p"}}},
        {"only a header",
         "folder,favorite,type,name,notes,fields,reprompt,login_uri,login_username,"
         "login_password,login_totp\n",
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        expectEntries(service.importFromBitwardenCsv(c.text), c.entries);
    }
}

// ---- Aegis ----

TEST_F(ImportServiceTest, AegisExportGivesEveryElementWithAKey) {
    // An empty issuer and an absent one are different here: the second entry expects "", while the
    // third leaves the issuer out and so expects none.
    expectEntries(
        service.importFromAegisJson(fixture("aegis.json")),
        {
            {.name = "alice@example.com", .totpSecret = "JBFHX9CSUMMI2IFV", .issuer = "Example"},
            // No name; the empty issuer stays as the file holds it.
            {.name = "Imported 2FA",
             .totpSecret = "GEZDGNBVGY3TQOJQ",
             .issuer = "",
             .digits = 8,
             .period = 60},
            // (an element with an empty key is skipped)
            {.name = "defaults", .totpSecret = "MFRGGZDF"},
        });
}

TEST_F(ImportServiceTest, AegisReadingStopsAtTheFirstUnreadableElement) {
    // An unreadable element does not throw or empty the result. The entries read before it are
    // returned and nothing after it is looked at.
    expectEntries(service.importFromAegisJson(fixture("aegis_bad_digits.json")),
                  {
                      {.name = "first", .totpSecret = "JBFHX9CSUMMI2IFV", .issuer = "One"},
                      {.name = "second", .totpSecret = "GEZDGNBVGY3TQOJQ", .issuer = "Two"},
                  });
}

TEST_F(ImportServiceTest, AegisExportProtectedByAPasswordGivesNothing) {
    // A protected export is not an error for the caller: it looks like a file without entries.
    EXPECT_TRUE(service.importFromAegisJson(fixture("aegis_encrypted.json")).isEmpty());
}

TEST_F(ImportServiceTest, AegisDocumentsOfOddShapes) {
    // The one good entry that the cases below reuse. Its missing digits and period take the
    // defaults 6 and 30.
    const Expected kept{.name = "kept", .totpSecret = "ABCD"};
    // Put before and, in some cases, also after a bad element. One kept entry in the result then
    // means that reading stopped there, whereas skipping the element would have given two.
    const QString keptElement = R"({"name":"kept","info":{"secret":"ABCD"}})";
    // Entries are sought in db first, and at the top level if db is an object without them; a db
    // of any other kind ends the search. Numeric limits are checked before narrowing: 4294967302
    // is 2^32 + 6 and would turn into an acceptable 6 in 32 bits. The period 86401 is one second
    // more than a day. A missing info skips just that element, while an info of the wrong kind
    // stops the reading.
    const struct {
        const char* what;
        QString text;
        std::vector<Expected> entries;
    } cases[] = {
        {"not JSON", "{not json", {}},
        {"not an object", "[1,2]", {}},
        {"no entries anywhere", R"({"db":{"version":2}})", {}},
        {"entries at the top level", "{\"entries\":[" + keptElement + "]}", {kept}},
        {"db without entries falls back to the top level",
         "{\"db\":{},\"entries\":[" + keptElement + "]}",
         {kept}},
        {"db as text stops before the top level",
         "{\"db\":\"x\",\"entries\":[" + keptElement + "]}",
         {}},
        {"db as null stops too", "{\"db\":null,\"entries\":[" + keptElement + "]}", {}},
        {"entries not an array", R"({"db":{"entries":{"a":1}}})", {}},
        {"an element that is not an object stops",
         "{\"db\":{\"entries\":[" + keptElement + ",7," + keptElement + "]}}",
         {kept}},
        {"info that is not an object stops",
         "{\"db\":{\"entries\":[" + keptElement + R"(,{"name":"x","info":"s"},)" + keptElement +
             "]}}",
         {kept}},
        {"a fractional period stops",
         "{\"db\":{\"entries\":[" + keptElement +
             R"(,{"name":"x","info":{"secret":"AB","period":30.5}}]}})",
         {kept}},
        {"200000000 digits stop",
         "{\"db\":{\"entries\":[" + keptElement +
             R"(,{"name":"x","info":{"secret":"AB","digits":200000000}}]}})",
         {kept}},
        {"5 digits stop",
         "{\"entries\":[" + keptElement + R"(,{"name":"x","info":{"secret":"AB","digits":5}}]})",
         {kept}},
        {"a period over a day stops",
         "{\"entries\":[" + keptElement +
             R"(,{"name":"x","info":{"secret":"AB","period":86401}}]})",
         {kept}},
        {"a period of zero stops",
         "{\"entries\":[" + keptElement + R"(,{"name":"x","info":{"secret":"AB","period":0}}]})",
         {kept}},
        {"digits past the integer range stop",
         "{\"entries\":[" + keptElement +
             R"(,{"name":"x","info":{"secret":"AB","digits":4294967302}}]})",
         {kept}},
        {"an element without info is skipped",
         "{\"db\":{\"entries\":[{\"name\":\"none\"}," + keptElement + "]}}",
         {kept}},
        {"numbers as texts",
         R"({"entries":[{"name":42,"issuer":7,"info":{"secret":123}}]})",
         {{.name = "42", .totpSecret = "123", .issuer = "7"}}},
        {"null members count as missing",
         R"({"entries":[{"name":null,"issuer":null,"info":{"secret":"AB","digits":null}}]})",
         {{.name = "Imported 2FA", .totpSecret = "AB"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        expectEntries(service.importFromAegisJson(c.text), c.entries);
    }
}

TEST_F(ImportServiceTest, AegisEntriesWithoutSha1TotpComeWithoutTheirKeyAndAreNamed) {
    // The elements differ in what rules out their key: the type for the first two, the algorithm
    // for the next two. "sha512" is in lower case to show that case does not matter. The last one
    // is an ordinary entry and proves that reading went on to the end.
    const QString text = R"({"db":{"entries":[
        {"type":"hotp","name":"Counter","issuer":"Bank","info":{"secret":"AB","algo":"SHA1",
         "digits":6,"counter":3}},
        {"type":"steam","name":"Steam","info":{"secret":"CD","algo":"SHA1","digits":5}},
        {"type":"totp","name":"Strong","info":{"secret":"EF","algo":"SHA256","digits":6}},
        {"type":"totp","name":"Stronger","info":{"secret":"GH","algo":"sha512","period":0}},
        {"type":"totp","name":"Plain","info":{"secret":"IJ","algo":"SHA1"}}
    ]}})";
    const ImportParse parsed = service.readAegisJson(text);
    // The Steam entry's five digits and the SHA-512 entry's period do not stop the reading:
    // those settings are not taken over.
    expectEntries(parsed.accounts, {{.name = "Counter", .issuer = "Bank"},
                                    {.name = "Steam"},
                                    {.name = "Strong"},
                                    {.name = "Stronger"},
                                    {.name = "Plain", .totpSecret = "IJ"}});
    // Lists the entries in file order with the reason in display form: "hotp" becomes HOTP and
    // "sha512" becomes SHA-512. The ordinary entry is not in it.
    EXPECT_EQ(parsed.notAs2fa, (QList<NotImportedAs2fa>{{"Counter", "HOTP"},
                                                        {"Steam", "Steam"},
                                                        {"Strong", "SHA-256"},
                                                        {"Stronger", "SHA-512"}}));
    ImportReport report;
    // Picks Counter and Strong and leaves out Steam between them, so the note has to join two
    // different reasons and two names.
    report.notAs2fa = parsed.notAs2fa.mid(0, 1) + parsed.notAs2fa.mid(2, 1);
    EXPECT_EQ(report.notes(),
              QStringList{"Not imported as 2FA: 2 entries use HOTP or SHA-256 (Counter, Strong)"});
}

TEST_F(ImportServiceTest, BitwardenRowWhoseLinkIsRefusedKeepsTheLinkInItsNotes) {
    // The key itself is plausible, but the algorithm is SHA256, so the whole link is refused.
    const QString link = "otpauth://totp/Bank:ann?secret=ABCDEFGH&algorithm=SHA256";
    const ImportParse parsed =
        service.readBitwardenCsv("name,login_uri,login_password,login_totp,notes\n"
                                 "Bank,https://bank.example,pw,\"" +
                                 link +
                                 "\",Branch 12\n"
                                 "Hotp,,pw,otpauth://hotp/x?secret=ABCD&counter=1,\n");
    // A refused link contributes nothing but its text. The issuer is therefore the host
    // bank.example, although the link's label says Bank, and the second row without a URI has
    // none. The sentence about the link follows existing notes after a blank line, or stands alone
    // when there are none, so the user can still recover the key.
    expectEntries(
        parsed.accounts,
        {{.name = "Bank",
          .password = "pw",
          .website = "https://bank.example",
          .issuer = "bank.example",
          .notes = "Branch 12\n\nTwo-factor link not imported: " + link},
         {.name = "Hotp",
          .password = "pw",
          .notes = "Two-factor link not imported: otpauth://hotp/x?secret=ABCD&counter=1"}});
    // Both accounts were imported with their passwords; this list tells the caller which of them
    // lost their two-factor key, and why.
    EXPECT_EQ(parsed.notAs2fa, (QList<NotImportedAs2fa>{{"Bank", "SHA-256"}, {"Hotp", "HOTP"}}));
}

TEST_F(ImportServiceTest, AegisExportNestedPastTheReadersBoundIsRefused) {
    // Nested this deep, a reader that calls itself for each level could run out of stack, so the
    // depth has to be bounded.
    const int depth = 100000;
    const QString text = "{\"entries\":" + QString(depth, u'[') + QString(depth, u']') + "}";
    // Unlike other unreadable documents, which give an empty list, this one throws, and callers
    // have to handle JsonLimitError.
    EXPECT_THROW(service.importFromAegisJson(text), JsonLimitError);
}

// ---- Export ----

Account entry(AccountFields fields) {
    // The clock is a temporary that is gone after this statement, so an account has to take its
    // time from it while being built.
    return Account(std::move(fields), FixedClock(kNow));
}

TEST_F(ImportServiceTest, CsvExportWritesNineColumnsAndDoorCodesWithNameAndFolderOnly) {
    // A door code makes an entry special for the CSV export, which has no column for it.
    DoorCode door;
    door.door = "Front";
    door.codes = {NamedCode{.label = "Kod", .code = "1234"}};
    // The first entry fills all nine columns and needs quoting in three of them, the second has
    // just a name, and the third has a password and notes that must not appear because it holds a
    // door code.
    const QList<Account> accounts{
        entry({.id = "1",
               .name = "Bank, Inc.",
               .username = "alice",
               .email = "a@example.com",
               .password = "p\"w",
               .totpSecret = "JBSWY3DP",
               .issuer = "Bank",
               .website = "https://bank.example.com",
               .notes = "first line, with a comma\nsecond line",
               .category = "Money"}),
        entry({.id = "2", .name = "Bare"}),
        entry({.id = "3",
               .name = "Gate",
               .password = "not exported",
               .notes = "nor this",
               .category = "Home",
               .doorCode = door}),
    };
    const QString csv = ImportService::exportToCsv(accounts);
    // Every row has nine cells, so eight separators, even when they are empty: Bare is followed by
    // eight commas, and Gate has eight before Home.
    EXPECT_EQ(csv, "name,username,email,password,website,totp_secret,issuer,notes,category\r\n"
                   "\"Bank, Inc.\",alice,a@example.com,\"p\"\"w\",https://bank.example.com,"
                   "JBSWY3DP,Bank,\"first line, with a comma\nsecond line\",Money\r\n"
                   "Bare,,,,,,,,\r\n"
                   "Gate,,,,,,,,Home\r\n");
    // The notes read back as one cell.
    const QList<QStringList> rows = CsvTable::parseRows(csv);
    // The header and three entries make four rows; a line feed in the notes that was not quoted
    // would make five.
    ASSERT_EQ(rows.size(), 4);
    // Column 7, counted from 0, is notes, and row 1 is the first entry below the header.
    EXPECT_EQ(rows[1][7], "first line, with a comma\nsecond line");
}

TEST_F(ImportServiceTest, EmptyVaultExportsHeaderOnlyCsvAndJsonWithEmptyAccounts) {
    EXPECT_EQ(ImportService::exportToCsv({}),
              "name,username,email,password,website,totp_secret,issuer,notes,category\r\n");
    // Without templates the member is left out altogether, while accounts is written even when
    // empty.
    EXPECT_EQ(service.exportToJson({}, {}),
              R"({"version":1,"exportedAt":"2025-03-01T10:20:30.123","accounts":[]})");
}

TEST_F(ImportServiceTest, JsonExportHoldsTemplatesAndEveryEntryInOrder) {
    // The ids run against the list order, so an export sorted by id would fail the checks below.
    const QList<Account> accounts{entry({.id = "b", .name = "Second by id, first in order"}),
                                  entry({.id = "a", .name = "Other", .password = "pw"})};
    // Template texts that parse as JSON are embedded as values, so "login" becomes an object. One
    // that does not parse is kept as a plain string, so a damaged template neither is lost nor
    // makes the export invalid.
    const QMap<QString, QString> templates{{"login", R"({"name":"Login","fields":[1,2]})"},
                                           {"broken", "{not json"}};
    const QString text = service.exportToJson(accounts, templates);
    const std::optional<Json> json = decodeJson(text);
    ASSERT_TRUE(json);
    EXPECT_EQ(text, encodeJson(*json)); // compact
    std::vector<std::string> keys;
    for (const auto& [key, value] : json->items())
        keys.push_back(key);
    // The order matters, not just the set of names: sorted members would begin with accounts.
    EXPECT_EQ(keys, (std::vector<std::string>{"version", "exportedAt", "templates", "accounts"}));
    EXPECT_EQ((*json)["version"], 1);
    EXPECT_EQ((*json)["templates"]["login"], Json::parse(R"({"name":"Login","fields":[1,2]})"));
    EXPECT_EQ((*json)["templates"]["broken"], "{not json");
    ASSERT_EQ((*json)["accounts"].size(), 2u);
    EXPECT_EQ((*json)["accounts"][0], accounts[0].toJson());
    EXPECT_EQ((*json)["accounts"][1], accounts[1].toJson());
}

TEST_F(ImportServiceTest, JsonExportTimeIsLocalWithoutZone) {
    // Given in UTC so that the export has to convert it. In a zone one hour ahead it reads
    // 2026-01-01T00:59:58.007, with the milliseconds padded to three digits.
    clock.set(QDateTime(QDate(2025, 12, 31), QTime(23, 59, 58, 7), Qt::UTC));
    const std::optional<Json> json = decodeJson(service.exportToJson({}, {}));
    ASSERT_TRUE(json);
    const QString at = QString::fromStdString((*json)["exportedAt"].get<std::string>());
    EXPECT_EQ(at, clock.now().toLocalTime().toString("yyyy-MM-dd'T'HH:mm:ss.zzz"));
    // A trailing Z would make readers take the local time for UTC.
    EXPECT_FALSE(at.endsWith('Z'));
}

} // namespace
