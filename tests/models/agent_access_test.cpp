/*
 * Checks the three-way choice of what agents may do with an entry, and its mapping to the two
 * metadata flags behind it. The choice is read from flags, metadata or a whole entry, and written
 * back through flags() or appliedTo(). Four flag combinations exist but only three choices, so
 * reading has to settle the case where both flags are set.
 */
#include "models/account.h"
#include "models/agent_access.h"
#include "models/item_meta.h"

#include <gtest/gtest.h>

namespace quillbox {
namespace {

TEST(AgentAccessTest, ReadsFromTheMetadataFlagsWithAppOnlyWinning) {
    struct Case {
        bool appOnly;
        bool ask;
        AgentAccess expected;
    } cases[] = {
        {false, false, AgentAccess::free},
        {false, true, AgentAccess::ask},
        {true, false, AgentAccess::never},
        {true, true, AgentAccess::never},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AgentAccess::fromFlags(c.appOnly, c.ask), c.expected)
            << "appOnly " << c.appOnly << ", ask " << c.ask;
}

// flags() gives one canonical pair per choice and never both flags, so reading the pair back
// yields the same choice. The reverse does not hold: true/true reads as never, which writes
// true/false.
TEST(AgentAccessTest, ChoosingSetsOneFlagAndClearsTheOther) {
    EXPECT_EQ(AgentAccess(AgentAccess::free).flags(), (AgentAccess::Flags{false, false}));
    EXPECT_EQ(AgentAccess(AgentAccess::ask).flags(), (AgentAccess::Flags{false, true}));
    EXPECT_EQ(AgentAccess(AgentAccess::never).flags(), (AgentAccess::Flags{true, false}));
    for (AgentAccess access : AgentAccess::values()) {
        const AgentAccess::Flags flags = access.flags();
        EXPECT_EQ(AgentAccess::fromFlags(flags.appOnly, flags.ask), access);
    }
}

TEST(AgentAccessTest, MetadataAndEntriesMapToAChoiceAndBack) {
    EXPECT_EQ(AgentAccess::of(std::optional<ItemMeta>()), AgentAccess::free);
    EXPECT_EQ(AgentAccess::of(ItemMeta{.ask = true}), AgentAccess::ask);
    EXPECT_EQ(AgentAccess::of(ItemMeta{.appOnly = true, .ask = true}), AgentAccess::never);

    // A door code is app-only whatever its metadata says.
    const Account door({.id = "d",
                        .name = "Door",
                        .doorCode = DoorCode{.door = "Front"},
                        .meta = ItemMeta{.ask = true}});
    EXPECT_EQ(AgentAccess::of(door), AgentAccess::never);
    EXPECT_EQ(AgentAccess::of(Account({.id = "a", .name = "A", .meta = ItemMeta{.ask = true}})),
              AgentAccess::ask);

    // Choosing keeps every other field and clears the other flag; a choice that leaves default
    // metadata gives none.
    const ItemMeta rich{.kind = ItemKind::wifi, .expires = "2030-01-01", .ask = true};
    // The starting metadata has ask set, so this choice must change both flags while the kind and
    // expiry stay.
    const std::optional<ItemMeta> never = AgentAccess(AgentAccess::never).appliedTo(rich);
    ASSERT_TRUE(never);
    EXPECT_TRUE(never->appOnly);
    EXPECT_FALSE(never->ask);
    EXPECT_EQ(never->kind, ItemKind::wifi);
    EXPECT_EQ(never->expires, "2030-01-01");
    // Clearing the only flag leaves default metadata, which is returned as none. The account model
    // likewise holds no default metadata.
    EXPECT_EQ(AgentAccess(AgentAccess::free).appliedTo(ItemMeta{.appOnly = true}), std::nullopt);
    EXPECT_EQ(AgentAccess(AgentAccess::free).appliedTo(std::nullopt), std::nullopt);
    // With no metadata to start from, the choice is applied to a default one.
    EXPECT_EQ(AgentAccess(AgentAccess::ask).appliedTo(std::nullopt), ItemMeta{.ask = true});
    // Covers free as well: the kind and expiry in rich keep that result from collapsing to none.
    for (AgentAccess access : AgentAccess::values())
        EXPECT_EQ(AgentAccess::of(access.appliedTo(rich)), access);
}

TEST(AgentAccessTest, EachChoiceHasItsOwnTexts) {
    EXPECT_EQ(AgentAccess(AgentAccess::free).label(), "Use freely");
    EXPECT_EQ(AgentAccess(AgentAccess::ask).hint(), "Need your yes in the app, each time");
    EXPECT_EQ(AgentAccess(AgentAccess::never).label(), "App only");
    EXPECT_EQ(AgentAccess(AgentAccess::never).hint(), "Can't read, fill or copy it");
}

} // namespace
} // namespace quillbox
