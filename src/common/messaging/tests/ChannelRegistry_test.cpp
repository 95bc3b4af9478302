/*
 * Pins down how a ChannelRegistry gives ports to names: in pool order, one for each name, and -1
 * once none is left. The pool is 1001 to 1100. RegisterChannelNames takes the first eight for
 * fixed channels, so in tests that call it new names begin at 1009. Tests about ports in use
 * elsewhere pass the registry a function from Listened, which answers from a set the test can
 * change and records each question.
 */
#include "common/messaging/ChannelRegistry.h"

#include "common/messaging/ChannelNames.h"

#include <gtest/gtest.h>
#include <set>
#include <thread>
#include <utility>
#include <vector>

namespace {

std::string Name(int index)
{
    return ChannelName("App." + std::to_string(index));
}

TEST(ChannelRegistryTest, HandsOutPortsFrom1001AndKeepsThemPerName)
{
    ChannelRegistry registry;
    EXPECT_EQ(registry.Register("first"), 1001);
    EXPECT_EQ(registry.Register("second"), 1002);
    // Asking again uses up no port, which is why "third" then gets 1003 and not 1004.
    EXPECT_EQ(registry.Register("first"), 1001);
    EXPECT_EQ(registry.Register("third"), 1003);
    EXPECT_EQ(registry.Lookup("second"), 1002);
    EXPECT_EQ(registry.Lookup("unknown"), -1);
}

struct FixedChannel {
    const char* name;
    int32_t port;
};

TEST(ChannelRegistryTest, FixedChannelsHaveTheirAgreedPorts)
{
    // The last two ports lie beyond the pool's end at 1100, so these channels take nothing from
    // it.
    const FixedChannel channels[] = {
        {"com.norva.vel.OxaWebcamUtility.Command", 1001},
        {"com.norva.vel.OxaWebcamUtility.ProxyCommand", 1002},
        {"com.norva.vel.OxaWebcamUtility.PairingCommand", 1003},
        {"com.norva.vel.OxaWebcamUtility.CameraEvent", 1004},
        {"com.norva.vel.OxaWebcamUtility.StreamRequestEvent", 1005},
        {"com.norva.vel.OxaWebcamUtility.HeadlessModeEvent", 1006},
        {"com.norva.vel.OxaWebcamUtility.InputStreamEvent", 1007},
        {"com.norva.vel.OxaWebcamUtility.SceneEvent", 1008},
        {"com.norva.vel.OxaWebcamUtility.StreamDeckEvent", 1101},
        {"com.norva.vel.OxaWebcamUtility.StreamDeckCommand", 1102},
    };
    ChannelRegistry registry;
    RegisterChannelNames(registry);
    for (const FixedChannel& channel : channels)
        EXPECT_EQ(registry.Lookup(channel.name), channel.port) << channel.name;
    // Eight fixed channels sit in the pool, so the first per-object name gets the ninth port.
    EXPECT_EQ(registry.Register(Name(1)), 1009);
}

TEST(ChannelRegistryTest, The93rdPerObjectNameIsRefusedAndNotStored)
{
    ChannelRegistry registry;
    RegisterChannelNames(registry);
    // 100 pool ports less the eight fixed ones leave 92, and index 91 gets the last, 1009 + 91 =
    // 1100.
    for (int index = 0; index < 92; ++index)
        ASSERT_EQ(registry.Register(Name(index)), 1009 + index);
    EXPECT_EQ(registry.Register(Name(92)), -1);
    EXPECT_EQ(registry.Lookup(Name(92)), -1);
    // A name that already has its port still gets it when the pool is empty.
    EXPECT_EQ(registry.Register(Name(0)), 1009);
}

// The pool's ports that the set holds, as the kernel's answer gives them, and how often and for
// which ports it was asked.
struct Listened {
    std::set<int32_t> ports;
    std::vector<std::pair<int32_t, int32_t>> asked;

