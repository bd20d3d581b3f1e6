/*
 * Checks how password exports of other programs become vault accounts, and how vault accounts are
 * written out as CSV and JSON. The import tests pass text, bytes or a file path to one service
 * whose clock is fixed, then compare the accounts field by field with a list of expected values
 * and, in many tests, the notes on what was skipped or changed. Most cases sit in tables inside a
 * test, and a trace names the failing row. The export tests compare the written text exactly, and
 * the CSV is also read back through the import to show which fields survive. Each test gets a
 * fresh clock and service, so none depends on the order of the others.
 */
#include "models/errors.h"
#include "models/json_reader.h"
#include "services/csv_table.h"
#include "services/import_service.h"
#include "services/vault_files.h"
#include "support/qt_printers.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace quillbox;

namespace {

// A local time with milliseconds that are not zero, so an export that drops them is noticed: the
// JSON test expects it as 2025-03-01T10:20:30.123.
const QDateTime kNow(QDate(2025, 3, 1), QTime(10, 20, 30, 123));

QString fixture(const char* name) {
    // The data directory is joined to the folder name by literal concatenation, so the macro must
    // expand to a string literal.
    return readUtf8File(QStringLiteral(QUILLBOX_TEST_DATA_DIR "/import/") + name);
}

// What one parsed entry must hold; every field not named here must be absent.
struct Expected {
    // Not optional, because an account without a name in its file is still expected to have one:
    // the website's host, "Imported Account" or "Imported 2FA", depending on the format and the
    // row.
    QString name;
    // An optional separates a missing value from an empty one: a case that names .issuer = ""
    // fails if the account has no issuer at all, and the other way round. The designated
    // initializers in the cases must keep the order in which these members are declared, or they
    // do not compile.
    std::optional<QString> username{};
    std::optional<QString> password{};
    std::optional<QString> website{};
    std::optional<QString> totpSecret{};
    std::optional<QString> issuer{};
    std::optional<QString> notes{};
    std::optional<QString> category{};
    // Cases that do not mention digits and period still demand 6 and 30. That also holds for
    // entries whose 2FA setup was refused: the Steam entry with five digits must leave the account
    // at 6.
    int digits = 6;
    int period = 30;
    std::optional<QString> email{};
    bool favorite = false;
    bool note = false; // a note entry
};

QList<Account> accountsOf(const ImportParse& parse) {
    QList<Account> accounts;
    // Only the account is taken from each entry, in the order of the parse, because the comparison
    // below goes by position.
    for (const ImportedEntry& entry : parse.entries)
        accounts.append(entry.account);
    return accounts;
}

// Compares by position, so a right set of accounts in the wrong order fails. The helper returns
// nothing because the ASSERT macros need a void function.
void expectEntries(const QList<Account>& got, const std::vector<Expected>& want) {
    // Stops before the loop could index past the end of a shorter list. An ASSERT here leaves only
    // this helper, so the calling test goes on with its next check.
    ASSERT_EQ(got.size(), qsizetype(want.size()));
    for (size_t i = 0; i < want.size(); ++i) {
        const Account& a = got[qsizetype(i)];
        const Expected& e = want[i];
        // Every failure below is reported with the expected name, which tells the entries of one
        // file apart.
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
        EXPECT_EQ(a.email(), e.email);
        EXPECT_EQ(a.isFavorite(), e.favorite);
        // An account without meta counts as not being a note, so e.note is true only when meta is
        // present and its kind is note. The check of meta first also keeps the arrow from reading
        // an empty value.
        EXPECT_EQ(a.meta() && a.meta()->kind == ItemKind::note, e.note);
        // The same for every parsed entry.
        EXPECT_TRUE(a.id().isEmpty());
        // Both times must come from the fixture's clock. A reader that asked the system for the
        // time would fail here.
        EXPECT_EQ(a.createdAt(), kNow);
        EXPECT_EQ(a.updatedAt(), kNow);
        // Expected has no member for these fields, so no case can ask for them. An import that
        // starts to fill one of them needs a new member there and a comparison in place of this
        // check.
        EXPECT_TRUE(a.securityQuestions().isEmpty());
        EXPECT_FALSE(a.recoveryCodes() || a.doorCode() || a.icon() || a.lastCopied());
    }
}

// Looks at the entries only. A test that cares about skipped or changed rows has to compare the
// notes of the parse itself.
void expectEntries(const ImportParse& got, const std::vector<Expected>& want) {
    expectEntries(accountsOf(got), want);
}

using Kind = ImportNote::Kind;

class ImportServiceTest : public testing::Test {
protected:
    // Must be declared before the service, since members are built in this order and the service
    // is constructed from the clock. A later change to the clock has to reach the service: the
    // last test sets a new time and expects it in the export.
    FixedClock clock{kNow};
    ImportService service{clock};
};

// ---- Every format, field by field ----

struct FormatCase {
    // Selects the reader. The format is given by the caller in every case and is not worked out
    // from the file's name or content.
    ImportSource source;
    const char* file;
    std::vector<Expected> entries;
    // Where each note points to depends on the format: CSV rows are named by line, JSON elements
    // by their number from 1. Skipped elements are counted too, so in the Aegis file the fourth
    // account kept is "entry 5 (Steam)", because entry 3 was skipped.
    QList<ImportNote> notes;
};

TEST_F(ImportServiceTest, EveryFormatKeepsEveryFieldItsFileHas) {
    // The formats differ in what makes a row worth keeping. Chrome and Firefox rows without a
    // password are skipped, while Bitwarden keeps "Nothing" for its user name and website and
    // skips only a row with nothing in it. One entry may also cause several notes: Mail in the
    // Bitwarden JSON has three, one for each kind of detail moved into its notes.
    const FormatCase cases[] = {
        {ImportSource::chrome,
         "chrome.csv",
         {
             {.name = "GitHub",
              .username = "alice",
              .password = "gh-secret",
              .website = "https://github.com/login",
              .notes = "Recovery e-mail is the work one, not home"},
             // No name: the website's host.
             {.name = "accounts.example.org",
              .username = "bob",
              .password = "pw2",
              .website = "https://accounts.example.org:8443/signin"},
             // Neither name nor website.
             {.name = "Imported Account", .username = "carol", .password = "pw3"},
             {.name = "Bank, Inc.",
              .username = "eve \"the\" user",
              .password = "p,w\"4",
              .website = "https://bank.example.com"},
             {.name = "Last",
              .username = "frank",
              .password = "pw5",
              .website = "not a url at all"},
         },
         {{Kind::skipped, "no password", "line 5 (No password)"}}},
        {ImportSource::bitwarden,
         "bitwarden.csv",
         {
             // A plain key is taken as it stands; the issuer is the login URI's host. The
             // custom fields follow the notes.
             {.name = "Mail",
              .username = "me@example.com",
              .password = "mail-pw",
              .website = "https://mail.example.com/inbox",
              .totpSecret = "JBSW Y3DP EHPK 3PXP",
              .issuer = "mail.example.com",
              .notes =
                  "Line one, with a comma\nand \"quoted\" words\n\nPIN: 4411\nRecovery: ask IT",
              .category = "Work",
              .favorite = true},
             // Only an otpauth link: its key, digits, period and issuer.
             {.name = "Imported Account",
              .totpSecret = "JBFHX9CSUMMI2IFV",
              .issuer = "ExampleCo",
              .digits = 8,
              .period = 60},
             {.name = "Secure note",
              .notes = "just a note",
              .category = "Home",
              .favorite = true,
              .note = true},
             // A link the vault cannot make codes from is kept in the notes.
             {.name = "Broken link",
              .username = "player",
              .password = "game-pw",
              .website = "https://games.example.net",
              .notes = "Two-factor link not imported: otpauth://hotp/Games?secret=ABC",
              .category = "Games"},
             // The link's label names the issuer; the host is not used.
             {.name = "Label issuer",
              .website = "https://label.example.net",
              .totpSecret = "GEZDGNBV",
              .issuer = "LabelCo"},
             // No password and no key, but a sign-in the owner kept.
             {.name = "Nothing", .username = "nobody", .website = "https://nothing.example.net"},
         },
         {{Kind::changed, "with custom fields in the notes", "line 2 (Mail)"},
          {Kind::changed, "without 2FA, HOTP is not supported (the link is in the notes)",
           "line 7 (Broken link)"},
          {Kind::skipped, "nothing in it", "line 10"}}},
        {ImportSource::bitwardenJson,
         "bitwarden.json",
         {
             {.name = "Mail",
              .username = "me",
              .password = "mail-pw",
              .website = "https://mail.work.example",
              .totpSecret = "JBFHX9CSUMMI2IFV",
              .issuer = "WorkMail",
              .notes = "Work account\n\nOther websites:\nhttps://webmail.work.example\n\n"
                       "PIN: 4411\n\nEarlier passwords:\nold-mail-pw (until "
                       "2024-03-01T10:00:00.000Z)",
              .category = "Work",
              .email = "me@work.example",
              .favorite = true},
             {.name = "Wi-Fi at home", .notes = "SSID quillnet, key in the drawer", .note = true},
             {.name = "Visa",
              .notes = "cardholderName: Ann Example\nbrand: Visa\nnumber: 4111111111111111\n"
                       "expMonth: 7\nexpYear: 2029\ncode: 123",
              .category = "Money",
              .note = true},
             {.name = "Shop",
              .username = "buyer",
              .password = "sh0p",
              .website = "https://shop.example.com"},
         },
         {{Kind::changed, "with more than one website (the others are in the notes)",
           "entry 1 (Mail)"},
          {Kind::changed, "with custom fields in the notes", "entry 1 (Mail)"},
          {Kind::changed, "with earlier passwords in the notes", "entry 1 (Mail)"},
          {Kind::changed, "as a note, with its card details in the notes", "entry 3 (Visa)"}}},
        {ImportSource::keepassxc,
         "keepassxc.csv",
         {
             {.name = "Forum",
              .username = "ann",
              .password = "f0rum!",
              .website = "https://forum.example.com/login"},
             {.name = "Work mail",
              .username = "ann@work.example",
              .password = "w0rk-mail",
              .website = "https://mail.work.example",
              .totpSecret = "JBFHX9CSUMMI2IFV",
              .issuer = "Work mail",
              .notes = "Server: imap.work.example\nPort 993",
              .category = "Work/Mail"},
             {.name = "Alarm code",
              .notes = "Front door: 4411, back door: 9031",
              .category = "Home",
              .note = true},
             // A password that looks like a formula is a password like any other.
             {.name = "Router",
              .username = "admin",
              .password = "=cmd|' /C calc'!A0",
              .website = "http://192.168.1.1",
              .totpSecret = "GEZDGNBVGY3TQOJQ",
              .issuer = "Router",
              .digits = 8,
              .period = 60},
         },
         {{Kind::skipped, "nothing in it", "line 7"}}},
        {ImportSource::firefox,
         "firefox.csv",
         {
             {.name = "www.mozilla.org",
              .username = "moz-user",
              .password = "m0z!llA",
              .website = "https://www.mozilla.org"},
             {.name = "intranet.example.com",
              .username = "staff",
              .password = "in,tra\"net",
              .website = "https://intranet.example.com"},
         },
         {{Kind::skipped, "no password", "line 4 (blank.example.com)"}}},
        {ImportSource::onePassword,
         "1password.csv",
         {
             {.name = "Shop",
              .username = "buyer@example.com",
              .password = "sh0p-pw",
              .website = "https://shop.example.com",
              .notes = "Gift card balance in the notes app",
              .category = "Shopping",
              .favorite = true},
             {.name = "Cloud",
              .username = "ops",
              .password = "cl0ud-pw",
              .website = "https://cloud.example.com/login",
              .totpSecret = "MFRGGZDFMZTWQ2LK",
              .issuer = "Cloud",
              .notes = "Tags: Servers, Critical",
              .category = "Work"},
             {.name = "Old forum",
              .username = "me",
              .password = "old-pw",
              .website = "https://old.example.net"},
         },
         {{Kind::changed, "with more than one tag (the others are in the notes)",
           "line 3 (Cloud)"}}},
        {ImportSource::aegis,
         "aegis.json",
         {
             {.name = "alice@example.com",
              .totpSecret = "JBFHX9CSUMMI2IFV",
              .issuer = "Example",
              .notes = "Backup phone has it too",
              .category = "Work",
              .favorite = true},
             // No name; the empty issuer stays as the file holds it.
             {.name = "Imported 2FA",
              .totpSecret = "GEZDGNBVGY3TQOJQ",
              .issuer = "",
              .digits = 8,
              .period = 60},
             {.name = "defaults", .totpSecret = "MFRGGZDF"},
             // Steam codes cannot be made here: the setup is kept in the notes.
             {.name = "Steam",
              .issuer = "Steam",
              .notes = "Two-factor setup not imported (Steam codes are not supported): key "
                       "STEAMKEYAAAA, algorithm SHA1, 5 digits, every 30 s",
              .category = "Games"},
         },
         {{Kind::skipped, "no 2FA key", "entry 3 (no secret)"},
          {Kind::changed, "without 2FA, Steam codes are not supported (the key is in the notes)",
           "entry 5 (Steam)"}}},
    };
    for (const FormatCase& c : cases) {
        SCOPED_TRACE(c.file);
        // Read from the file on disk, as the import does.
        const ImportParse parsed = service.read(
            c.source,
            ImportFile::atPath(QStringLiteral(QUILLBOX_TEST_DATA_DIR "/import/") + c.file));
        expectEntries(parsed, c.entries);
        // The whole list is compared, so wording, order and number of the notes all count, and an
        // unexpected extra note fails as well.
        EXPECT_EQ(parsed.notes, c.notes);
    }
}

TEST_F(ImportServiceTest, ChromeColumnsByTheirOtherNames) {
    // Columns are chosen by a ranking of header names, not by position, so "name" beats a "title"
    // that stands to its left. Of two columns with the same name only the leftmost is used: in
    // ",second" its cell is empty and the row gives no entry, although the second column has a
    // value. Missing columns and empty text give an empty result and no exception.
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
        SCOPED_TRACE(c.what);
        // This overload takes text that is already decoded, so the cases need no file. A table
        // without entries demands an empty result.
        expectEntries(service.read(ImportSource::chrome, c.text), c.entries);
    }
}

