/*
 * Checks the policy through its public functions: what a missing file means, that added rules come
 * back in order, that denial blocks an addition until lifted, and that a damaged file makes reads
 * and additions fail. Each test builds its own TempRoot first, so that it starts without the rules
 * of another.
 */
#include "platform/firewall/FirewallPolicy.h"

#include "platform/FileSystem.h"
#include "platform/tests/TempRoot.h"

#include <gtest/gtest.h>

namespace {

TEST(FirewallPolicy, WithoutAFileThePrivateProfileIsInForceAndNoRuleExists)
{
    TempRoot root;
    EXPECT_EQ(FirewallPolicy::CurrentProfileTypes(), FirewallPolicy::kProfilePrivate);
    const auto rules = FirewallPolicy::Rules();
    ASSERT_TRUE(rules);
    EXPECT_TRUE(rules->empty());
}

TEST(FirewallPolicy, AddedRulesAreKeptWithEveryProperty)
{
    TempRoot root;
    FirewallRule rule;
    rule.name = "Name";
    rule.description = "Description";
    rule.applicationName = "/x/OxwUPNPSV.exe";
    rule.protocol = 17;
    rule.profiles = 5;
    ASSERT_TRUE(FirewallPolicy::AddRule(rule));
    // The name stays the same, so the count of two below shows that a second rule of one name is
    // appended and does not replace the first.
    rule.protocol = 6;
    rule.enabled = false;
    ASSERT_TRUE(FirewallPolicy::AddRule(rule));
    // Changing the profiles after adding rules shows that the two parts are stored without
    // disturbing each other.
    ASSERT_TRUE(FirewallPolicy::SetCurrentProfileTypes(4));
    const auto rules = FirewallPolicy::Rules();
    ASSERT_TRUE(rules && rules->size() == 2);
    EXPECT_EQ((*rules)[0].protocol, 17);
    EXPECT_EQ((*rules)[0].description, "Description");
    EXPECT_EQ((*rules)[0].applicationName, "/x/OxwUPNPSV.exe");
    EXPECT_EQ((*rules)[0].profiles, 5);
    EXPECT_EQ((*rules)[0].localPorts, "*");
    EXPECT_TRUE((*rules)[0].enabled);
    EXPECT_EQ((*rules)[1].protocol, 6);
    EXPECT_FALSE((*rules)[1].enabled);
    EXPECT_EQ(FirewallPolicy::CurrentProfileTypes(), 4);
}

TEST(FirewallPolicy, DeniedChangesAddNothing)
{
    TempRoot root;
    ASSERT_TRUE(FirewallPolicy::SetDenyChanges(true));
    EXPECT_FALSE(FirewallPolicy::AddRule(FirewallRule{}));
    EXPECT_TRUE(FirewallPolicy::Rules()->empty());
    ASSERT_TRUE(FirewallPolicy::SetDenyChanges(false));
    EXPECT_TRUE(FirewallPolicy::AddRule(FirewallRule{}));
}

TEST(FirewallPolicy, AnUnreadablePolicyIsNoPolicy)
{
    TempRoot root;
    ASSERT_TRUE(WriteFileReplacing(FirewallPolicy::PolicyPath(), "{ not json"));
    EXPECT_FALSE(FirewallPolicy::CurrentProfileTypes());
    EXPECT_FALSE(FirewallPolicy::Rules());
    // A damaged policy is not taken for an empty one, unlike a missing file, so adding a rule
    // fails too.
    EXPECT_FALSE(FirewallPolicy::AddRule(FirewallRule{}));
}

}  // namespace
