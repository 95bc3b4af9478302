/*
 * Tests how the plug-in reads its command line: four pairs of name and value, in any order, with
 * none missing, misspelt or empty. The port number is tested on its own as well, since it is read
 * leniently and limited to 32 bits. A port that reads as 0 is refused here, while others outside
 * the TCP range are passed on.
 */
#include "streamdeck/PluginCommandLine.h"

#include <gtest/gtest.h>
#include <limits>
#include <vector>

namespace {

std::optional<PluginArguments> Parse(std::vector<const char*> arguments)
{
    // Puts the program name in front, as in a real argv, so the cases list only what follows it.
    arguments.insert(arguments.begin(), "OxwZodireDizoDezera.exe");
    return ParsePluginCommandLine(static_cast<int>(arguments.size()), arguments.data());
}

struct Refused {
    const char* name;
    std::vector<const char*> arguments;
};

TEST(PluginCommandLine, RefusesWhatTheApplicationWouldNotPass)
{
    // Ports 0, -0 and x1 all read as 0. The case with the port given twice has the full eight
    // arguments, so the missing name has to be noticed and not just the count.
    const Refused cases[] = {
        {"seven arguments", {"-port", "28196", "-pluginUUID", "U", "-registerEvent", "r", "-info"}},
        {"nine arguments",
            {"-port", "28196", "-pluginUUID", "U", "-registerEvent", "r", "-info", "{}", "x"}},
        {"port 0", {"-port", "0", "-pluginUUID", "U", "-registerEvent", "r", "-info", "{}"}},
        {"port minus 0", {"-port", "-0", "-pluginUUID", "U", "-registerEvent", "r", "-info", "{}"}},
        {"port without digits",
            {"-port", "x1", "-pluginUUID", "U", "-registerEvent", "r", "-info", "{}"}},
        {"name in another case",
            {"-Port", "28196", "-pluginUUID", "U", "-registerEvent", "r", "-info", "{}"}},
        {"port twice, no info",
            {"-port", "28196", "-pluginUUID", "U", "-registerEvent", "r", "-port", "1"}},
        {"misspelt name",
            {"-port", "28196", "-pluginUID", "U", "-registerEvent", "r", "-info", "{}"}},
        {"empty info", {"-port", "28196", "-pluginUUID", "U", "-registerEvent", "r", "-info", ""}},
        {"empty uuid", {"-port", "28196", "-pluginUUID", "", "-registerEvent", "r", "-info", "{}"}},
        {"empty event",
            {"-port", "28196", "-pluginUUID", "U", "-registerEvent", "", "-info", "{}"}},
    };
    for (const Refused& c : cases)
        EXPECT_FALSE(Parse(c.arguments)) << c.name;
}

TEST(PluginCommandLine, TakesThePairsInAnyOrder)
{
    auto arguments = Parse(
        {"-info", "{\"a\":1}", "-registerEvent", "reg", "-port", "28196", "-pluginUUID", "U"});
    ASSERT_TRUE(arguments);
    EXPECT_EQ(arguments->port, 28196);
    EXPECT_EQ(arguments->pluginUUID, "U");
    EXPECT_EQ(arguments->registerEvent, "reg");
    EXPECT_EQ(arguments->info, "{\"a\":1}");
}

TEST(ReadPortNumber, ReadsLikeTheCLibraryButSaturates)
{
    constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
    constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
    // Reading skips leading blanks, takes a sign and stops at the first character that is no
    // digit. The value 4294968392 is 2^32 + 1096, so wrapping to 32 bits would give the plausible
    // port 1096 instead of the maximum.
    const std::pair<const char*, int32_t> cases[] = {
        {"28196", 28196},
        {"28196abc", 28196},
        {"  \t+28196", 28196},
        {"-0", 0},
        {"x1", 0},
        {"", 0},
        {"-", 0},
        {"-5", -5},
        {"70000", 70000},
        {"2147483647", kMax},
        {"2147483648", kMax},
        {"4294968392", kMax},
        {"99999999999999999999999999", kMax},
        {"-2147483648", kMin},
        {"-4294968392", kMin},
    };
    for (const auto& [text, port] : cases)
        EXPECT_EQ(ReadPortNumber(text), port) << text;
}

TEST(PluginCommandLine, KeepsPortsOutsideTheTcpRangeForTheConnectionToRefuse)
{
    for (const char* port : {"70000", "-5", "4294968392"}) {
        auto arguments
            = Parse({"-port", port, "-pluginUUID", "U", "-registerEvent", "r", "-info", "{}"});
        ASSERT_TRUE(arguments) << port;
        // The values must still be out of range after parsing, which a wrapped 4294968392 would
        // not be.
        EXPECT_TRUE(arguments->port < 1 || arguments->port > 65535) << port;
    }
}

}  // namespace