TEST_F(ImportServiceTest, ChromeRowWithoutPasswordGivesNothing) {
    // For this format a password is the condition for an entry; a user name or website alone is
    // not enough.
    EXPECT_TRUE(
        service.read(ImportSource::chrome, fixture("chrome_no_password.csv")).entries.isEmpty());
}

TEST_F(ImportServiceTest, ByteOrderMarkDoesNotHideTheFirstColumn) {
    // If the mark stayed attached to the first header cell, that header would match no known
    // column and its values would be lost. The accented name also shows that the text is decoded
    // as UTF-8.
    expectEntries(service.read(ImportSource::chrome, fixture("chrome_bom.csv")),
                  {{.name = "Café",
                    .username = "me",
                    .password = "pw",
                    .website = "https://cafe.example.com"}});
}

// ---- Odd shapes ----

TEST_F(ImportServiceTest, BitwardenRowsOfOddShapes) {
    // The issuer has an order of precedence. A link's own issuer parameter wins even when it is
    // empty, which is why the case with "issuer=" expects "" and not e.example. A plain key takes
    // the host of the login URI, and without such a URI the issuer stays absent.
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
        expectEntries(service.read(ImportSource::bitwarden, c.text), c.entries);
    }
}

TEST_F(ImportServiceTest, AegisReadingStopsAtTheFirstUnreadableElement) {
    // What was read before the bad element is kept; the file is not refused as a whole. The notes
    // about the rest are checked in a test of their own further down.
    expectEntries(service.read(ImportSource::aegis, fixture("aegis_bad_digits.json")),
                  {
                      {.name = "first", .totpSecret = "JBFHX9CSUMMI2IFV", .issuer = "One"},
                      {.name = "second", .totpSecret = "GEZDGNBVGY3TQOJQ", .issuer = "Two"},
                  });
}

