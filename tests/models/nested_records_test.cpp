/*
 * Checks how security questions, recovery codes and door codes are read from JSON, edited and
 * written back. Security questions refuse a member of the wrong type, while code sets and door
 * codes skip unusable values or turn numbers into text. Keys that recovery and door codes do not
 * know are carried along, so reading and writing again gives the same text; comparing through
 * encodeJson makes the order of keys part of that check. Edits such as withUsed, withAdded and
 * normalized return a changed copy and leave their source alone.
 */
#include "models/door_code.h"
#include "models/errors.h"
#include "models/recovery_codes.h"
#include "models/security_question.h"
#include "support/qt_printers.h"

#include <gtest/gtest.h>

using namespace quillbox;

namespace {

// Throws on malformed text, so a typo in a test's JSON fails that test instead of reading as an
// empty value.
Json parse(const char* text) {
    return Json::parse(text);
}

QStringList codeTexts(const RecoveryCodes& set) {
    QStringList texts;
    for (const RecoveryCode& c : set.codes)
        texts << c.code;
    return texts;
}

} // namespace

// A missing member reads as empty text, while one that is present but not text throws.
TEST(SecurityQuestionTest, ReadsTextOrMissingAndRefusesOtherTypes) {
    EXPECT_EQ(SecurityQuestion::fromJson(parse(R"({"answer": "Rex"})")),
              (SecurityQuestion{"", "Rex"}));
    EXPECT_THROW(SecurityQuestion::fromJson(parse(R"({"question": 5, "answer": "x"})")),
                 FormatError);
    // The error passes through the list reader too: an object with a wrong member is not skipped
    // the way a bare text or number is.
    EXPECT_THROW(SecurityQuestion::listFromJson(parse(R"([{"question": "q", "answer": []}])")),
                 FormatError);

    const auto list =
        SecurityQuestion::listFromJson(parse(R"([{"question": " Pet? ", "answer": "Rex"}, "skip", 3,
                  {"question": "  ", "answer": ""}, {"question": "", "answer": " "}])"));
    // Two of five elements remain. "skip" and 3 are no objects, the blank question with an empty
    // answer is dropped, and the last one stays because its answer is a space. The texts come back
    // untrimmed.
    EXPECT_EQ(list, (QList<SecurityQuestion>{{" Pet? ", "Rex"}, {"", " "}}));
    EXPECT_TRUE(SecurityQuestion::listFromJson(parse(R"({"question": "q"})")).isEmpty());
}

// tryParse gives a set only if at least one usable code is left, so an empty list, blank codes and
// a "codes" member that is no list all give nothing.
TEST(RecoveryCodesTest, ReadsOnlyUsableCodes) {
    EXPECT_FALSE(RecoveryCodes::tryParse(parse(R"({"site": "a", "codes": []})")));
    EXPECT_FALSE(RecoveryCodes::tryParse(parse(R"({"codes": ["  ", {"code": ""}, true]})")));
    EXPECT_FALSE(RecoveryCodes::tryParse(parse(R"(["abc"])")));
    EXPECT_FALSE(RecoveryCodes::tryParse(parse(R"({"codes": "abc"})")));

    // The numbers 12345 and 77 become text, " x " is trimmed, and the blank text and null are
    // skipped. A site of the wrong type reads as empty instead of spoiling the set.
    const auto set = RecoveryCodes::tryParse(
        parse(R"({"site": 5, "codes": ["  ", 12345, {"code": " x "}, {"code": "y", "used": "true"},
                                       {"code": 77, "used": true, "usedAt": ""}, null]})"));
    ASSERT_TRUE(set.has_value());
    EXPECT_EQ(codeTexts(*set), QStringList({"12345", "x", "y", "77"}));
    EXPECT_EQ(set->site, "");
    EXPECT_FALSE(set->codes[2].used); // only the JSON value true counts
    EXPECT_TRUE(set->codes[3].used);
    // An empty time counts as no time, even on a code that is marked as used.
    EXPECT_FALSE(set->codes[3].usedAt.has_value());
    EXPECT_EQ(set->remaining(), 3);
}

