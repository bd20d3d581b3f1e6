/*
 * Checks how an entry's metadata is read from stored JSON text, held, copied and written back,
 * along with the module and kind ids it uses and the expiry note. Reading is lenient: bad values
 * are skipped one by one, and a result equal to the defaults counts as no metadata. Writing is
 * strict, with a fixed order and only the fields that are set, while unknown keys pass through
 * both ways.
 */
#include "models/item_meta.h"
#include "support/qt_printers.h"

#include <gtest/gtest.h>

using namespace quillbox;

namespace {

// Goes through UTF-8 text as the stored form does, so each case covers JSON parsing as well as the
// reading of fields.
std::optional<ItemMeta> parse(const char* text) {
    return ItemMeta::tryParse(QString::fromUtf8(text));
}

} // namespace

// A module set has its own order, so equal sets give equal text however they were filled. Wrong
// types, unknown ids and duplicates are skipped without rejecting the rest, but a value that is
// not an array gives an empty set.
TEST(ItemModuleTest, IdsFollowCanonicalOrderNotInsertionOrder) {
    EXPECT_EQ(ItemModule::idsOf({ItemModule::notes, ItemModule::website}),
              QStringList({"website", "notes"}));
    EXPECT_EQ(ItemModule::setFromIds(Json::parse(R"(["appOnly", 3, "nope", "guide", "guide"])")),
              ModuleSet({ItemModule::guide, ItemModule::appOnly}));
    EXPECT_TRUE(ItemModule::setFromIds(Json("totp")).isEmpty());
    EXPECT_FALSE(ItemKind::fromId(Json(3)).has_value());
    EXPECT_EQ(ItemKind::fromId("doorCode"), ItemKind::doorCode);
}

// The modules left out, such as guide, questions and appOnly, exist as ids but are not plain text
// inputs.
TEST(ItemModuleTest, OnlyTextInputModulesAreFields) {
    QStringList fields;
    for (ItemModule m : ItemModule::values()) {
        if (m.isField())
            fields << m.id();
    }
    EXPECT_EQ(fields, QStringList({"website", "username", "password", "totp", "expires", "notes"}));
    EXPECT_EQ(ItemModule(ItemModule::totp).defaultLabel(), "2FA Secret Key");
}

TEST(ItemMetaTest, UnreadableOrDefaultValuesReadAsAbsent) {
    // The last two are valid objects that still leave nothing. The doorCode kind is not accepted
    // from metadata, although fromId() knows it. In the last one the kind is the default, a string
    // and a number do not count as true, a blank template key is dropped, and the module list is
    // empty.
    const char* cases[] = {
        "",
        "   \n",
        "{not json",
        "[1, 2]",
        R"("{\"kind\": \"wifi\"}")", // text that holds JSON text is no object
        "{}",
        R"({"kind": "doorCode"})",
        R"({"kind": "login", "appOnly": "true", "ask": 1, "tpl": "   ", "add": []})",
    };
    for (const char* text : cases)
        EXPECT_FALSE(parse(text).has_value()) << text;
}

TEST(ItemMetaTest, ReadsKnownKeysLeniently) {
    // Each key is judged alone: "del" is a string instead of an array and reads as empty, while
    // the keys around it still count. Texts are trimmed, and the repeated "totp" collapses to one.
    const auto meta = parse(R"({"kind": "wifi", "add": ["totp", "bogus", "totp"], "del": "notes",
                  "tpl": "  t_0a1b2c3d ", "expires": " 2030-01-31 ", "appOnly": true})");
    ASSERT_TRUE(meta.has_value());
    EXPECT_EQ(meta->kind, ItemKind::wifi);
    EXPECT_EQ(meta->added, ModuleSet({ItemModule::totp}));
    EXPECT_TRUE(meta->removed.isEmpty());
    EXPECT_EQ(meta->templateKey, QString("t_0a1b2c3d"));
    EXPECT_EQ(meta->expires, QString("2030-01-31"));
    EXPECT_TRUE(meta->appOnly);
    EXPECT_FALSE(meta->ask);
    EXPECT_TRUE(meta->extra.empty());
}