TEST_F(ImportServiceTest, AegisExportProtectedByAPasswordGivesNothing) {
    // The result is empty, not an exception, so a caller cannot tell this case from an empty
    // export by the entries alone.
    EXPECT_TRUE(
        service.read(ImportSource::aegis, fixture("aegis_encrypted.json")).entries.isEmpty());
}

TEST_F(ImportServiceTest, AegisDocumentsOfOddShapes) {
    // The account that the well-formed element must give. It lacks an issuer, digits and period,
    // so the defaults apply.
    const Expected kept{.name = "kept", .totpSecret = "ABCD"};
    // The smallest element that is accepted. Cases place it before a bad element, where it must
    // survive, and some also place it after one, where it must not appear: kept, 7, kept gives one
    // account and not two.
    const QString keptElement = R"({"name":"kept","info":{"secret":"ABCD"}})";
    // An element without info is passed over and the reading goes on, but a value of the wrong
    // kind or out of range ends it. The value 4294967302 is 2^32 + 6, so a reader that cut it to
    // 32 bits would see a valid 6 and accept it. The period 86401 is one second more than a day.
    // Null counts as missing inside an element, but a "db" that is null does not fall back to the
    // entries at the top level.
    const struct {
        const char* what;
        QString text;
        std::vector<Expected> entries;
    } cases[] = {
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
        expectEntries(service.read(ImportSource::aegis, c.text), c.entries);
    }
}

