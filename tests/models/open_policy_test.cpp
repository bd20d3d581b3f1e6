/*
 * Checks the policy that decides how long an opened entry may stay open: one limit for the vault
 * plus optional rules for single folders. The tests go from the ordering and equality of rules,
 * through the rule that applies to an entry, to policies derived from others and the question
 * whether a change loosens anything. The last part covers the JSON document, which is bound to a
 * user and a revision and must be parsed with the same two numbers it was encoded with. Policies
 * compare equal whatever their folder order, so tests that care about order compare the folder
 * names separately.
 */
#include "models/account.h"
#include "models/errors.h"
#include "models/open_policy.h"

#include <gtest/gtest.h>

#include <ostream>

// Readable texts in failure messages of this file.
static void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}

namespace quillbox {

// The PrintTo overloads sit in the namespace of their types because GoogleTest finds them by
// argument-dependent lookup. Inside the unnamed namespace below they would not be found that way.
void PrintTo(const OpenPolicy& policy, std::ostream* os) {
    *os << policy.toString().toStdString();
}
void PrintTo(const FolderRule& rule, std::ostream* os) {
    *os << rule.toString().toStdString();
}
void PrintTo(OpenRule rule, std::ostream* os) {
    *os << rule.id().toStdString();
}

namespace {

using Rule = OpenRule;
using std::nullopt;

FolderRule always(const QStringList& ids) {
    return FolderRule(Rule::always, ids);
}

OpenPolicy policy(Rule limit, const OpenPolicy::Folders& folders = {}) {
    return OpenPolicy(limit, folders);
}

// Lists folders in the order the policy holds them. Policy equality ignores that order, so a test
// of order has to compare these names.
QStringList folderNames(const OpenPolicy& p) {
    QStringList names;
    for (const auto& entry : p.folders())
        names.append(entry.first);
    return names;
}

// --- rules ---------------------------------------------------------------------------------

TEST(OpenRuleTest, IdsRoundTripAndUnknownIdsAreNone) {
    for (OpenRule rule : OpenRule::values())
        EXPECT_EQ(OpenRule::fromId(rule.id()), rule);
    // Ids match by exact case: "day" is an id, "Day" is not.
    EXPECT_EQ(OpenRule::fromId(u"Day"), nullopt);
    EXPECT_EQ(OpenRule::fromId(u""), nullopt);
    EXPECT_EQ(OpenRule::fromId(u"never"), nullopt);
}

TEST(OpenRuleTest, LoosenessFollowsDeclarationOrder) {
    const QList<OpenRule>& all = OpenRule::values();
    ASSERT_EQ(all.size(), 6);
    // Comparing neighbours in both directions, and each rule with itself, pins a strict order.
    // Inserting or moving a value in the list therefore changes which policies count as looser.
    for (qsizetype i = 1; i < all.size(); ++i) {
        EXPECT_TRUE(all[i].isLooserThan(all[i - 1])) << all[i].id().toStdString();
        EXPECT_FALSE(all[i - 1].isLooserThan(all[i]));
        EXPECT_FALSE(all[i].isLooserThan(all[i]));
    }
}

TEST(OpenRuleTest, ChoicesLeaveOutWhatEachPlaceRefuses) {
    // Each list leaves out one of the six rules: the vault limit can't be always, and a folder
    // can't be set to hour. The document parser refuses the same two combinations.
    EXPECT_FALSE(OpenRule::limitChoices().contains(Rule::always));
    EXPECT_FALSE(OpenRule::folderChoices().contains(Rule::hour));
    EXPECT_EQ(OpenRule::limitChoices().size(), 5);
    EXPECT_EQ(OpenRule::folderChoices().size(), 5);
    EXPECT_EQ(OpenRule::folderLabelOf(nullopt), "Same as the vault");
    // The label exists although hour isn't offered for folders.
    EXPECT_EQ(OpenRule::folderLabelOf(Rule::hour), "Once an hour");
    EXPECT_EQ(Rule(Rule::day).limitLabel(), "Until midnight");
}

// --- folder rules, equality, hashing, text forms ---------------------------------------------

TEST(FolderRuleTest, OnlyAlwaysKeepsIdsWithoutRepeats) {
    // Ids mean something only under always, so the constructor discards them for other rules.
    // Without that, the two week rules compared next would differ by data that has no effect.
    EXPECT_TRUE(FolderRule(Rule::week, {"a", "b"}).ids().isEmpty());
    EXPECT_EQ(FolderRule(Rule::week, {"a"}), FolderRule(Rule::week));
    // The first occurrence of an id fixes its place: b, a, b becomes b, a. The order is kept for
    // output but doesn't count in comparisons.
    EXPECT_EQ(always({"b", "a", "b"}).ids(), QStringList({"b", "a"}));
    EXPECT_EQ(always({"a", "b"}), always({"b", "a"}));
    // Equal values must hash alike, so the hash can't depend on id order either.
    EXPECT_EQ(qHash(always({"a", "b"})), qHash(always({"b", "a"})));
    EXPECT_FALSE(always({"a"}) == always({"a", "b"}));
    // An always rule without ids admits nobody yet, but it is still a rule of its own.
    EXPECT_FALSE(always({}) == FolderRule(Rule::month));
    // The text form gives the number of ids, not the ids themselves.
    EXPECT_EQ(always({"a", "b"}).toString(), "always(2)");
    EXPECT_EQ(FolderRule(Rule::day).toString(), "day");
}

TEST(OpenPolicyTest, EqualityAndHashIgnoreFolderOrder) {
    // a and b differ both in the order of folders and in the order of Bank's ids, so equality and
    // hash must ignore order at both levels.
    const OpenPolicy a =
        policy(Rule::day, {{"Work", FolderRule(Rule::each)}, {"Bank", always({"x", "y"})}});
    const OpenPolicy b =
        policy(Rule::day, {{"Bank", always({"y", "x"})}, {"Work", FolderRule(Rule::each)}});
    EXPECT_EQ(a, b);
    EXPECT_EQ(qHash(a), qHash(b));

    // Each of the three changes touches one part: the limit, a folder's ids, or the presence of a
    // folder. Equality has to notice every one.
    EXPECT_FALSE(a == a.withLimit(Rule::week));
    EXPECT_FALSE(a == a.withFolder("Bank", always({"x"})));
    EXPECT_FALSE(a == a.withFolder("Work", nullopt));
    // Same folder names, the rule moved between them.
    EXPECT_FALSE(
        policy(Rule::day, {{"A", FolderRule(Rule::each)}, {"B", FolderRule(Rule::week)}}) ==
        policy(Rule::day, {{"A", FolderRule(Rule::week)}, {"B", FolderRule(Rule::each)}}));
    EXPECT_EQ(OpenPolicy::standard(), policy(Rule::day));
    EXPECT_EQ(OpenPolicy::strictest(), policy(Rule::each));
}

TEST(OpenPolicyTest, FolderNamedTwiceKeepsFirstPlaceAndLastRule) {
    const OpenPolicy p = policy(Rule::day, {{"A", FolderRule(Rule::each)},
                                            {"B", FolderRule(Rule::week)},
                                            {"A", FolderRule(Rule::month)}});
    // The second "A" overwrites the rule but not the position, so A comes first and holds month.
    // withFolder behaves differently and moves a replaced folder to the end.
    EXPECT_EQ(folderNames(p), QStringList({"A", "B"}));
    EXPECT_EQ(p.folderRule("A"), FolderRule(Rule::month));
}

TEST(OpenPolicyTest, TextFormListsLimitAndFolders) {
    EXPECT_EQ(OpenPolicy::standard().toString(), "OpenPolicy(day, {})");
    EXPECT_EQ(policy(Rule::each, {{"Work", FolderRule(Rule::week)}, {"Bank", always({"a", "b"})}})
                  .toString(),
              "OpenPolicy(each, {Work: week, Bank: always(2)})");
}

// --- which rule applies ------------------------------------------------------------------------

class EffectiveRuleTest : public testing::Test {
protected:
    // With the limit at day, Work is tighter, Archive is looser, and Keys applies its own rule to
    // one admitted id only. This way a result shows whether it came from the folder or from the
    // limit.
    const OpenPolicy m_policy = policy(Rule::day, {{"Work", FolderRule(Rule::each)},
                                                   {"Keys", always({"admitted"})},
                                                   {"Archive", FolderRule(Rule::month)}});
};

TEST_F(EffectiveRuleTest, FolderRuleLimitOrNothing) {
    // A folder rule replaces the limit in both directions, tighter or looser. In an always folder
    // an id that isn't listed falls back to the limit, so "waiting" in Keys gives day. Refusal
    // comes before everything else and yields no rule, even for an admitted id.
    struct Case {
        std::optional<QString> folder;
        QString id;
        bool refused;
        std::optional<OpenRule> expected;
    } cases[] = {
        {nullopt, "e", false, Rule::day},
        {"", "e", false, Rule::day},
        {"Elsewhere", "e", false, Rule::day},
        {"work", "e", false, Rule::day}, // folder texts compare exactly
        {"Work", "e", false, Rule::each},
        {"Archive", "e", false, Rule::month},
        {"Keys", "admitted", false, Rule::always},
        {"Keys", "waiting", false, Rule::day},
        {"Keys", "admitted", true, nullopt},
        {"Work", "e", true, nullopt},
        {nullopt, "e", true, nullopt},
    };
    for (const Case& c : cases) {
        // The folder and id are printed because the cases carry no name.
        EXPECT_EQ(m_policy.effectiveFor(c.folder, c.id, c.refused), c.expected)
            << c.folder.value_or("<none>").toStdString() << " / " << c.id.toStdString()
            << (c.refused ? " refused" : "");
    }
}

TEST_F(EffectiveRuleTest, OnlyUnadmittedAgentEntriesOfAlwaysFoldersWait) {
    // The last argument marks an entry that is refused altogether. Such an entry has nothing to
    // wait for, so the same call with true gives false.
    EXPECT_TRUE(m_policy.waitsForAdmission("Keys", "waiting", false));
    EXPECT_FALSE(m_policy.waitsForAdmission("Keys", "waiting", true));
    EXPECT_FALSE(m_policy.waitsForAdmission("Keys", "admitted", false));
    EXPECT_FALSE(m_policy.waitsForAdmission("Work", "waiting", false));
    EXPECT_FALSE(m_policy.waitsForAdmission(nullopt, "waiting", false));
    // An empty folder text is no folder, also when a document carried a rule for it.
    EXPECT_FALSE(policy(Rule::day, {{"", always({})}}).waitsForAdmission("", "waiting", false));

    // Replacing the rule with one that lists both ids ends the wait and lifts "waiting" from day
    // to always.
    const OpenPolicy admitted = m_policy.withFolder("Keys", always({"admitted", "waiting"}));
    EXPECT_FALSE(admitted.waitsForAdmission("Keys", "waiting", false));
    // Leaving out the third argument counts the entry as not refused.
    EXPECT_EQ(admitted.effectiveFor("Keys", "waiting"), Rule::always);
}

TEST_F(EffectiveRuleTest, AnEntryIsJudgedByItsFolderIdAndAppOnlyMark) {
    // Builds an account with just the fields the policy looks at. Metadata and door code are
    // attached on request only, so a plain entry carries neither.
    const auto entry = [](const char* id, std::optional<QString> folder, bool appOnly = false,
                          bool door = false) {
        AccountFields f{.id = id, .name = "n", .category = std::move(folder)};
        if (appOnly)
            f.meta = ItemMeta{.appOnly = true};
        if (door)
            f.doorCode = DoorCode{.door = "Front"};
        return Account(f);
    };
    // The last two accounts reuse "waiting" in Keys, which would otherwise give day and a wait.
    // Their empty result must therefore come from the app-only mark or the door code.
    struct Case {
        const char* what;
        Account account;
        std::optional<OpenRule> effective;
        bool waits;
    } cases[] = {
        {"no folder", entry("e", nullopt), Rule::day, false},
        {"folder rule", entry("e", "Work"), Rule::each, false},
        {"admitted", entry("admitted", "Keys"), Rule::always, false},
        {"waiting", entry("waiting", "Keys"), Rule::day, true},
        {"app-only", entry("waiting", "Keys", true), nullopt, false},
        {"door code", entry("waiting", "Keys", false, true), nullopt, false},
    };
    for (const Case& c : cases) {
        // These overloads take folder, id and refusal from the account itself, and should agree
        // with the overloads that get them as arguments.
        EXPECT_EQ(m_policy.effectiveOf(c.account), c.effective) << c.what;
        EXPECT_EQ(m_policy.waitsForAdmission(c.account), c.waits) << c.what;
    }
}

TEST(OpenPolicyTest, EmptyFoldersAreSortedWithoutRegardToCase) {
    const OpenPolicy p = policy(Rule::day, {{"Gamma", FolderRule(Rule::each)},
                                            {"Used", FolderRule(Rule::week)},
                                            {"Beta", always({})},
                                            {"alpha", FolderRule(Rule::month)}});
    // The argument holds the folders in use. Matching is exact, so "gamma" doesn't account for
    // "Gamma", while sorting ignores case: a plain comparison would put alpha last. Names without
    // a rule, like "Other", and entries without a folder have no effect.
    EXPECT_EQ(p.emptyFolders({"Used", nullopt, "Other", "gamma"}),
              QStringList({"alpha", "Beta", "Gamma"}));
    EXPECT_TRUE(p.emptyFolders({"alpha", "Beta", "Gamma", "Used"}).isEmpty());
    EXPECT_TRUE(OpenPolicy::standard().emptyFolders({}).isEmpty());
}

TEST(OpenPolicyTest, KeepsKeyForLongRulesAndAdmittedEntries) {
    // A week or month rule asks for a kept key, whether it is the limit or a folder's rule. An
    // always rule does so only once it lists an id, since before that no entry gets it. The folder
    // cases use each as the limit so that the limit can't be the cause.
    struct Case {
        const char* what;
        OpenPolicy policy;
        bool expected;
    } cases[] = {
        {"limit week", policy(Rule::week), true},
        {"limit month", policy(Rule::month), true},
        {"limit day", policy(Rule::day), false},
        {"limit hour", policy(Rule::hour), false},
        {"folder week", policy(Rule::each, {{"F", FolderRule(Rule::week)}}), true},
        {"folder month", policy(Rule::each, {{"F", FolderRule(Rule::month)}}), true},
        {"folder day", policy(Rule::each, {{"F", FolderRule(Rule::day)}}), false},
        {"always with one id", policy(Rule::each, {{"F", always({"a"})}}), true},
        {"always without ids", policy(Rule::each, {{"F", always({})}}), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.policy.keepsKey(), c.expected) << c.what;
}

// --- derived policies --------------------------------------------------------------------------

TEST(OpenPolicyTest, WithFolderPutsReplacedAndNewFoldersLast) {
    const OpenPolicy p = policy(Rule::day, {{"A", FolderRule(Rule::each)},
                                            {"B", FolderRule(Rule::week)},
                                            {"C", FolderRule(Rule::month)}});

    const OpenPolicy replaced = p.withFolder("A", FolderRule(Rule::month));
    // Replacing removes the old place and appends, so A, B, C becomes B, C, A.
    EXPECT_EQ(folderNames(replaced), QStringList({"B", "C", "A"}));
    EXPECT_EQ(replaced.folderRule("A"), FolderRule(Rule::month));

    EXPECT_EQ(folderNames(p.withFolder("D", always({"x"}))), QStringList({"A", "B", "C", "D"}));
    const OpenPolicy removed = p.withFolder("B", nullopt);
    EXPECT_EQ(folderNames(removed), QStringList({"A", "C"}));
    EXPECT_EQ(removed.folderRule("B"), nullopt);
    // Removing a folder that has no rule changes nothing.
    EXPECT_EQ(p.withFolder("missing", nullopt), p);

    const OpenPolicy limited = p.withLimit(Rule::hour);
    EXPECT_EQ(limited.limit(), Rule::hour);
    // Changing the limit leaves the folders and their order alone.
    EXPECT_EQ(folderNames(limited), folderNames(p));
    EXPECT_EQ(p.limit(), Rule::day); // the original is unchanged
}

TEST(OpenPolicyTest, PrunedDropsIdsOfDeletedAndMovedEntriesButKeepsRules) {
    const OpenPolicy p = policy(Rule::week, {{"Keys", always({"stays", "moved", "deleted"})},
                                             {"Work", FolderRule(Rule::each)},
                                             {"Gone", always({"left"})}});
    // "deleted" is missing from the map, "moved" now belongs to Work and "left" has no folder. An
    // id survives only while its entry is still in the folder that lists it, so Keys keeps just
    // "stays".
    const EntryFolders entries{{"stays", "Keys"}, {"moved", "Work"}, {"left", nullopt}};

    const OpenPolicy pruned = p.pruned(entries);
    EXPECT_EQ(pruned.limit(), Rule::week);
    EXPECT_EQ(folderNames(pruned), QStringList({"Keys", "Work", "Gone"}));
    EXPECT_EQ(pruned.folderRule("Keys")->ids(), QStringList({"stays"}));
    EXPECT_EQ(pruned.folderRule("Work"), FolderRule(Rule::each));
    // Gone loses its last id but stays an always rule. Dropping it would also discard the choice
    // made for the folder.
    EXPECT_EQ(pruned.folderRule("Gone"), always({}));

    // Pruning twice gives the same as pruning once, so it can be repeated after each change of
    // entries.
    EXPECT_EQ(pruned.pruned(entries), pruned);
    // With each id still in the folder that lists it, nothing is removed.
    EXPECT_EQ(
        p.pruned({{"stays", "Keys"}, {"moved", "Keys"}, {"deleted", "Keys"}, {"left", "Gone"}}), p);
}

TEST(OpenPolicyTest, RaisesAnyOverComparesEveryEntryOfTheMap) {
    // Under base, "loose" gets day from the limit, "w1" gets each from Work, and "k1" falls back
    // to day because Keys admits nobody. The cases below compare the later policy against these
    // three results.
    const EntryFolders entries{{"loose", nullopt}, {"w1", "Work"}, {"k1", "Keys"}};
    const OpenPolicy base =
        policy(Rule::day, {{"Work", FolderRule(Rule::each)}, {"Keys", always({})}});
    // What counts is the effect on existing entries, not the difference between the policies.
    // Raising the limit to week lifts "loose" but not "w1", so a map holding only "w1" gives
    // false. Removing the Work rule lifts "w1" from each to day and gives true, although a rule
    // was taken away.
    struct Case {
        const char* what;
        OpenPolicy after;
        EntryFolders entries;
        bool expected;
    } cases[] = {
        {"same policy", base, entries, false},
        {"limit raised", base.withLimit(Rule::week), entries, true},
        {"limit lowered", base.withLimit(Rule::each), entries, false},
        {"limit raised, all entries under a folder rule",
         base.withLimit(Rule::week),
         {{"w1", "Work"}},
         false},
        {"an entry admitted", base.withFolder("Keys", always({"k1"})), entries, true},
        {"an absent entry admitted", base.withFolder("Keys", always({"other"})), entries, false},
        {"a tighter folder rule removed", base.withFolder("Work", nullopt), entries, true},
        {"a folder rule loosened", base.withFolder("Work", FolderRule(Rule::week)), entries, true},
        {"rule for a folder without entries", base.withFolder("Empty", FolderRule(Rule::month)),
         entries, false},
        {"no entries", base.withLimit(Rule::month), {}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.after.raisesAnyOver(base, c.entries), c.expected) << c.what;

    // Removing a rule that was looser than the limit tightens.
    const OpenPolicy looseWork = base.withFolder("Work", FolderRule(Rule::month));
    // "w1" drops from month to the limit of day, and no other entry changes.
    EXPECT_FALSE(looseWork.withFolder("Work", nullopt).raisesAnyOver(looseWork, entries));
}

TEST(OpenPolicyTest, AdmitLoosensOnlyWhenANewIdAppears) {
    // The old ids come first and the new ones second.
    EXPECT_TRUE(OpenPolicy::admitLoosens({"a"}, {"a", "b"}));
    EXPECT_TRUE(OpenPolicy::admitLoosens({}, {"a"}));
    // The number of ids doesn't matter: going from two to one still loosens, because "c" wasn't
    // admitted before.
    EXPECT_TRUE(OpenPolicy::admitLoosens({"a", "b"}, {"c"}));
    EXPECT_FALSE(OpenPolicy::admitLoosens({"a", "b"}, {"a"}));
    EXPECT_FALSE(OpenPolicy::admitLoosens({"a", "b"}, {"b", "a"}));
    EXPECT_FALSE(OpenPolicy::admitLoosens({}, {}));
}

TEST(OpenPolicyTest, NextRevIsUtcSecondsAndAlwaysIncreases) {
    // The 999 milliseconds check that seconds are cut off and not rounded up to 1,700,000,001.
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(1'700'000'000'999, Qt::UTC);
    // The result is the current second, or the previous revision plus one if that is larger. A
    // repeat within one second gives 1,700,000,001, and a previous revision ahead of the clock,
    // 1,800,000,000, still goes up by one. For -1 ms a plain integer division would give 0, while
    // rounding down gives -1.
    struct Case {
        std::optional<qint64> previous;
        QDateTime now;
        qint64 expected;
    } cases[] = {
        {nullopt, at, 1'700'000'000},
        {1'600'000'000, at, 1'700'000'000},
        {1'700'000'000, at, 1'700'000'001},
        {1'800'000'000, at, 1'800'000'001},
        // The same instant given in another zone is the same revision.
        {nullopt, at.toOffsetFromUtc(3600), 1'700'000'000},
        // Before the epoch, seconds round towards negative infinity.
        {nullopt, QDateTime::fromMSecsSinceEpoch(-1, Qt::UTC), -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(OpenPolicy::nextRev(c.previous, c.now), c.expected);
}

// --- the policy document -----------------------------------------------------------------------

TEST(PolicyDocumentTest, EncodeIsCompactWithFixedKeyOrder) {
    // Folders and ids are written in the order they were given, b before a. The quotes in the
    // folder name must be escaped, while ü is written as it is.
    const OpenPolicy p =
        policy(Rule::hour, {{"Work", FolderRule(Rule::each)}, {"Büro \"1\"", always({"b", "a"})}});
    // The revision is the first argument and the user the second, the reverse of their order in
    // the text.
    EXPECT_EQ(p.encode(1700000000, 7),
              QString::fromUtf8(R"({"v":1,"kind":"vault-policy","userId":7,"rev":1700000000,)"
                                R"("limit":"hour","folders":{"Work":{"rule":"each"},)"
                                R"("Büro \"1\"":{"rule":"always","ids":["b","a"]}}})"));
    EXPECT_EQ(OpenPolicy::standard().encode(5, 1),
              R"({"v":1,"kind":"vault-policy","userId":1,"rev":5,"limit":"day","folders":{}})");
}

TEST(PolicyDocumentTest, EncodeThenParseGivesTheSamePolicyInTheSameOrder) {
    // The folder names are neither sorted nor all ASCII, so a reader that sorted them or lost
    // their encoding would show up.
    const OpenPolicy policies[] = {
        OpenPolicy::standard(),
        OpenPolicy::strictest(),
        policy(Rule::month, {{"Zeta", FolderRule(Rule::day)},
                             {"Ключи", always({"id-2", "id-1"})},
                             {"Empty", always({})},
                             {"alpha", FolderRule(Rule::week)}}),
    };
    for (const OpenPolicy& p : policies) {
        // The revision needs more than 32 bits, so a narrower integer on either side would fail
        // the match.
        const OpenPolicy back =
            OpenPolicy::parse(p.encode(1'234'567'890'123, 42), 1'234'567'890'123, 42);
        EXPECT_EQ(back, p);
        // Equality ignores order, so names and ids are compared as lists as well.
        EXPECT_EQ(folderNames(back), folderNames(p));
        for (const auto& [name, rule] : p.folders())
            EXPECT_EQ(back.folderRule(name)->ids(), rule.ids()) << name.toStdString();
    }
}

// Documents that read, with what they read as.
TEST(PolicyDocumentTest, ValidDocumentsIgnoreUnknownKeysAndStrayIds) {
    // The head is an open object that each case's rest completes, with the user and revision that
    // parse is given below.
    const QString head = R"({"v":1,"kind":"vault-policy","userId":7,"rev":99,)";
    // Under week, ids is ignored even with the number 1 in it, whereas the same list under always
    // is refused as "Policy: ids". Repeated ids are no error and collapse to the first occurrence.
    struct Case {
        QString rest;
        OpenPolicy expected;
    } cases[] = {
        {R"("limit":"each","folders":{}})", policy(Rule::each)},
        {R"("limit":"hour","folders":{},"extra":[1,2],"note":null})", policy(Rule::hour)},
        {R"("limit":"day","folders":{"W":{"rule":"week","ids":[1,"x"],"x":true}}})",
         policy(Rule::day, {{"W", FolderRule(Rule::week)}})},
        {R"("limit":"day","folders":{"K":{"rule":"always","ids":[]}}})",
         policy(Rule::day, {{"K", always({})}})},
        {R"("limit":"day","folders":{"K":{"rule":"always","ids":["a","a","b"]}}})",
         policy(Rule::day, {{"K", always({"a", "b"})}})},
    };
    for (const Case& c : cases) {
        const QString text = head + c.rest;
        try {
            EXPECT_EQ(OpenPolicy::parse(text, 99, 7), c.expected) << text.toStdString();
        } catch (const Error& e) {
            ADD_FAILURE() << text.toStdString() << " raised " << e.message().toStdString();
        }
    }
    // Keys in another order and white space are fine.
    EXPECT_EQ(OpenPolicy::parse(R"( { "folders" : {}, "limit":"week", "rev":99, "userId":7,
                                      "kind":"vault-policy", "v":1 } )",
                                99, 7),
              policy(Rule::week));
}

TEST(PolicyDocumentTest, InvalidDocumentsNameTheFirstFailedCheck) {
    // base stops after a valid limit, so what is appended decides only the folders part. Cases
    // about earlier members spell out the whole document.
    const QString base = R"({"v":1,"kind":"vault-policy","userId":7,"rev":99,"limit":"day",)";
    const QString ok = R"("folders":{}})";
    // The checks go version, kind, user, revision, limit and then folders, and the first failure
    // names the message. A document with both a wrong user and a wrong revision therefore says
    // "Policy: user". Numbers must be JSON integers: "7" and 7.0 both fail for user 7.
    struct Case {
        QString text;
        const char* message;
    } cases[] = {
        {"", "Policy: not JSON"},
        {"{", "Policy: not JSON"},
        {base + ok + "x", "Policy: not JSON"},
        {"[]", "Policy: not an object"},
        {"null", "Policy: not an object"},
        {R"("policy")", "Policy: not an object"},
        {R"({"kind":"vault-policy","userId":7,"rev":99,"limit":"day","folders":{}})",
         "Policy: version"},
        {R"({"v":2,"kind":"vault-policy","userId":7,"rev":99,"limit":"day","folders":{}})",
         "Policy: version"},
        {R"({"v":"1","kind":"vault-policy","userId":7,"rev":99,"limit":"day","folders":{}})",
         "Policy: version"},
        // Checks run in order: the version is named before the kind and the user.
        {R"({"v":2,"kind":"other","userId":8})", "Policy: version"},
        {R"({"v":1,"kind":"other","userId":7,"rev":99,"limit":"day","folders":{}})",
         "Policy: kind"},
        {R"({"v":1,"userId":7,"rev":99,"limit":"day","folders":{}})", "Policy: kind"},
        {R"({"v":1,"kind":"vault-policy","userId":8,"rev":99,"limit":"day","folders":{}})",
         "Policy: user"},
        {R"({"v":1,"kind":"vault-policy","userId":"7","rev":99,"limit":"day","folders":{}})",
         "Policy: user"},
        {R"({"v":1,"kind":"vault-policy","userId":7.0,"rev":99,"limit":"day","folders":{}})",
         "Policy: user"},
        {R"({"v":1,"kind":"vault-policy","rev":99,"limit":"day","folders":{}})", "Policy: user"},
        {R"({"v":1,"kind":"vault-policy","userId":8,"rev":98,"limit":"day","folders":{}})",
         "Policy: user"},
        {R"({"v":1,"kind":"vault-policy","userId":7,"rev":98,"limit":"day","folders":{}})",
         "Policy: revision"},
        {R"({"v":1,"kind":"vault-policy","userId":7,"rev":"99","limit":"day","folders":{}})",
         "Policy: revision"},
        {R"({"v":1,"kind":"vault-policy","userId":7,"limit":"day","folders":{}})",
         "Policy: revision"},
        {R"({"v":1,"kind":"vault-policy","userId":7,"rev":99,"limit":"always","folders":{}})",
         "Policy: limit"},
        {R"({"v":1,"kind":"vault-policy","userId":7,"rev":99,"limit":"Day","folders":{}})",
         "Policy: limit"},
        {R"({"v":1,"kind":"vault-policy","userId":7,"rev":99,"limit":2,"folders":{}})",
         "Policy: limit"},
        {R"({"v":1,"kind":"vault-policy","userId":7,"rev":99,"folders":{}})", "Policy: limit"},
        {R"({"v":1,"kind":"vault-policy","userId":7,"rev":99,"limit":"day"})", "Policy: folders"},
        {base + R"("folders":[]})", "Policy: folders"},
        {base + R"("folders":null})", "Policy: folders"},
        {base + R"("folders":{"A":{"rule":"each"},"B":"each"}})", "Policy: folder"},
        {base + R"("folders":{"A":null}})", "Policy: folder"},
        {base + R"("folders":{"A":{"rule":"hour"}}})", "Policy: folder rule"},
        {base + R"("folders":{"A":{"rule":"sometimes"}}})", "Policy: folder rule"},
        {base + R"("folders":{"A":{}}})", "Policy: folder rule"},
        // Members are checked in document order.
        {base + R"("folders":{"A":{"rule":"hour"},"B":5}})", "Policy: folder rule"},
        {base + R"("folders":{"A":{"rule":"always"}}})", "Policy: ids"},
        {base + R"("folders":{"A":{"rule":"always","ids":"a"}}})", "Policy: ids"},
        {base + R"("folders":{"A":{"rule":"always","ids":["a",3]}}})", "Policy: ids"},
        {base + R"("folders":{"A":{"rule":"always","ids":[null]}}})", "Policy: ids"},
    };
    for (const Case& c : cases) {
        try {
            const OpenPolicy p = OpenPolicy::parse(c.text, 99, 7);
            // Reached only if the text was accepted. What it was read as goes into the failure
            // message.
            ADD_FAILURE() << c.text.toStdString() << " read as " << p.toString().toStdString();
        } catch (const FormatError& e) {
            EXPECT_EQ(e.message(), QString::fromLatin1(c.message)) << c.text.toStdString();
        }
    }
}

TEST(PolicyDocumentTest, DocumentOfAnotherRowIsRefused) {
    // The document carries its own revision and user. They are matched against the numbers passed
    // in, so valid text in the wrong place is still refused.
    const QString text = policy(Rule::week).encode(100, 7);
    EXPECT_EQ(OpenPolicy::parse(text, 100, 7), policy(Rule::week));
    // Put back under a newer revision, or copied into another user's row.
    EXPECT_THROW(
        {
            try {
                OpenPolicy::parse(text, 101, 7);
            } catch (const FormatError& e) {
                EXPECT_EQ(e.message(), "Policy: revision");
                // Rethrown so that EXPECT_THROW can check the type, after the message has been
                // compared here.
                throw;
            }
        },
        FormatError);
    EXPECT_THROW(
        {
            try {
                OpenPolicy::parse(text, 100, 8);
            } catch (const FormatError& e) {
                EXPECT_EQ(e.message(), "Policy: user");
                throw;
            }
        },
        FormatError);
}

TEST(StoredPolicyTest, StartsAbsentWithTheStandardPolicy) {
    // A fresh value reads as the standard policy with no revision, so its state has to be checked
    // to tell it from a stored policy that happens to be standard.
    const StoredPolicy initial;
    EXPECT_EQ(initial.state(), PolicyState::absent);
    EXPECT_EQ(initial.policy(), OpenPolicy::standard());
    EXPECT_EQ(initial.rev(), nullopt);
    // The two differ in state, policy and revision alike.
    EXPECT_FALSE(initial == StoredPolicy(PolicyState::unreadable, OpenPolicy::strictest(), 5));
    EXPECT_EQ(StoredPolicy(PolicyState::ok, policy(Rule::week), 5).toString(),
              "StoredPolicy(ok, OpenPolicy(week, {}), 5)");
}

} // namespace
} // namespace quillbox
