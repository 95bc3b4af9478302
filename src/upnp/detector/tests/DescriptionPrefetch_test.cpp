// The description workers with a fetch of the test's own: URLs of a host named "slow..." hang
// until the stop, those of a host named "refuse..." fail at once and of one named "lag..." after
// 100 ms, every other one answers in a moment.
#include "upnp/detector/DescriptionPrefetch.h"

#include <algorithm>
#include <chrono>
#include <gtest/gtest.h>
#include <map>
#include <thread>

using namespace upnp;

namespace {

using namespace std::chrono_literals;

// The number comes back as udn.data1 in a result, which is how the tests tell devices apart.
Guid Device(std::uint32_t number)
{
    Guid udn;
    udn.data1 = number;
    return udn;
}

// The workers call fetch on their own threads while the test thread reads the counters, so both
// sides take mutex_.
class Prefetch : public ::testing::Test {
protected:
    Prefetch()
        : prefetch_([this](const std::string& url, upnp::cLISTBUF& buffer,
                        std::function<bool()> cancelled) { return fetch(url, buffer, cancelled); })
    { }

    DetectorResult fetch(
        const std::string& url, upnp::cLISTBUF& buffer, std::function<bool()> cancelled)
    {
        const std::string host = url.substr(7, url.find(':', 7) - 7);
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            const int now = ++running_[host];
            mostAtOnce_[host] = std::max(mostAtOnce_[host], now);
            // Counts hanging fetches over all slow hosts together, so its peak is the number of
            // workers they managed to hold at once.
            slowRunning_ += host.starts_with("slow") ? 1 : 0;
            mostSlow_ = std::max(mostSlow_, slowRunning_);
        }
        if (host.starts_with("slow")) {
            // Only the cancel callback ends this loop, so a slow host keeps its worker for the
            // rest of the test.
            while (!cancelled()) {
                std::this_thread::sleep_for(5ms);
            }
        } else if (host.starts_with("refuse")) {
            std::this_thread::sleep_for(5ms);
        } else if (host.starts_with("lag")) {
            std::this_thread::sleep_for(100ms);
        } else {
            std::this_thread::sleep_for(20ms);
            buffer.clearData(4, 4);
            buffer.writeData("<d/>", 4);
        }
        // The lock is taken anew rather than held through the sleeps. Otherwise fetches would run
        // one after another and no peak could rise above one.
        const std::lock_guard<std::mutex> lock(mutex_);
        --running_[host];
        slowRunning_ -= host.starts_with("slow") ? 1 : 0;
        return host.starts_with("slow") || host.starts_with("refuse") || host.starts_with("lag")
            ? kResultFailed
            : kResultOk;
    }

    // What is fetched within the time, until count have come.
    std::vector<DescriptionPrefetch::Fetched> awaitFetched(
        std::size_t count, std::chrono::milliseconds within = 5000ms)
    {
        // Can return more than count, since one call of takeFetched may hand over several results.
        // With a short time limit it also serves to show that nothing arrives.
        std::vector<DescriptionPrefetch::Fetched> all;
        const auto end = std::chrono::steady_clock::now() + within;
        while (all.size() < count && std::chrono::steady_clock::now() < end) {
            for (DescriptionPrefetch::Fetched& each : prefetch_.takeFetched()) {
                all.push_back(std::move(each));
            }
            std::this_thread::sleep_for(5ms);
        }
        return all;
    }

    std::mutex mutex_;
    std::map<std::string, int> running_;
    std::map<std::string, int> mostAtOnce_;
    int slowRunning_ = 0;
    int mostSlow_ = 0;
    // Declared last, so it is built after the mutex and counters and destroyed before them, while
    // fetches still running may use them.
    DescriptionPrefetch prefetch_;
};