TEST_F(ImportServiceTest, AegisSetupsWithoutSha1TotpAreKeptInTheNotesAndNamed) {
    // Four setups that cannot be used and one that can. The unusable ones differ in type or in
    // algorithm, and "sha512" is in lower case to show that the algorithm is recognised whatever
    // its case.
    const QString text = R"({"db":{"entries":[
        {"type":"hotp","name":"Counter","issuer":"Bank","info":{"secret":"AB","algo":"SHA1",
         "digits":6,"counter":3}},
        {"type":"steam","name":"Steam","info":{"secret":"CD","algo":"SHA1","digits":5}},
        {"type":"totp","name":"Strong","info":{"secret":"EF","algo":"SHA256","digits":6}},
        {"type":"totp","name":"Stronger","info":{"secret":"GH","algo":"sha512","period":0}},
        {"type":"totp","name":"Plain","info":{"secret":"IJ","algo":"SHA1"}}
    ]}})";
    const ImportParse parsed = service.read(ImportSource::aegis, text);
    // The Steam entry's five digits and the SHA-512 entry's period do not stop the reading:
    // those settings are not taken over as codes, only written down.
    const QString kept = "Two-factor setup not imported (%1 codes are not supported): %2";
    // The kept text lists only settings the file has: "Strong" has no period, so no "every ... s"
    // follows, and "Counter" ends with its counter. The algorithm is written as the file spells
    // it, so "sha512" stands beside the heading's "SHA-512". None of these four accounts may have
    // a key, since a key would make the vault show wrong codes.
    expectEntries(
        parsed,
        {{.name = "Counter",
          .issuer = "Bank",
          .notes = kept.arg("HOTP", "key AB, algorithm SHA1, 6 digits, counter 3")},
         {.name = "Steam", .notes = kept.arg("Steam", "key CD, algorithm SHA1, 5 digits")},
         {.name = "Strong", .notes = kept.arg("SHA-256", "key EF, algorithm SHA256, 6 digits")},
         {.name = "Stronger", .notes = kept.arg("SHA-512", "key GH, algorithm sha512, every 0 s")},
         {.name = "Plain", .totpSecret = "IJ"}});
    const QString without = "without 2FA, %1 codes are not supported (the key is in the notes)";
    // Four notes for five entries: "Plain" was taken over completely and is not mentioned.
    EXPECT_EQ(parsed.notes, (QList<ImportNote>{
                                {Kind::changed, without.arg("HOTP"), "entry 1 (Counter)"},
                                {Kind::changed, without.arg("Steam"), "entry 2 (Steam)"},
                                {Kind::changed, without.arg("SHA-256"), "entry 3 (Strong)"},
                                {Kind::changed, without.arg("SHA-512"), "entry 4 (Stronger)"},
                            }));
}