TEST(RecoveryCodesTest, UnknownKeysSurviveReadAndWrite) {
    // The keys stand in the order toJson writes them, with unknown ones after the known ones, so
    // the round trip can be compared as plain text.
    const char* stored =
        R"({"site":"example.com","saved":"2025-01-02","codes":[{"code":"abcd","used":true,)"
        R"("usedAt":"2025-02-03T04:05:06.007Z","colour":"red"},{"code":"efgh","used":false,)"
        R"("usedAt":null}],"version":2,"note":{"k":[1,2]}})";
    const auto set = RecoveryCodes::tryParse(parse(stored));
    ASSERT_TRUE(set.has_value());
    EXPECT_EQ(encodeJson(set->toJson()), stored);
    // Marking keeps the unknown keys of the code and of the set.
    const FixedClock clock(QDateTime(QDate(2025, 3, 1), QTime(10, 20, 30, 123), Qt::UTC));
    // Marking a code as unused also clears its time, hence the null below.
    const RecoveryCodes unused = set->withUsed("abcd", false, clock);
    EXPECT_EQ(encodeJson(unused.codes[0].toJson()),
              R"({"code":"abcd","used":false,"usedAt":null,"colour":"red"})");
    EXPECT_EQ(unused.extra, set->extra);
}

TEST(RecoveryCodesTest, MarkingStampsUtcMillisecondsAndReadsBackLocal) {
    const QDateTime at(QDate(2025, 3, 1), QTime(10, 20, 30, 123), Qt::UTC);
    // The clock runs in local time, so the Z in the stamped text shows a conversion to UTC.
    const FixedClock clock(at.toLocalTime());
    // "aaaa-" equals "aaaa" once hyphens are ignored, so the set has two codes and bbbb is at
    // index 1.
    const RecoveryCodes set = RecoveryCodes{}.withAdded({"aaaa", "bbbb", "aaaa-"});
    const RecoveryCodes used = set.withUsed("bbbb", true, clock);
    EXPECT_EQ(used.codes[1].usedAt, QString("2025-03-01T10:20:30.123Z"));
    // QDateTime compares the moment and not the time spec, so the spec needs the separate check
    // that follows.
    EXPECT_EQ(used.codes[1].usedAtTime(), at);
    EXPECT_EQ(used.codes[1].usedAtTime()->timeSpec(), Qt::LocalTime);
    EXPECT_EQ(used.remaining(), 1);
    EXPECT_EQ(set.withUsed("BBBB", true, clock), set); // text must match exactly
    // A text that is no time gives nothing instead of an error.
    EXPECT_FALSE((RecoveryCode{.code = "c", .usedAt = "yesterday"}).usedAtTime().has_value());

    EXPECT_EQ(codeTexts(used.without("aaaa")), QStringList({"bbbb"}));
    // The year is padded to four digits, so 987 becomes 0987.
    EXPECT_EQ(RecoveryCodes::todayString(FixedClock(QDateTime(QDate(987, 6, 5), QTime(12, 0)))),
              "0987-06-05");
}

// Codes are compared by a key without case, spaces and hyphens, while the stored text is the one
// given, trimmed at its ends.
TEST(RecoveryCodesTest, AddingSkipsBlanksAndCodesWithAKnownKey) {
    const RecoveryCodes set{.site = "s", .saved = "2025-01-01", .codes = {{.code = "AB CD"}}};
    // "ab-cd" matches the stored "AB CD". "NEW" and "n e-w" match "new", which was added in this
    // same call, so new codes are compared with each other as well.
    const RecoveryCodes added = set.withAdded({"ab-cd", "  ", " new ", "NEW", "n e-w", "other"});
    EXPECT_EQ(codeTexts(added), QStringList({"AB CD", "new", "other"}));
    EXPECT_EQ(added.site, "s");
    EXPECT_EQ(added.saved, "2025-01-01");
}

// The separating dot appears only when both parts are there, and an empty set gives an empty text.
TEST(RecoveryCodesTest, SourceJoinsSiteAndSavedDate) {
    EXPECT_EQ((RecoveryCodes{.site = "GitHub", .saved = "2025-01-01"}).source(),
              "GitHub · saved 2025-01-01");
    EXPECT_EQ((RecoveryCodes{.saved = "2025-01-01"}).source(), "saved 2025-01-01");
    EXPECT_EQ((RecoveryCodes{.site = "GitHub"}).source(), "GitHub");
    EXPECT_EQ(RecoveryCodes{}.source(), "");
}