TEST_F(Prefetch, AKnownCameraIsFetchedWhileSlowHostsHoldEveryOtherWorker)
{
    // This first successful fetch is what makes the camera's host a known one for the rest of the
    // test.
    ASSERT_TRUE(prefetch_.submit(Device(1), "http://camera:80/d.xml", false));
    ASSERT_EQ(awaitFetched(1).size(), 1u);
    for (std::uint32_t i = 0; i < 20; ++i) {
        ASSERT_TRUE(prefetch_.submit(
            Device(100 + i), "http://slow" + std::to_string(i) + ":80/d.xml", false));
    }
    // Gives the slow hosts time to occupy the workers open to them before the camera returns.
    std::this_thread::sleep_for(200ms);
    // The camera, gone and found again, and a host never heard from: only the camera has a
    // worker free.
    ASSERT_TRUE(prefetch_.submit(Device(1), "http://camera:80/d.xml", false));
    // Accepted, but it can only wait: the workers still free are kept for known hosts, so nothing
    // arrives for it in the 300 ms below.
    ASSERT_TRUE(prefetch_.submit(Device(2), "http://newcomer:80/d.xml", false));
    const std::vector<DescriptionPrefetch::Fetched> fetched = awaitFetched(1);
    ASSERT_EQ(fetched.size(), 1u);
    EXPECT_EQ(fetched[0].udn.data1, 1u);
    EXPECT_EQ(fetched[0].body, "<d/>");
    EXPECT_EQ(fetched[0].result, kResultOk);
    EXPECT_TRUE(awaitFetched(1, 300ms).empty());
    const std::lock_guard<std::mutex> lock(mutex_);
    EXPECT_EQ(mostSlow_,
        static_cast<int>(DescriptionPrefetch::kWorkers - DescriptionPrefetch::kKeptForKnown));
}

TEST_F(Prefetch, AHostHasOneFetchAtATimeAndABoundedShareOfTheWaitingRoom)
{
    std::size_t taken = 0;
    for (std::uint32_t i = 0; i < 200; ++i) {
        // submit returns false once the host's share is full, so taken is also the number of
        // results to expect from the flood.
        taken += prefetch_.submit(Device(i), "http://flood:80/d.xml", true) ? 1 : 0;
    }
    // One fetch runs; of the rest only the host's share waits.
    EXPECT_LE(taken, DescriptionPrefetch::kMaxWaitingPerHost + 1);
    EXPECT_TRUE(prefetch_.submit(Device(1000), "http://camera:80/d.xml", false));
    // The limit is longer than usual because the flood's fetches run one by one, at 20 ms or more
    // each.
    const std::vector<DescriptionPrefetch::Fetched> fetched = awaitFetched(taken + 1, 10000ms);
    EXPECT_EQ(fetched.size(), taken + 1);
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        EXPECT_EQ(mostAtOnce_["flood"], 1);
    }
    // The camera's fetch ran beside the host's, not after all of them.
    const auto camera = std::find_if(fetched.begin(), fetched.end(),
        [](const DescriptionPrefetch::Fetched& each) { return each.udn.data1 == 1000; });
    ASSERT_NE(camera, fetched.end());
    // At most three of the flood's results may come before the camera's.
    EXPECT_LT(camera - fetched.begin(), 4);
}

TEST_F(Prefetch, OneAddressHoldsOneWorkerWhateverItsPorts)
{
    // Thirty ports of one host. If each port counted as a host of its own, they would fill the
    // workers and the camera would wait.
    for (std::uint32_t port = 1; port <= 30; ++port) {
        ASSERT_TRUE(prefetch_.submit(
            Device(100 + port), "http://slowpeer:" + std::to_string(port) + "/d.xml", false));
    }
    std::this_thread::sleep_for(100ms);
    ASSERT_TRUE(prefetch_.submit(Device(1), "http://camera:80/d.xml", false));
    const std::vector<DescriptionPrefetch::Fetched> fetched = awaitFetched(1);
    ASSERT_EQ(fetched.size(), 1u);
    EXPECT_EQ(fetched[0].udn.data1, 1u);
    const std::lock_guard<std::mutex> lock(mutex_);
    EXPECT_EQ(mostAtOnce_["slowpeer"], 1);
}

TEST_F(Prefetch, AnnouncementsNeverTakeTheWorkersKeptForAnswers)
{
    for (std::uint32_t i = 0; i < 20; ++i) {
        // The last argument marks these as announcements, where false stands for an answer to the
        // search. That alone changes which workers they may hold.
        ASSERT_TRUE(prefetch_.submit(
            Device(100 + i), "http://slow" + std::to_string(i) + ":80/d.xml", true));
    }
    std::this_thread::sleep_for(200ms);
    // A host never heard from that answers the search.
    ASSERT_TRUE(prefetch_.submit(Device(1), "http://camera:80/d.xml", false));
    const std::vector<DescriptionPrefetch::Fetched> fetched = awaitFetched(1);
    ASSERT_EQ(fetched.size(), 1u);
    EXPECT_EQ(fetched[0].udn.data1, 1u);
    const std::lock_guard<std::mutex> lock(mutex_);
    EXPECT_EQ(mostSlow_,
        static_cast<int>(DescriptionPrefetch::kWorkers - DescriptionPrefetch::kKeptForAnswers));
}

