/*
 * Tests an in-memory index of vault entries without a database: search, quick filters, folders,
 * sort order, counters and updates by copy. Small helpers build entries from a few named fields,
 * fill an index and reduce its result to ids, so one comparison checks both which entries came
 * back and in what order. The second half adds a slow search, written text by text, and a seeded
 * generator of awkward strings. The last test compares the two searches after every change of the
 * query or of the entries.
 */
#include "providers/vault_index.h"
#include "support/qt_printers.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <random>

using namespace quillbox;

namespace {

// A fixed instant instead of the system clock: copy times are set relative to it, so the orders
// that depend on them come out the same on each run.
const QDateTime kNow(QDate(2025, 6, 1), QTime(12, 0), Qt::UTC);

VaultIndex::Entry entry(AccountFields fields) {
    // An entry without a name is named after its id. Tests that leave names out can therefore read
    // the expected order straight from the ids.
    if (fields.name.isEmpty())
        fields.name = fields.id;
    return std::make_shared<Account>(std::move(fields));
}

// Returns the index by value, so each test owns its own and can change it freely.
VaultIndex indexOf(QList<VaultIndex::Entry> entries) {
    VaultIndex index;
    index.setEntries(std::move(entries));
    return index;
}

// Keeps the order of the accounts: the tests compare lists, not sets, and a wrong order fails as a
// missing entry does.
QStringList idsOf(const QList<AccountRef>& accounts) {
    QStringList ids;
    for (const AccountRef& a : accounts)
        ids << a->id();
    return ids;
}

// With the default filter nothing is left out, so the result is the whole index in list order.
// Templates matter only to the cases that filter by one.
QStringList listed(const VaultIndex& index, VaultFilter filter = {},
                   const TemplateSet& templates = TemplateSet()) {
    return idsOf(index.filtered(filter, templates));
}

} // namespace