TEST_F(ImportServiceTest, AegisRowsAfterAnUnreadableElementAreNamedAsNotRead) {
    const ImportParse parsed = service.read(ImportSource::aegis, fixture("aegis_bad_digits.json"));
    // Shows that the two readable entries survive before the notes are looked at.
    ASSERT_EQ(parsed.entries.size(), 2);
    // The next lines index the first note, so an empty list has to end the test here.
    ASSERT_FALSE(parsed.notes.isEmpty());
    EXPECT_EQ(parsed.notes[0].kind, Kind::skipped);
    EXPECT_TRUE(parsed.notes[0].detail.contains("the reading stopped there"));
    // The first note is about the element that stopped the reading; each later one stands for an
    // element that was never looked at and must say so in the same words.
    for (const ImportNote& note : parsed.notes.mid(1))
        EXPECT_EQ(note.detail, "not read: the reading stopped at an entry before it");
}

TEST_F(ImportServiceTest, BitwardenRowWhoseLinkIsRefusedKeepsTheLinkInItsNotes) {
    // A TOTP link with a valid key, refused only for its algorithm. Dropping the algorithm and
    // keeping the key would give codes that the site rejects.
    const QString link = "otpauth://totp/Bank:ann?secret=ABCDEFGH&algorithm=SHA256";
    const ImportParse parsed = service.read(
        ImportSource::bitwarden, "name,login_uri,login_password,login_totp,notes\n"
                                 "Bank,https://bank.example,pw,\"" +
                                     link +
                                     "\",Branch 12\n"
                                     "Hotp,,pw,otpauth://hotp/x?secret=ABCD&counter=1,\n");
    // A blank line separates the link from existing notes, and a row with empty notes starts
    // directly with the link. "Bank" has no issuer here despite its website, since the host is
    // used only along with a key.
    expectEntries(
        parsed,
        {{.name = "Bank",
          .password = "pw",
          .website = "https://bank.example",
          .notes = "Branch 12\n\nTwo-factor link not imported: " + link},
         {.name = "Hotp",
          .password = "pw",
          .notes = "Two-factor link not imported: otpauth://hotp/x?secret=ABCD&counter=1"}});
    const QString without = "without 2FA, %1 is not supported (the link is in the notes)";
    EXPECT_EQ(parsed.notes,
              (QList<ImportNote>{{Kind::changed, without.arg("SHA-256"), "line 2 (Bank)"},
                                 {Kind::changed, without.arg("HOTP"), "line 3 (Hotp)"}}));
}