TEST_F(Prefetch, AnAnswerIsFetchedAheadOfHostsNeverHeardFromWhateverTheirNumber)
{
    // A hundred hosts that answered first, each failing after a while.
    for (std::uint32_t i = 0; i < 100; ++i) {
        ASSERT_TRUE(prefetch_.submit(
            Device(100 + i), "http://lag" + std::to_string(i) + ":80/d.xml", false));
    }
    // Half of a lag fetch: the first ones are running and none has ended when the camera arrives.
    std::this_thread::sleep_for(50ms);
    ASSERT_TRUE(prefetch_.submit(Device(1), "http://camera:80/d.xml", false));
    std::vector<DescriptionPrefetch::Fetched> fetched;
    // Polls by hand, for up to about ten seconds, because the number of results ahead of the
    // camera is not known beforehand.
    for (int round = 0; round < 2000; ++round) {
        for (DescriptionPrefetch::Fetched& each : prefetch_.takeFetched()) {
            fetched.push_back(std::move(each));
        }
        if (!fetched.empty() && fetched.back().udn.data1 == 1) {
            break;
        }
        std::this_thread::sleep_for(5ms);
    }
    ASSERT_FALSE(fetched.empty());
    EXPECT_EQ(fetched.back().udn.data1, 1u);
    // Only the fetches already running when it came end before it.
    EXPECT_LE(fetched.size(), DescriptionPrefetch::kWorkers);
}

TEST_F(Prefetch, ALocationPendingOrFailedShadowsNoOtherLocationOfTheDevice)
{
    // Another host names the camera's UDN first; its server hangs or fails.
    for (const char* first : {"slowpeer", "refusepeer"}) {
        SCOPED_TRACE(first);
        // Each round takes a device of its own, since a description that has come for a device
        // settles it.
        const Guid camera = Device(std::string(first) == "slowpeer" ? 1 : 2);
        ASSERT_TRUE(prefetch_.submit(camera, "http://" + std::string(first) + ":80/d.xml", true));
        // Long enough for refusepeer to have failed, while slowpeer still hangs. In both rounds
        // the camera's location must be the only one reported.
        std::this_thread::sleep_for(100ms);
        prefetch_.addLocation(camera, "http://camera:80/d.xml", false);
        const std::vector<DescriptionPrefetch::Fetched> fetched = awaitFetched(1);
        ASSERT_EQ(fetched.size(), 1u);
        EXPECT_EQ(fetched[0].url, "http://camera:80/d.xml");
        EXPECT_EQ(fetched[0].result, kResultOk);
        EXPECT_TRUE(awaitFetched(1, 300ms).empty());
    }
    // A location that fails while another is awaited says nothing; the last one's failure does.
    ASSERT_TRUE(prefetch_.submit(Device(3), "http://slowpeer:81/d.xml", true));
    prefetch_.addLocation(Device(3), "http://refuse:80/d.xml", true);
    EXPECT_TRUE(awaitFetched(1, 300ms).empty());
    prefetch_.forget(Device(3));
    // Once a description came, it decides.
    ASSERT_TRUE(prefetch_.submit(Device(4), "http://camera:80/d.xml", false));
    ASSERT_EQ(awaitFetched(1).size(), 1u);
    prefetch_.addLocation(Device(4), "http://other:80/d.xml", false);
    // Device 5 was not submitted before, and adding a location alone starts no fetch. The host
    // "other" would answer in about 20 ms, so 300 ms of silence shows that neither was asked.
    prefetch_.addLocation(Device(5), "http://other:80/d.xml", false);
    EXPECT_TRUE(awaitFetched(1, 300ms).empty());
    // The only location of its device, so its failure is reported.
    ASSERT_TRUE(prefetch_.submit(Device(6), "http://refuse:81/d.xml", false));
    const std::vector<DescriptionPrefetch::Fetched> failed = awaitFetched(1);
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0].result, kResultFailed);
}

TEST_F(Prefetch, TheStopEndsHangingFetchesAndDropsTheirResults)
{
    for (std::uint32_t i = 0; i < 20; ++i) {
        ASSERT_TRUE(prefetch_.submit(
            Device(100 + i), "http://slow" + std::to_string(i) + ":80/d.xml", false));
    }
    std::this_thread::sleep_for(100ms);
    const auto start = std::chrono::steady_clock::now();
    // Makes cancelled() true for the hanging fetches. They then return failures, which must not
    // show up as results, and later submissions are turned away.
    prefetch_.stop();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    EXPECT_TRUE(prefetch_.takeFetched().empty());
    EXPECT_FALSE(prefetch_.submit(Device(1), "http://camera:80/d.xml", false));
}

}  // namespace