// A space may join the groups of one code or stand between two codes: "abcd efgh" stays whole
// while "xyz123 qwe456" is split. Numbers and bullets at the start of a line are dropped, but a
// lone "1." is kept as a code. "ABCD-EFGH" repeats the first code and is left out.
TEST(RecoveryCodesTest, ParseCodesSplitsPastedText) {
    struct Case {
        const char* text;
        QStringList codes;
    } cases[] = {
        {"1. abcd efgh\n2. ijkl mnop\nABCD-EFGH", {"abcd efgh", "ijkl mnop"}},
        {"xyz123 qwe456", {"xyz123", "qwe456"}},
        {"1.", {"1."}},
        {"- abcd", {"abcd"}},
        {"• 1234 5678\r\n* 9999 0000", {"1234 5678", "9999 0000"}},
        {"a1, b2;c3\t\td4,,", {"a1", "b2", "c3", "d4"}},
        {"10) aaaa bbbb cccccc", {"aaaa", "bbbb", "cccccc"}},
        {"1234. abcd", {"1234. abcd"}}, // four digits are no list marker
        {"  \n ;, ", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RecoveryCodes::parseCodes(QString::fromUtf8(c.text)), c.codes) << c.text;
}

// A single "code" member gets the label Code, and a bare {code} in a step is rewritten to name
// that label. The empty step and true are dropped, while 5 becomes text.
TEST(DoorCodeTest, LegacySingleCodeBecomesLabelledCodeAndToken) {
    const auto door = DoorCode::tryParse(
        parse(R"({"door": "Main", "code": 1234, "steps": ["Press {code} then #", "", 5, true]})"));
    ASSERT_TRUE(door.has_value());
    ASSERT_EQ(door->codes.size(), 1);
    EXPECT_EQ(door->codes[0].label, "Code");
    EXPECT_EQ(door->codes[0].code, "1234");
    EXPECT_EQ(door->steps, QStringList({"Press {code:Code} then #", "5"}));
    EXPECT_EQ(encodeJson(door->toJson()),
              R"({"door":"Main","codes":[{"label":"Code","code":"1234"}],)"
              R"("steps":["Press {code:Code} then #","5"],"note":""})");

    // A "codes" list wins over the legacy member, which is never written back.
    const auto both = DoorCode::tryParse(parse(
        R"({"codes": [{"label": "Gate", "code": "1"}, "bad"], "code": "9", "steps": ["{code}"]})"));
    EXPECT_EQ(both->codes.size(), 1);
    // The bare token takes its label from the list, here Gate; "bad" is no object and was skipped.
    EXPECT_EQ(both->steps, QStringList({"{code:Gate}"}));
    // Without any code, steps stay as they are.
    EXPECT_EQ(DoorCode::tryParse(parse(R"({"steps": [" {code} "]})"))->steps,
              QStringList({" {code} "}));
    EXPECT_FALSE(DoorCode::tryParse(parse("[]")));
}

TEST(DoorCodeTest, UnknownKeysSurviveReadAndWrite) {
    const char* stored = R"({"door":"Back","codes":[{"label":"A","code":"12","pin":true}],)"
                         R"("steps":["Open"],"note":"n","colour":"red"})";
    const auto door = DoorCode::tryParse(parse(stored));
    ASSERT_TRUE(door.has_value());
    EXPECT_EQ(encodeJson(door->toJson()), stored);
    // normalized has to carry the unknown keys as well, both those of the door and those of its
    // codes.
    EXPECT_EQ(encodeJson(door->normalized().toJson()), stored);
}

TEST(DoorCodeTest, NormalizedTrimsAndDropsBlanks) {
    const DoorCode door{.door = " Gate ",
                        .codes = {{" ", " 12 "}, {"  ", "  "}, {" Side ", ""}},
                        .steps = {"  Push  ", "   ", "{code:Kod}"},
                        .note = "\tnote\n"};
    const DoorCode n = door.normalized();
    EXPECT_EQ(n.door, "Gate");
    EXPECT_EQ(n.note, "note");
    // A code without a label is given the label Code, a pair that is blank on both sides goes, and
    // a label without a code stays.
    EXPECT_EQ(n.codes, (QList<NamedCode>{{"Code", "12"}, {"Side", ""}}));
    // The token is kept although no code has the label Kod.
    EXPECT_EQ(n.steps, QStringList({"Push", "{code:Kod}"}));
}

TEST(DoorCodeTest, TokenPatternFindsLabelledAndBareTokens) {
    const QString step = QStringLiteral("Type {code:Main door} or {code} then {other}");
    QStringList found;
    auto it = DoorCode::tokenPattern().globalMatch(step);
    while (it.hasNext()) {
        const auto m = it.next();
        // Group 1 is the label and is empty for the bare form. {other} does not match at all.
        found << m.captured(0) + "|" + m.captured(1);
    }
    EXPECT_EQ(found, QStringList({"{code:Main door}|Main door", "{code}|"}));
    EXPECT_EQ(DoorCode::tokenFor("Main door"), "{code:Main door}");
}