TEST(VaultIndexTest, SearchLooksInTheListedFieldsInAnyCase) {
    // By name the order is Bank, Code host, GitHub, Mail, Office, Shop, Vault, which gives the ids
    // issuer, site, github, user, door, email, secret. That is why "git" yields site before
    // github, and door last.
    const VaultIndex index = indexOf({
        entry({.id = "github", .name = "GitHub"}),
        entry({.id = "site", .name = "Code host", .website = "https://GITLAB.example"}),
        entry({.id = "door", .name = "Office", .doorCode = DoorCode{.door = "Gitter gate"}}),
        entry({.id = "user", .name = "Mail", .username = "Alice.W"}),
        entry({.id = "email", .name = "Shop", .email = "bob@Example.org"}),
        entry({.id = "issuer", .name = "Bank", .issuer = "ACME Bank"}),
        entry({.id = "secret", .name = "Vault", .password = "gitpass", .notes = "git notes"}),
    });
    struct Case {
        const char* query;
        QStringList ids; // in list order (by name)
    } cases[] = {
        {"git", {"site", "github", "door"}},
        {"GIT", {"site", "github", "door"}},
        {"alice", {"user"}},
        {"@example", {"email"}},
        {"acme", {"issuer"}},
        {"gitpass", {}}, // passwords and notes are never searched
        {"notes", {}},
        {"", {"issuer", "site", "github", "user", "door", "email", "secret"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(listed(index, {.searchQuery = c.query}), c.ids) << c.query;
}

// Runs each filter over the same seven entries. Their names are their ids, so entries of equal
// rank come out in the order of the ids.
TEST(VaultIndexTest, QuickFiltersAndFolderKeepTheirEntries) {
    // Template rows as stored: the key maps to the template's JSON. Only this key exists, so
    // "t_deleted0" below points at nothing and its entry falls back to the template of its kind.
    const QMap<QString, QString> rows{
        {"t_00000001", R"({"name":"Routers","icon":"device","modules":["password"]})"}};
    const TemplateSet templates(rows);
    const VaultIndex index = indexOf({
        entry({.id = "totp", .totpSecret = "JBFHX9CSUMMI2IFV", .category = "Work"}),
        entry({.id = "emptyTotp", .totpSecret = "", .category = "work"}),
        entry({.id = "fav", .category = "Work", .isFavorite = true}),
        entry({.id = "wifi", .meta = ItemMeta{.kind = ItemKind::wifi}}),
        entry({.id = "userTemplate",
               .meta = ItemMeta{.kind = ItemKind::wifi, .templateKey = "t_00000001"}}),
        entry({.id = "goneTemplate",
               .meta = ItemMeta{.kind = ItemKind::wifi, .templateKey = "t_deleted0"}}),
        entry({.id = "door", .doorCode = DoorCode{.door = "Gate"}}),
    });
    // A template filter needs both parts: the option that turns it on and the key it compares
    // with.
    const auto byTemplate = [](const char* key) {
        return VaultFilter{.option = FilterOption::template_, .templateFilter = key};
    };
    struct Case {
        const char* name;
        VaultFilter filter;
        QStringList ids;
    } cases[] = {
        {"totp needs a non-empty secret", {.option = FilterOption::totp}, {"totp"}},
        {"favourites", {.option = FilterOption::favorites}, {"fav"}},
        {"wifi template: a user template wins, a missing one falls back",
         byTemplate("wifi"),
         {"goneTemplate", "wifi"}},
        {"user template", byTemplate("t_00000001"), {"userTemplate"}},
        {"door codes follow their own template", byTemplate("doorCode"), {"door"}},
        {"folder matches exactly", {.folder = QString("Work")}, {"fav", "totp"}},
        {"folder and filter together",
         {.folder = QString("Work"), .option = FilterOption::totp},
         {"totp"}},
    };
    // For the folder "Work", emptyTotp drops out because its folder is "work"; fav precedes totp
    // as a favourite. Adding the totp option then leaves totp alone.
    for (const Case& c : cases)
        EXPECT_EQ(listed(index, c.filter, templates), c.ids) << c.name;
}

// Each rule is set against the next one. "z fav" beats "b fav" because it was copied, and "Zulu",
// copied a minute ago, beats "Aardvark", copied three days ago. Names decide only among the rest,
// and without regard to case: apple, Banana, Zeta.
TEST(VaultIndexTest, SortPutsFavouritesThenRecentCopiesThenNamesInCodeUnitOrder) {
    const VaultIndex index = indexOf({
        entry({.id = "zeta", .name = "Zeta"}),
        entry({.id = "eclair", .name = "Éclair"}),
        entry({.id = "apple", .name = "apple"}),
        entry({.id = "under", .name = "_under"}),
        entry({.id = "Banana", .name = "Banana"}),
        entry({.id = "copiedOld", .name = "Aardvark", .lastCopied = kNow.addDays(-3)}),
        entry({.id = "copiedNew", .name = "Zulu", .lastCopied = kNow.addSecs(-60)}),
        entry({.id = "favB", .name = "b fav", .isFavorite = true}),
        entry({.id = "favCopied", .name = "z fav", .isFavorite = true, .lastCopied = kNow}),
    });
    // "é" (U+00E9) sorts after "z" by code unit; "_" before every lower-case letter.
    EXPECT_EQ(listed(index), (QStringList{"favCopied", "favB", "copiedNew", "copiedOld", "under",
                                          "apple", "Banana", "zeta", "eclair"}));
}

TEST(VaultIndexTest, AnUpdateIsAChangedCopyAndTheOrderFollowsIt) {
    VaultIndex index = indexOf({entry({.id = "a"}), entry({.id = "b"})});
    EXPECT_EQ(listed(index), (QStringList{"a", "b"}));
    // Keeps the object from before the update alive, so the checks below can tell a changed copy
    // from a change made in place.
    const AccountRef before = index.find("b");
    const AccountRef after = index.update("b", [](Account& e) { e.setFavorite(true); });
    ASSERT_TRUE(after);
    EXPECT_NE(before, after);
    EXPECT_FALSE(before->isFavorite()); // whoever holds the old object reads it unchanged
    EXPECT_EQ(index.find("b"), after);
    EXPECT_EQ(listed(index), (QStringList{"b", "a"}));
    // A copy time lifts "a" only among entries that are not favourites, so "b" stays in front.
    index.update("a", [](Account& e) { e.setLastCopied(kNow); });
    EXPECT_EQ(listed(index), (QStringList{"b", "a"})); // favourites still first
    // An unknown id gives an empty result, and no entry is made for it.
    EXPECT_FALSE(index.update("gone", [](Account& e) { e.setFavorite(true); }));
}

// A folder ranks by the newest copy among its entries. In the second case A has copies from two
// days ago, now and five days ago, B one from yesterday. Taking A's first or last listed copy
// instead of its newest would put B in front.
TEST(VaultIndexTest, FoldersPutRecentCopiesFirstThenNamesCaseSensitively) {
    struct Case {
        const char* name;
        QList<VaultIndex::Entry> entries;
        QStringList folders;
    } cases[] = {
        {"a copied folder comes first",
         {entry({.id = "1", .category = "Bank"}), entry({.id = "2", .category = "Work"}),
          entry({.id = "3", .category = "Work", .lastCopied = kNow.addDays(-1)})},
         {"Work", "Bank"}},
        {"the most recent copy of a folder counts",
         {entry({.id = "1", .category = "A", .lastCopied = kNow.addDays(-2)}),
          entry({.id = "2", .category = "B", .lastCopied = kNow.addDays(-1)}),
          entry({.id = "3", .category = "A", .lastCopied = kNow}),
          entry({.id = "4", .category = "A", .lastCopied = kNow.addDays(-5)})},
         {"A", "B"}},
        {"no copies: upper case before lower case",
         {entry({.id = "1", .category = "apple"}), entry({.id = "2", .category = "Zoo"}),
          entry({.id = "3", .category = "Bank"}), entry({.id = "4", .category = "apple"})},
         {"Bank", "Zoo", "apple"}},
        {"no folder and the empty folder are skipped",
         {entry({.id = "1"}), entry({.id = "2", .category = ""})},
         {}},
    };
    // Without copies the names compare by code unit: "Z" (0x5A) comes before "a" (0x61), so Zoo
    // precedes apple. The folder apple has two entries but is listed once.
    for (const Case& c : cases)
        EXPECT_EQ(indexOf(c.entries).folders(), c.folders) << c.name;
}

// An empty two-factor secret counts as none, so only the first of the three entries is in
// withTotp.
TEST(VaultIndexTest, StatsCountAllEntries) {
    VaultIndex index = indexOf({
        entry({.id = "1", .totpSecret = "JBSWY3DP", .isFavorite = true}),
        entry({.id = "2", .totpSecret = ""}),
        entry({.id = "3", .isFavorite = true}),
    });
    EXPECT_EQ(index.stats(), (VaultStats{.total = 3, .withTotp = 1, .favorites = 2}));
    // Returns how many entries went. Entry 1 was both a favourite and the one with a secret, so
    // all three counters drop by one.
    EXPECT_EQ(index.removeAll("1"), 1);
    EXPECT_EQ(index.stats(), (VaultStats{.total = 2, .withTotp = 0, .favorites = 1}));
}

TEST(VaultIndexTest, ReplacedEntriesAreSearchedByTheirNewTexts) {
    VaultIndex index = indexOf({entry({.id = "1", .name = "Old name"})});
    EXPECT_EQ(listed(index, {.searchQuery = "old"}), QStringList{"1"});
    // Same id, new object: search texts remembered by id alone would still find "old" here.
    index.replaceAt(0, entry({.id = "1", .name = "New name"}));
    EXPECT_EQ(listed(index, {.searchQuery = "old"}), QStringList{});
    EXPECT_EQ(listed(index, {.searchQuery = "new"}), QStringList{"1"});
    // A new list keeps the texts of objects it already held and makes them for new ones.
    const VaultIndex::Entry kept = index.find("1");
    // The first entry is the very object the index already held, the second is new. Both must be
    // found, and "new name" sorts before "newer" because a space comes before "e".
    index.setEntries({kept, entry({.id = "2", .name = "Newer"})});
    EXPECT_EQ(listed(index, {.searchQuery = "new"}), (QStringList{"1", "2"}));
}

namespace {

// The plain search the index must agree with: every listed entry (in list order) one of whose
// lowered texts holds the lowered query, tested text by text.
QStringList plainSearch(const VaultIndex& index, const QString& query) {
    // Lowers the query once; the texts are expected in lower case already, so a plain contains is
    // enough.
    const QString lowered = query.toLower();
    QStringList ids;
    // An empty filter lists every entry in list order, so the ids gathered here need no sorting of
    // their own.
    for (const AccountRef& account : index.filtered({}, TemplateSet())) {
        const std::array<QString, 6> texts = searchedTexts(*account);
        // Testing each text alone matters: a query with a NUL in it may match inside one text that
        // holds a NUL, but not across the end of one text and the start of the next.
        if (lowered.isEmpty() || std::any_of(texts.begin(), texts.end(),
                                             [&](const QString& t) { return t.contains(lowered); }))
            ids << account->id();
    }
    return ids;
}

// Texts from a small alphabet, so that queries match often and in every field: letters whose
// lower case is longer (İ), upper-case Greek, a surrogate pair and a lone surrogate (which
// lowering turns into U+FFFD after a changed letter), and the character that separates the
// kept texts.
QString randomText(std::mt19937& random, int maxLength) {
    // The NUL piece is built from a character, since a string literal would end at it.
    static const QStringList pieces{"g",          "i",
                                    "t",          "G",
                                    "I",          "T",
                                    " ",          "Σ",
                                    "ς",          "İ",
                                    "@",          QString(u'\0'),
                                    "\U0001F511", QString(QChar(0xD83D))};
    QString text;
    // Zero up to and including maxLength pieces, so empty texts occur. The length counts pieces,
    // not code units: the emoji adds two units to the text.
    const int length = int(random() % (maxLength + 1));
    for (int i = 0; i < length; ++i)
        text += pieces[int(random() % pieces.size())];
    return text;
}

// A third of the values are absent. The others can still be empty, so both kinds of "nothing"
// reach the search.
std::optional<QString> maybeText(std::mt19937& random) {
    if (random() % 3 == 0)
        return std::nullopt;
    return randomText(random, 5);
}

// The number becomes the id, so callers must pass a fresh one each time. An empty random name is
// replaced by that id in entry().
VaultIndex::Entry randomEntry(std::mt19937& random, int n) {
    AccountFields f{.id = QString::number(n), .name = randomText(random, 6)};
    f.username = maybeText(random);
    f.issuer = maybeText(random);
    f.email = maybeText(random);
    f.website = maybeText(random);
    if (random() % 4 == 0)
        f.doorCode = DoorCode{.door = randomText(random, 5)};
    // Favourites and recent copies are sprinkled in so that the list order differs from the order
    // of insertion. Copy times lie 0 to 999 seconds back, so two entries may share one.
    f.isFavorite = random() % 7 == 0;
    if (random() % 5 == 0)
        f.lastCopied = kNow.addSecs(-qint64(random() % 1000));
    return entry(std::move(f));
}

} // namespace

// Typing, deleting, pasting and the entries changing between keystrokes: every result is the
// plain search's, whether the index narrowed earlier matches, dropped them or started again.
TEST(VaultIndexTest, SearchAgreesWithAPlainScanWhileTypingDeletingAndChanging) {
    // A fixed seed repeats the same run, so a failing step can be replayed. The generator's output
    // is set by the C++ standard, and plain remainders keep it so, where the library's
    // distributions may differ between platforms.
    std::mt19937 random(20250601);
    QList<VaultIndex::Entry> entries;
    for (int i = 0; i < 300; ++i)
        entries.append(randomEntry(random, i));
    VaultIndex index = indexOf(entries);

    // A fixed road first: narrowing, widening, a query beside the last, across texts.
    const QString nul(u'\0');
    // "İ" lowers to two code units, "i" and a combining dot, which the next query types directly.
    // The queries with NUL probe the joint between kept texts, and the empty one must bring back
    // everything.
    const QStringList road{"g", "gi", "git", "git ", "git",           "gi", "it",      "iti", "İ",
                           "i̇", "σ",  "Σς",  "",     "t" + nul + "g", nul,  nul + nul, "@g"};
    for (const QString& query : road)
        EXPECT_EQ(listed(index, {.searchQuery = query}), plainSearch(index, query))
            << query.toStdString();

    // Then a random one: a key typed, a key deleted, a new query pasted, or the entries
    // changed (a favourite mark, which keeps the texts; a replaced, added or removed entry).
    QString query;
    // Ids 0 to 299 are taken by the first entries; new ones count on from there and never repeat.
    int next = 300;
    for (int step = 0; step < 600; ++step) {
        // The remainder needs a non-empty index. It starts with 300 entries, and adding and
        // removing are equally likely, so its size is steady on average.
        const auto at = qsizetype(random() % index.size());
        // Taken before the switch, as a copy: afterwards the entry at this position may be another
        // one.
        const QString id = index.entries()[at]->id();
        switch (random() % 8) {
        case 0:
        case 1:
        case 2:
            // Half the time this adds nothing, so the same query is also asked twice in a row.
            query += randomText(random, 1);
            break;
        case 3:
            // Removes one code unit, not one letter: after the emoji this leaves half of a
            // surrogate pair in the query.
            query.chop(1);
            break;
        case 4:
            query = randomText(random, 3);
            break;
        case 5:
            // Changes the entry's place in the list but none of its texts, so the same matches
            // must come back in a new order.
            index.update(id, [](Account& e) { e.setFavorite(!e.isFavorite()); });
            break;
        case 6:
            // The replacement has a new id as well, so a remembered match for the old entry would
            // show up as a wrong id.
            index.replaceAt(at, randomEntry(random, next++));
            break;
        case 7:
            if (random() % 2 == 0)
                index.append(randomEntry(random, next++));
            else
                index.removeAll(id);
            break;
        }
        // Stops at the first difference, since later steps build on the same index and query. The
        // step number and the query are enough to find the place again.
        ASSERT_EQ(listed(index, {.searchQuery = query}), plainSearch(index, query))
            << "step " << step << ": " << query.toStdString();
    }
}