TEST_F(ImportServiceTest, ReportLinesNameEveryRowOrTheFirstFewAndHowManyMore) {
    ImportReport report;
    // The duplicates are spread among the other notes and have no detail, to show that rows are
    // gathered by kind and reason and not by being neighbours.
    report.notes = {{Kind::duplicate, {}, "line 2 (GitHub)"},
                    {Kind::skipped, "no password", "line 4"},
                    {Kind::duplicate, {}, "line 5 (Mail)"},
                    {Kind::changed, "with custom fields in the notes", "line 6 (Bank)"},
                    {Kind::duplicate, {}, "line 9 (Bank)"}};
    // Groups are expected in the order in which their first note appears. The detail stands in
    // brackets for skipped rows and is part of the sentence for changed ones. "1 row skipped" is
    // the singular form.
    EXPECT_EQ(report.lines(),
              (QStringList{
                  "3 already in the vault: line 2 (GitHub), line 5 (Mail), line 9 (Bank)",
                  "1 row skipped (no password): line 4",
                  "1 imported with custom fields in the notes: line 6 (Bank)",
              }));
    // The argument limits how many rows are named in a line, not how many lines there are: 3
    // duplicates with 1 named leaves "and 2 more".
    EXPECT_EQ(report.lines(1).first(), "3 already in the vault: line 2 (GitHub) and 2 more");
}

// ---- Files refused as a whole, and big files ----

TEST_F(ImportServiceTest, FilesRefusedAsAWholeSayWhy) {
    const struct {
        ImportSource source;
        QByteArray bytes;
        QString message;
    } cases[] = {
        {ImportSource::chrome,
         "name,url,username,password\nA,https://a.example,u,p\n\"B,https://b.example,u,p\n",
         "Line 3: a quote is not closed"},
        {ImportSource::keepassxc, "\"Title\",\"Password\"\n\"A\",\"p\n\xff\"\n",
         "Line 3: the text is not valid UTF-8"},
        {ImportSource::bitwarden, "name,login_password\nA,caf\xc3",
         "Line 2: the text is not valid UTF-8"},
        {ImportSource::aegis, "{\"db\":{\"entries\":[\n{\"name\":\"a\"},\n{oops}\n]}}",
         "Line 3: the text is not valid JSON"},
        {ImportSource::bitwardenJson, "{\"items\":[]} trailing",
         "Line 1: the text is not valid JSON"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message.toStdString());
        // The message has to be compared, so the exception is caught by hand. Another type of
        // exception is not caught here and fails the test through the test framework.
        try {
            service.read(c.source, ImportFile::ofBytes(c.bytes));
            // Reached only when the read returns normally; without it a file that is accepted by
            // mistake would pass unnoticed.
            ADD_FAILURE() << "not refused";
        } catch (const FormatError& e) {
            EXPECT_EQ(e.message(), c.message);
        }
    }
}

TEST_F(ImportServiceTest, AFileLargerThanTheCapIsRefusedBeforeReadingIt) {
    // Removes the directory with its file when the test ends, also after a failed ASSERT.
    QTemporaryDir dir;
    const QString path = dir.filePath("huge.csv");
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // One byte more than the cap, the smallest size that must be refused.
    ASSERT_TRUE(file.resize(kMaxImportFileBytes + 1)); // sparse: no disk is used
    file.close();
    try {
        service.read(ImportSource::chrome, ImportFile::atPath(path));
        ADD_FAILURE() << "not refused";
    } catch (const FileError& e) {
        // A size over the cap is reported as a FileError, while bad content in the test above is a
        // FormatError.
        EXPECT_EQ(e.message(), "The file is larger than 4 GiB");
    }
}

TEST_F(ImportServiceTest, AFileLargerThanSixteenMebibytesReadsBlockByBlockAsTheSameTextWhole) {
    // Rows with long notes, of lengths that make the blocks end inside characters, quotes and
    // CR LF pairs: more than 17 MiB, which the import once refused.
    QString text = "name,url,username,password,note\r\n";
    // The size is counted in UTF-16 units, and the file on disk is larger still because é, ✓ and
    // 日本 take two or three bytes each in UTF-8. With about 16 KiB for each row this makes roughly
    // 1,080 rows. The i % 7 varies the length of the note, so the rows do not fall on the same
    // place in every block.
    for (int i = 0; text.size() < 17 * 1024 * 1024; ++i)
        text += QStringLiteral(
                    "Café %1,https://s%1.example,user%1,p\"w%1,\"é ✓ 日本\r\n\"\"%2\"\"\"\r\n")
                    .arg(i)
                    .arg(QString(16 * 1024 + i % 7, u'n'));
    QTemporaryDir dir;
    const QString path = dir.filePath("big.csv");
    QFile file(path);
    // Opened without the Text flag, so the CR LF pairs reach the disk unchanged on every platform.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text.toUtf8());
    file.close();
    QList<qint64> progress;
    // Only the first number of each progress call is kept; the second is ignored.
    const ImportParse fromFile = service.read(ImportSource::chrome, ImportFile::atPath(path),
                                              [&](qint64 done, qint64) { progress.append(done); });
    // The same text parsed in one piece is the yardstick. The test therefore shows that both ways
    // agree, not that a given row has a given value.
    const QList<QStringList> rows = CsvTable::parseRows(text);
    // One less because the first row is the header, which is also why row i is compared with entry
    // i - 1 below.
    ASSERT_EQ(fromFile.entries.size(), rows.size() - 1);
    for (qsizetype i = 1; i < rows.size(); ++i) {
        const Account& a = fromFile.entries[i - 1].account;
        // ASSERT and not EXPECT, so a shift in the rows ends the test at the first difference and
        // does not print a thousand notes of 16 KiB.
        ASSERT_EQ(a.name(), rows[i][0]);
        ASSERT_EQ(a.password(), rows[i][3]);
        ASSERT_EQ(a.notes(), rows[i][4]);
    }
    // Progress came block by block, up to the whole file.
    ASSERT_GE(progress.size(), 3);
    // Progress is measured in bytes of the file, so it is compared with the UTF-8 size;
    // text.size() would be smaller.
    EXPECT_EQ(progress.last(), text.toUtf8().size());
}