    ChannelRegistry::ListenedPorts Function()
    {
        // The function keeps a pointer to this object, so a Listened must stay in place while its
        // registry is in use. It reads ports at each call, so a change between two registrations
        // counts for the second.
        return [this](int32_t first, int32_t last) {
            asked.emplace_back(first, last);
            std::vector<int32_t> found;
            for (int32_t port : ports)
                if (port >= first && port <= last)
                    found.push_back(port);
            return found;
        };
    }
};

// Ports someone listens on are skipped by new names and stay free for later ones; the fixed
// channels keep their agreed ports, and a name keeps the port it has, whoever listens on them.
TEST(ChannelRegistryTest, NewNamesSkipListenedPortsThatStayFree)
{
    // 1003 belongs to a fixed channel; 1009 and 1010 are the next two ports a new name would get.
    Listened listened{{1003, 1009, 1010}, {}};
    ChannelRegistry registry(listened.Function());
    RegisterChannelNames(registry);
    EXPECT_EQ(registry.Lookup(kPairingCommandChannel), 1003);
    EXPECT_EQ(registry.Register(Name(0)), 1011);
    listened.ports.insert(1011);
    EXPECT_EQ(registry.Register(Name(0)), 1011);
    // 1009 is no longer listened on and is still first in line, so Name(1) gets it. Name(2) then
    // passes over 1010, which is in use, and 1011, which Name(0) holds, and gets 1012.
    listened.ports = {1010};
    EXPECT_EQ(registry.Register(Name(1)), 1009);
    EXPECT_EQ(registry.Register(Name(2)), 1012);
    listened.ports.clear();
    // Being skipped twice did not move 1010 behind 1013.
    EXPECT_EQ(registry.Register(Name(3)), 1010);
}

// A new name costs one question of the whole pool, however many listened ports it skips; a name
// that has its port, and a fixed channel, cost none.
TEST(ChannelRegistryTest, ANewNameAsksOnceForThePool)
{
    Listened listened{{}, {}};
    // Ports 1009 to 1089 are in use, 81 in all; a registry that asked port by port would leave a
    // long list in asked.
    for (int32_t port = 1009; port < 1090; ++port)
        listened.ports.insert(port);
    ChannelRegistry registry(listened.Function());
    RegisterChannelNames(registry);
    EXPECT_TRUE(listened.asked.empty());
    EXPECT_EQ(registry.Register(Name(0)), 1090);
    EXPECT_EQ(registry.Register(Name(0)), 1090);
    // One entry for two registrations: the second found the name's port without asking.
    const std::vector<std::pair<int32_t, int32_t>> once = {{1001, 1100}};
    EXPECT_EQ(listened.asked, once);
}

// An answer asked before, outside the caller's own lock, is what the registration skips.
TEST(ChannelRegistryTest, RegistersByAnAnswerAskedBefore)
{
    Listened listened{{1009}, {}};
    ChannelRegistry registry(listened.Function());
    RegisterChannelNames(registry);
    const std::vector<int32_t> answer = registry.ListenedPoolPorts();
    // The set now contradicts the saved answer. Going by the set, Name(0) would get 1009; going by
    // the answer, it skips 1009 and gets 1010.
    listened.ports = {1010};
    EXPECT_EQ(registry.Register(Name(0), answer), 1010);
    EXPECT_EQ(registry.Register(Name(1), answer), 1011);
    // The one question is the explicit call above; registering with an answer adds none.
    EXPECT_EQ(listened.asked.size(), 1u);
}

TEST(ChannelRegistryTest, NoPortIsHandedOutWhenEveryFreeOneIsListenedOn)
{
    Listened listened{{}, {}};
    // The loop stops short of the last pool port, so 1100 is the only one left to hand out.
    for (int32_t port = ChannelRegistry::kFirstPoolPort; port < ChannelRegistry::kLastPoolPort;
         ++port)
        listened.ports.insert(port);
    ChannelRegistry registry(listened.Function());
    RegisterChannelNames(registry);
    EXPECT_EQ(registry.Register(Name(0)), 1100);
    EXPECT_EQ(registry.Register(Name(1)), -1);
    EXPECT_EQ(registry.Lookup(Name(1)), -1);
}

TEST(ChannelRegistryTest, NamesDifferByCase)
{
    ChannelRegistry registry;
    RegisterChannelNames(registry);
    EXPECT_EQ(registry.Lookup("com.norva.vel.OxaWebcamUtility.command"), -1);
    // The lower-case spelling is a new name to the registry and takes a pool port, while the fixed
    // channel keeps 1001.
    EXPECT_EQ(registry.Register("com.norva.vel.OxaWebcamUtility.command"), 1009);
    EXPECT_EQ(registry.Lookup(kCommandChannel), 1001);
}

TEST(ChannelRegistryTest, AssignReplacesAnEntryWithoutTakingFromThePool)
{
    ChannelRegistry registry;
    registry.Assign("handed over", 1234);
    registry.Assign("handed over", 1235);
    EXPECT_EQ(registry.Lookup("handed over"), 1235);
    // Neither assigned port came out of the pool, so its first port is still there.
    EXPECT_EQ(registry.Register("pooled"), 1001);
}

TEST(ChannelRegistryTest, AReleasedPortIsReusedLast)
{
    ChannelRegistry registry;
    RegisterChannelNames(registry);
    ASSERT_EQ(registry.Register(Name(0)), 1009);
    ASSERT_EQ(registry.Register(Name(1)), 1010);
    registry.Release(Name(0));
    EXPECT_EQ(registry.Lookup(Name(0)), -1);
    // 1009 went to the back of the line: these 90 names get 1011 to 1100, and only the one after
    // them gets 1009.
    for (int index = 2; index < 92; ++index)
        ASSERT_EQ(registry.Register(Name(index)), 1009 + index);
    EXPECT_EQ(registry.Register(Name(92)), 1009);
    EXPECT_EQ(registry.Register(Name(93)), -1);
}

TEST(ChannelRegistryTest, ReleaseReturnsOnlyFreePoolPorts)
{
    ChannelRegistry registry;
    RegisterChannelNames(registry);
    // Neither of these two releases may add a port: 1102 is not the pool's, and the second name
    // has none.
    registry.Release(kStreamDeckCommandChannel);
    registry.Release("never registered");
    ASSERT_EQ(registry.Register(Name(0)), 1009);
    // Two names now share 1009, so releasing one of them must not free it.
    registry.Assign("same port", 1009);
    registry.Release(Name(0));
    registry.Release(Name(0));
    std::set<int32_t> handedOut;
    // 99 names ask for the 91 ports from 1010 to 1100, so the last eight get -1.
    for (int index = 1; index < 100; ++index) {
        int32_t port = registry.Register(Name(index));
        if (port != -1)
            handedOut.insert(port);
    }
    // 1009 is still held by "same port"; neither 1102 nor a second 1009 entered the pool.
    EXPECT_EQ(handedOut.size(), 91u);
    EXPECT_EQ(handedOut.count(1009), 0u);
    EXPECT_EQ(handedOut.count(1102), 0u);
}

TEST(ChannelRegistryTest, ConcurrentRegistrationsGetDistinctPorts)
{
    ChannelRegistry registry;
    // Each thread fills a list of its own, so the registry is the only thing they contend for.
    // Four times 25 different names use up the pool exactly.
    std::vector<std::vector<int32_t>> ports(4);
    std::vector<std::thread> threads;
    for (int thread = 0; thread < 4; ++thread)
        threads.emplace_back([&, thread] {
            for (int index = 0; index < 25; ++index)
                ports[thread].push_back(registry.Register(Name(thread * 25 + index)));
        });
    for (auto& thread : threads)
        thread.join();
    std::set<int32_t> all;
    for (const auto& list : ports)
        all.insert(list.begin(), list.end());
    // The set drops duplicates, so 100 entries from 1001 to 1100 mean that each pool port went out
    // once.
    EXPECT_EQ(all.size(), 100u);
    EXPECT_EQ(*all.begin(), 1001);
    EXPECT_EQ(*all.rbegin(), 1100);
}

}  // namespace