TEST(ItemMetaTest, UnknownKeysSurviveReadAndWrite) {
    const auto meta = parse(R"({"pinned": true, "kind": "note", "zeta": {"a": [1, "b"]}})");
    ASSERT_TRUE(meta.has_value());
    // Unknown keys are written first, in the order they were read, and the known fields follow, so
    // "kind" moves behind "zeta".
    EXPECT_EQ(meta->encode(), QString(R"({"pinned":true,"zeta":{"a":[1,"b"]},"kind":"note"})"));
    // Unknown keys alone make the metadata non-default.
    EXPECT_EQ(parse(R"({"pinned": 1})")->encode(), QString(R"({"pinned":1})"));
}

TEST(ItemMetaTest, WritesOnlySetFieldsInFixedOrder) {
    ItemMeta meta;
    EXPECT_TRUE(meta.isDefault());
    EXPECT_EQ(encodeJson(meta.toJson()), "{}");
    // toJson() still gives an object for default metadata, but encode() gives nothing, so there is
    // no text to store.
    EXPECT_FALSE(meta.encode().has_value());

    meta = ItemMeta{.kind = ItemKind::apiKey,
                    .templateKey = "t_1",
                    .expires = "2030-01-01",
                    .appOnly = true,
                    .ask = true,
                    .added = {ItemModule::notes, ItemModule::website},
                    .removed = {ItemModule::totp}};
    EXPECT_EQ(meta.encode(),
              QString(R"({"kind":"apiKey","tpl":"t_1","expires":"2030-01-01","appOnly":true,)"
                      R"("ask":true,"add":["website","notes"],"del":["totp"]})"));
    EXPECT_EQ(ItemMeta::tryParse(*meta.encode()), meta);
}

// An omitted field keeps its value and a field given as absent is cleared. A plain optional could
// not tell these two apart.
TEST(ItemMetaTest, CopyWithTellsNotGivenFromGivenAsAbsent) {
    const ItemMeta meta{.kind = ItemKind::device, .templateKey = "t_1", .expires = "2030-01-01"};
    EXPECT_EQ(meta.copyWith({}), meta);
    const ItemMeta cleared = meta.copyWith({.expires = givenAbsent<QString>()});
    EXPECT_FALSE(cleared.expires.has_value());
    EXPECT_EQ(cleared.templateKey, QString("t_1"));
    const ItemMeta changed = meta.copyWith(
        {.templateKey = QString("t_2"), .ask = true, .removed = ModuleSet{ItemModule::notes}});
    EXPECT_EQ(changed.templateKey, QString("t_2"));
    EXPECT_EQ(changed.expires, QString("2030-01-01"));
    EXPECT_TRUE(changed.ask);
    EXPECT_EQ(changed.kind, ItemKind::device);
    EXPECT_EQ(changed.removed, ModuleSet({ItemModule::notes}));
}

// The note counts calendar days from today. On 2025-03-10, 2025-04-09 is 30 days away and still
// warns, while 2025-04-10 is 31 days away and shows the bare date. A time of day does not add to
// the count: 23:00 two days ahead is 2 days left.
TEST(ExpiryStatusTest, NoteDependsOnWholeDaysLeft) {
    const QDate today(2025, 3, 10);
    struct Case {
        const char* expires;
        const char* text;
        ExpiryTone tone;
    } cases[] = {
        {"2025-03-09", "2025-03-09 · Expired", ExpiryTone::danger},
        {"2025-03-10", "2025-03-10 · Expires today", ExpiryTone::warning},
        {"2025-03-11", "2025-03-11 · 1 days left", ExpiryTone::warning},
        {"2025-04-09", "2025-04-09 · 30 days left", ExpiryTone::warning},
        {"2025-04-10", "2025-04-10", ExpiryTone::normal},
        {"2024-12-31", "2024-12-31 · Expired", ExpiryTone::danger},
        // A stored date-time counts full days from today's midnight.
        {"2025-03-12T23:00:00", "2025-03-12T23:00:00 · 2 days left", ExpiryTone::warning},
    };
    for (const Case& c : cases) {
        const auto status = expiryStatus(QString::fromUtf8(c.expires), today);
        ASSERT_TRUE(status.has_value()) << c.expires;
        EXPECT_EQ(status->text, QString::fromUtf8(c.text));
        EXPECT_EQ(status->tone, c.tone) << c.expires;
    }
    // Text that is no date gives no status at all, the same as a missing expiry.
    EXPECT_FALSE(expiryStatus(QString("next year"), today).has_value());
    EXPECT_FALSE(expiryStatus(std::nullopt, today).has_value());
}