TEST_F(ImportServiceTest, AegisExportNestedPastTheReadersBoundIsRefused) {
    const int depth = 100000;
    // Brackets are balanced, so the text is valid JSON and only its depth can be the reason for
    // the refusal. A reader that calls itself for each level without a bound could run out of
    // stack here.
    const QString text = "{\"entries\":" + QString(depth, u'[') + QString(depth, u']') + "}";
    EXPECT_THROW(service.read(ImportSource::aegis, text), JsonLimitError);
}

// ---- Export ----

Account entry(AccountFields fields) {
    // Uses the same fixed time as the fixture, so the account's own times are known and do not
    // change from run to run.
    return Account(std::move(fields), FixedClock(kNow));
}

// Eleven columns, so every exported row needs ten separators even when most cells are empty. The
// lines end in CR LF.
const QString kCsvHeader = "folder,favorite,type,name,notes,fields,reprompt,login_uri,"
                           "login_username,login_password,login_totp\r\n";

TEST_F(ImportServiceTest, CsvExportIsInBitwardenFormAndReadsBackField) {
    // A door code has no column in this format. "Gate" is written as a note with its name and
    // folder only; its password and notes are left out, as their texts say.
    DoorCode door;
    door.door = "Front";
    door.codes = {NamedCode{.label = "Kod", .code = "1234"}};
    // Marks "Wi-Fi" as a note, so its type must come from the meta, while "Bare", which has no
    // meta, is written as a login.
    ItemMeta noteKind;
    noteKind.kind = ItemKind::note;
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
               .totpDigits = 8,
               .totpPeriod = 60,
               .category = "Money",
               .isFavorite = true}),
        entry({.id = "2", .name = "Bare"}),
        entry({.id = "3",
               .name = "Gate",
               .password = "not exported",
               .notes = "nor this",
               .category = "Home",
               .doorCode = door}),
        entry({.id = "4", .name = "Plain key", .password = "pw", .totpSecret = "MFRGGZDF"}),
        // What a spreadsheet would run as a formula is written with an apostrophe in front.
        entry({.id = "5",
               .name = "=HYPERLINK(\"http://evil.example\",\"x\")",
               .username = "@admin",
               .password = "-5+3",
               .notes = "'=already quoted"}),
        entry({.id = "6", .name = "Wi-Fi", .notes = "SSID quill", .meta = noteKind}),
    };
    const QString csv = ImportService::exportToCsv(accounts);
    // A key with its own issuer, digits and period is written as an otpauth link, whose label is
    // "Bank:Bank, Inc." percent-encoded; "Plain key" keeps its bare key. The e-mail has no column
    // and goes into the custom fields as "email: ...". A text that already begins with '= gets one
    // more apostrophe: '=already quoted becomes ''=already quoted, and the import takes one away
    // again. Without that second mark the import would strip the owner's own apostrophe.
    EXPECT_EQ(csv, kCsvHeader +
                       "Money,1,login,\"Bank, Inc.\",\"first line, with a comma\nsecond line\","
                       "email: a@example.com,,https://bank.example.com,alice,\"p\"\"w\","
                       "otpauth://totp/Bank%3ABank%2C%20Inc.?secret=JBSWY3DP&issuer=Bank&digits=8&"
                       "period=60\r\n"
                       ",,login,Bare,,,,,,,\r\n"
                       "Home,,note,Gate,,,,,,,\r\n"
                       ",,login,Plain key,,,,,,pw,MFRGGZDF\r\n"
                       ",,login,\"'=HYPERLINK(\"\"http://evil.example\"\",\"\"x\"\")\",''=already "
                       "quoted,,,,'@admin,'-5+3,\r\n"
                       ",,note,Wi-Fi,SSID quill,,,,,,\r\n");

    // Our own import takes every field the format carries back, the formulas as they were.
    expectEntries(service.read(ImportSource::bitwarden, csv),
                  {{.name = "Bank, Inc.",
                    .username = "alice",
                    .password = "p\"w",
                    .website = "https://bank.example.com",
                    .totpSecret = "JBSWY3DP",
                    .issuer = "Bank",
                    .notes = "first line, with a comma\nsecond line",
                    .category = "Money",
                    .digits = 8,
                    .period = 60,
                    .email = "a@example.com",
                    .favorite = true},
                   {.name = "Bare"},
                   {.name = "Gate", .category = "Home", .note = true},
                   {.name = "Plain key", .password = "pw", .totpSecret = "MFRGGZDF"},
                   {.name = "=HYPERLINK(\"http://evil.example\",\"x\")",
                    .username = "@admin",
                    .password = "-5+3",
                    .notes = "'=already quoted"},
                   {.name = "Wi-Fi", .notes = "SSID quill", .note = true}});
}

