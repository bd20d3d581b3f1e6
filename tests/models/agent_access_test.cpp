#include "models/agent_access.h"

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

TEST(AgentAccessTest, ChoosingSetsOneFlagAndClearsTheOther) {
    EXPECT_EQ(AgentAccess(AgentAccess::free).flags(), (AgentAccess::Flags{false, false}));
    EXPECT_EQ(AgentAccess(AgentAccess::ask).flags(), (AgentAccess::Flags{false, true}));
    EXPECT_EQ(AgentAccess(AgentAccess::never).flags(), (AgentAccess::Flags{true, false}));
    for (AgentAccess access : AgentAccess::values()) {
        const AgentAccess::Flags flags = access.flags();
        EXPECT_EQ(AgentAccess::fromFlags(flags.appOnly, flags.ask), access);
    }
}

TEST(AgentAccessTest, EachChoiceHasItsOwnTexts) {
    EXPECT_EQ(AgentAccess(AgentAccess::free).label(), "Use freely");
    EXPECT_EQ(AgentAccess(AgentAccess::ask).hint(), "Need your yes in the app, each time");
    EXPECT_EQ(AgentAccess(AgentAccess::never).label(), "App only");
    EXPECT_EQ(AgentAccess(AgentAccess::never).hint(), "Can't read, fill or copy it");
}

} // namespace
} // namespace quillbox