TEST_F(ImportServiceTest, EmptyVaultExportsHeaderOnlyCsvAndJsonWithEmptyAccounts) {
    EXPECT_EQ(ImportService::exportToCsv({}), kCsvHeader);
    // With no templates the "templates" key is left out, while "accounts" is written even when it
    // is an empty list.
    EXPECT_EQ(service.exportToJson({}, {}),
              R"({"version":1,"exportedAt":"2025-03-01T10:20:30.123","accounts":[]})");
}

TEST_F(ImportServiceTest, JsonExportHoldsTemplatesAndEveryEntryInOrder) {
    // Ids in reverse alphabetical order, so an export that sorts by id would fail.
    const QList<Account> accounts{entry({.id = "b", .name = "Second by id, first in order"}),
                                  entry({.id = "a", .name = "Other", .password = "pw"})};
    // One template is valid JSON and must be nested as an object; the other cannot be parsed and
    // must be kept as plain text, so that nothing the owner wrote is lost.
    const QMap<QString, QString> templates{{"login", R"({"name":"Login","fields":[1,2]})"},
                                           {"broken", "{not json"}};
    const QString text = service.exportToJson(accounts, templates);
    const std::optional<Json> json = decodeJson(text);
    // The value is dereferenced from here on, so text that cannot be decoded has to end the test.
    ASSERT_TRUE(json);
    // Decoding and encoding again must give the same characters, which holds only if the export
    // has no extra spaces and the keys keep their order.
    EXPECT_EQ(text, encodeJson(*json)); // compact
    std::vector<std::string> keys;
    for (const auto& [key, value] : json->items())
        keys.push_back(key);
    // The order is part of the format. A JSON type that sorts its keys would put "accounts" first.
    EXPECT_EQ(keys, (std::vector<std::string>{"version", "exportedAt", "templates", "accounts"}));
    EXPECT_EQ((*json)["version"], 1);
    EXPECT_EQ((*json)["templates"]["login"], Json::parse(R"({"name":"Login","fields":[1,2]})"));
    EXPECT_EQ((*json)["templates"]["broken"], "{not json");
    ASSERT_EQ((*json)["accounts"].size(), 2u);
    // Compared with the account's own JSON, so this test follows changes to the account's fields
    // and checks only that the export passes them on whole.
    EXPECT_EQ((*json)["accounts"][0], accounts[0].toJson());
    EXPECT_EQ((*json)["accounts"][1], accounts[1].toJson());
}

TEST_F(ImportServiceTest, JsonExportTimeIsLocalWithoutZone) {
    // A UTC time, because kNow is already local and would hide a missing conversion. Seven
    // milliseconds must be padded to .007. In a zone one hour ahead of UTC the result is
    // 2026-01-01T00:59:58.007, where even the year changes.
    clock.set(QDateTime(QDate(2025, 12, 31), QTime(23, 59, 58, 7), Qt::UTC));
    const std::optional<Json> json = decodeJson(service.exportToJson({}, {}));
    ASSERT_TRUE(json);
    const QString at = QString::fromStdString((*json)["exportedAt"].get<std::string>());
    // The expected text is worked out in the zone of the machine, so the test passes wherever it
    // runs.
    EXPECT_EQ(at, clock.now().toLocalTime().toString("yyyy-MM-dd'T'HH:mm:ss.zzz"));
    // On a machine set to UTC the local time equals the UTC time, so the missing zone letter is
    // checked separately.
    EXPECT_FALSE(at.endsWith('Z'));
}

} // namespace
