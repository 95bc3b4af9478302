#include "service/runtime/DataCollector.h"

#include "OxwServiceAPI.pb.h"
#include "common/testsupport/SettingsTestSupport.h"
#include "platform/FileSystem.h"

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <future>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

namespace {

namespace api = oxwservice::common::protobuf;

class DataCollectorTest : public SettingsTest {
protected:
    std::filesystem::path StatsFile() const { return root_.ProductFolder() / "Stats" / "stats"; }

    api::APIResponse Stats()
    {
        api::APIResponse response;
        collector_.GetStats(response);
        return response;
    }

    api::APIResponse FileContent()
    {
        collector_.Flush();
        api::APIResponse response;
        EXPECT_TRUE(response.ParseFromString(FileBytes()));
        return response;
    }

    std::string FileBytes() const
    {
        std::ifstream in(StatsFile(), std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), {});
    }

    DataCollector collector_;
};

TEST_F(DataCollectorTest, OneStreamGivesItsTotalsAndIsWrittenAsABareResponse)
{
    collector_.OnStreamStarted();
    collector_.AddStreamRecord("Zoom", false, 2, 0, 0, 2);
    const api::APIResponse file = FileContent();
    EXPECT_FALSE(file.has_response_code());
    const api::APIAnalytics& analytics = file.analytics();
    EXPECT_EQ(analytics.total_streams(), 1);
    EXPECT_EQ(analytics.last_stream_duration(), 2);
    EXPECT_EQ(analytics.total_stream_duration(), 2);
    EXPECT_EQ(analytics.avg_stream_duration(), 2);
    EXPECT_EQ(analytics.total_wifi_streams(), 1);
    EXPECT_EQ(analytics.avg_wireless_stream_duration(), 2);
    EXPECT_EQ(analytics.max_num_simultaneous_channels(), 1);
    EXPECT_EQ(analytics.uuid(), "0");
    ASSERT_EQ(file.stream_requests_size(), 1);
    EXPECT_EQ(file.stream_requests(0).host_description(), "Zoom");
    EXPECT_EQ(file.stream_requests(0).total_stream_duration(), 2);
    EXPECT_EQ(collector_.ActiveStreams(), 0);
}

TEST_F(DataCollectorTest, StatusScreenTieCountsAsBusy)
{
    collector_.AddStreamRecord("Teams", false, 30, 12, 12, 0);
    collector_.AddStreamRecord("Teams", true, 10, 1, 4, 0);
    const api::APIResponse stats = Stats();
    ASSERT_EQ(stats.analytics().status_screen_history_size(), 2);
    EXPECT_EQ(stats.analytics().status_screen_history(0), api::APIAnalytics::BUSY);
    EXPECT_EQ(stats.analytics().status_screen_history(1), api::APIAnalytics::DISCONNECTED);
    EXPECT_EQ(stats.analytics().total_status_duration(), 16);
    // One application used twice: one record, times summed, the latest dynamic flag.
    ASSERT_EQ(stats.stream_requests_size(), 1);
    EXPECT_EQ(stats.stream_requests(0).total_stream_duration(), 40);
    EXPECT_EQ(stats.stream_requests(0).total_status_duration(), 16);
    EXPECT_TRUE(stats.stream_requests(0).dynamic_driver_used());
}

TEST_F(DataCollectorTest, ASixthCameraPushesOutTheOldestAndASeenOneMovesToTheEnd)
{
    for (int i = 0; i < 5; ++i) {
        collector_.AddCameraRecord("R" + std::to_string(i), "S", i % 2 == 0, true, 60, 1280, 720);
    }
    collector_.AddCameraRecord("R1", "S", false, false, 30, 1920, 1080);
    collector_.AddCameraRecord("R5", "S", true, true, 30, 640, 480);
    const api::APIResponse stats = Stats();
    ASSERT_EQ(stats.cameras_size(), 5);
    EXPECT_EQ(stats.cameras(0).model_name(), "R2");
    EXPECT_EQ(stats.cameras(3).model_name(), "R1");
    EXPECT_EQ(stats.cameras(3).max_used_fps(), api::APICamera::FPS_60);
    EXPECT_EQ(stats.cameras(3).connection_type(), api::APICamera::USB);
    EXPECT_TRUE(stats.cameras(3).battery_mode());
    EXPECT_EQ(stats.cameras(3).frame_width(), 1920);
    EXPECT_EQ(stats.cameras(4).connection_type(), api::APICamera::WIRELESS);
}

TEST_F(DataCollectorTest, AverageSimultaneousChannels)
{
    struct Case {
        int streams;
        int average;
    };
    for (const Case c : {Case{0, 0}, Case{1, 1}, Case{3, 1}, Case{4, 2}}) {
        collector_.Clear(false);
        for (int i = 0; i < c.streams; ++i) {
            collector_.OnStreamStarted();
        }
        EXPECT_EQ(Stats().analytics().avg_num_simultaneous_channels(), c.average) << c.streams;
    }
}

TEST_F(DataCollectorTest, ADroppedStreamOnlyLowersTheCountAndNeverBelowZero)
{
    collector_.OnStreamStarted();
    collector_.OnStreamDropped();
    collector_.OnStreamDropped();
    collector_.AddStreamRecord("Zoom", false, 3, 0, 0, 0);
    EXPECT_EQ(collector_.ActiveStreams(), 0);
    collector_.OnStreamStarted();
    EXPECT_EQ(collector_.ActiveStreams(), 1);
    EXPECT_EQ(Stats().analytics().total_streams(), 1);
}

TEST_F(DataCollectorTest, FiguresSurviveALoadAndClearWritesZeros)
{
    collector_.OnStreamStarted();
    collector_.AddStreamRecord("Zoom", false, 7, 3, 0, 0);
    collector_.AddCameraRecord("R", "S", true, false, 60, 1920, 1080);
    const std::string saved = Stats().SerializeAsString();
    DataCollector reloaded;
    reloaded.Load();
    api::APIResponse again;
    reloaded.GetStats(again);
    EXPECT_EQ(again.SerializeAsString(), saved);

    collector_.Clear(true);
    EXPECT_EQ(FileContent().analytics().total_streams(), 0);
    EXPECT_EQ(FileContent().analytics().uuid(), "0");
    EXPECT_EQ(FileContent().cameras_size(), 0);
}

TEST_F(DataCollectorTest, BadFilesStartAtZero)
{
    for (const std::string& content : {std::string(), std::string("\xff\xff\xff\xff", 4)}) {
        std::filesystem::create_directories(StatsFile().parent_path());
        TempRoot::WriteText(StatsFile(), content);
        DataCollector loaded;
        loaded.Load();
        api::APIResponse stats;
        loaded.GetStats(stats);
        EXPECT_EQ(stats.analytics().total_streams(), 0);
        EXPECT_EQ(stats.cameras_size(), 0);
    }
}

// A file whose counters stand at their largest value, then one more stream of 2 s: every total
// stays at the largest value instead of wrapping round to a negative one.
TEST_F(DataCollectorTest, CountersAtTheirLargestValueStayThere)
{
    constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
    api::APIResponse file;
    api::APIAnalytics& analytics = *file.mutable_analytics();
    analytics.set_total_stream_duration(kMax);
    analytics.set_total_streams(kMax);
    analytics.set_total_status_duration(kMax);
    analytics.set_total_wireless_stream_duration(kMax);
    analytics.set_total_wifi_streams(kMax);
    analytics.set_max_num_simultaneous_channels(kMax);
    api::APIStreamRequest& application = *file.add_stream_requests();
    application.set_host_description("Zoom");
    application.set_total_stream_duration(kMax);
    application.set_total_status_duration(kMax);
    std::filesystem::create_directories(StatsFile().parent_path());
    TempRoot::WriteText(StatsFile(), file.SerializeAsString());

    DataCollector loaded;
    loaded.Load();
    loaded.OnStreamStarted();
    loaded.AddStreamRecord("Zoom", false, 2, 2, 0, 2);
    api::APIResponse stats;
    loaded.GetStats(stats);
    EXPECT_EQ(stats.analytics().total_stream_duration(), kMax);
    EXPECT_EQ(stats.analytics().total_streams(), kMax);
    EXPECT_EQ(stats.analytics().avg_stream_duration(), 1);
    EXPECT_EQ(stats.analytics().total_status_duration(), kMax);
    EXPECT_EQ(stats.analytics().total_wireless_stream_duration(), kMax);
    EXPECT_EQ(stats.analytics().total_wifi_streams(), kMax);
    EXPECT_EQ(stats.analytics().max_num_simultaneous_channels(), kMax);
    ASSERT_EQ(stats.stream_requests_size(), 1);
    EXPECT_EQ(stats.stream_requests(0).total_stream_duration(), kMax);
    EXPECT_EQ(stats.stream_requests(0).total_status_duration(), kMax);
}

// A file that holds more records than a change keeps: the newest five of each kind are taken,
// and the next stream keeps five as well.
TEST_F(DataCollectorTest, ARestoreKeepsTheNewestFiveOfEachKind)
{
    api::APIResponse file;
    for (int i = 0; i < 40; ++i) {
        file.add_stream_requests()->set_host_description("App" + std::to_string(i));
    }
    for (int i = 0; i < 30; ++i) {
        file.add_cameras()->set_model_name("R" + std::to_string(i));
    }
    for (int i = 0; i < 12; ++i) {
        file.mutable_analytics()->add_status_screen_history(
            i < 11 ? api::APIAnalytics::BUSY : api::APIAnalytics::DISCONNECTED);
    }
    collector_.Restore(file);
    api::APIResponse stats = Stats();
    ASSERT_EQ(stats.stream_requests_size(), 5);
    EXPECT_EQ(stats.stream_requests(0).host_description(), "App35");
    EXPECT_EQ(stats.stream_requests(4).host_description(), "App39");
    ASSERT_EQ(stats.cameras_size(), 5);
    EXPECT_EQ(stats.cameras(0).model_name(), "R25");
    EXPECT_EQ(stats.cameras(4).model_name(), "R29");
    ASSERT_EQ(stats.analytics().status_screen_history_size(), 5);
    EXPECT_EQ(stats.analytics().status_screen_history(4), api::APIAnalytics::DISCONNECTED);

    collector_.AddStreamRecord("Zoom", false, 2, 2, 0, 0);
    stats = Stats();
    ASSERT_EQ(stats.stream_requests_size(), 5);
    EXPECT_EQ(stats.stream_requests(0).host_description(), "App36");
    EXPECT_EQ(stats.stream_requests(4).host_description(), "Zoom");
    EXPECT_EQ(stats.analytics().status_screen_history_size(), 5);
}

// Negative figures are no counts: they restore as zero.
TEST_F(DataCollectorTest, NegativeRestoredFiguresCountAsZero)
{
    api::APIResponse file;
    file.mutable_analytics()->set_total_streams(-5);
    file.mutable_analytics()->set_total_stream_duration(std::numeric_limits<int32_t>::min());
    api::APIStreamRequest& application = *file.add_stream_requests();
    application.set_host_description("Zoom");
    application.set_total_stream_duration(-1);
    collector_.Restore(file);
    collector_.AddStreamRecord("Zoom", false, 2, 0, 0, 0);
    const api::APIResponse stats = Stats();
    EXPECT_EQ(stats.analytics().total_streams(), 1);
    EXPECT_EQ(stats.analytics().total_stream_duration(), 2);
    ASSERT_EQ(stats.stream_requests_size(), 1);
    EXPECT_EQ(stats.stream_requests(0).total_stream_duration(), 2);
}

// A writer that holds every write until it is let go, and keeps what it was given.
class HeldWriter {
public:
    DataCollector::FileWriter Writer()
    {
        return [this](const std::wstring&, std::string_view bytes) {
            std::unique_lock lock(mutex_);
            ++started_;
            changed_.notify_all();
            changed_.wait(lock, [&] { return released_; });
            written_.emplace_back(bytes);
            return true;
        };
    }
    void WaitForWrites(int count)
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return started_ >= count; });
    }
    void Release()
    {
        const std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }
    std::vector<std::string> Written()
    {
        const std::lock_guard lock(mutex_);
        return written_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int started_ = 0;
    bool released_ = false;
    std::vector<std::string> written_;
};

// A stream that ends while the disk holds the last save returns at once, and the changes made
// meanwhile reach the file together in the next write; the reply of GetStats waits for them.
TEST_F(DataCollectorTest, ChangesDoNotWaitForTheDiskAndGoToTheFileTogether)
{
    HeldWriter held;
    DataCollector collector(held.Writer());
    // Each change runs on a thread of its own while the writer is held: one that waited for the
    // write would never return, so the bound only keeps a failing run from hanging.
    const auto returnsWhileHeld = [&](const std::function<void()>& change) {
        auto done = std::async(std::launch::async, change);
        if (done.wait_for(std::chrono::seconds(60)) == std::future_status::ready) {
            return true;
        }
        held.Release();
        return false;
    };
    ASSERT_TRUE(returnsWhileHeld([&] { collector.OnStreamStarted(); }))
        << "the change waited for its write";
    held.WaitForWrites(1);
    ASSERT_TRUE(returnsWhileHeld([&] {
        for (int i = 0; i < 3; ++i) {
            collector.OnStreamStarted();
            collector.AddStreamRecord("Zoom", false, 5, 0, 0, 0);
        }
    })) << "a change waited for the write of the one before";
    auto stats = std::async(std::launch::async, [&] {
        api::APIResponse response;
        collector.GetStats(response);
        return response;
    });
    held.Release();
    const api::APIResponse reply = stats.get();
    const std::vector<std::string> written = held.Written();
    ASSERT_EQ(written.size(), 2u);
    api::APIResponse last;
    ASSERT_TRUE(last.ParseFromString(written.back()));
    EXPECT_EQ(last.analytics().total_streams(), 3);
    EXPECT_EQ(last.SerializeAsString(), reply.SerializeAsString());
}

// A writer that refuses its first writes and then writes the file; it counts its calls.
class FailingWriter {
public:
    explicit FailingWriter(int failures)
        : failures_(failures)
    { }
    DataCollector::FileWriter Writer()
    {
        return [this](const std::wstring& path, std::string_view bytes) {
            const std::lock_guard lock(mutex_);
            ++calls_;
            called_.notify_all();
            return calls_ > failures_ && WriteFileReplacing(path, bytes);
        };
    }
    // The bound only keeps a failing run from hanging.
    bool WaitForCalls(int count)
    {
        std::unique_lock lock(mutex_);
        return called_.wait_for(lock, std::chrono::seconds(60), [&] { return calls_ >= count; });
    }

private:
    std::mutex mutex_;
    std::condition_variable called_;
    const int failures_;
    int calls_ = 0;
};

// A back-off that no test outlasts, and a wait for a retry that only keeps a failing run from
// hanging: the tests end on conditions alone.
constexpr std::chrono::milliseconds kNever = std::chrono::hours(1);
constexpr std::chrono::milliseconds kGuard = std::chrono::seconds(60);
constexpr std::chrono::milliseconds kAtOnce{0};

// A stream whose write fails: the saver tries again and the file gets the stream; a flush while
// that write is under way waits for it, so that the reply and the file agree.
TEST_F(DataCollectorTest, AFailedWriteIsTriedAgainAndTheReplyAgreesWithTheFile)
{
    FailingWriter writer(1);
    DataCollector collector(writer.Writer(), {kAtOnce, kAtOnce, kGuard});
    collector.AddStreamRecord("Zoom", false, 2, 0, 0, 0);
    ASSERT_TRUE(writer.WaitForCalls(2)) << "the failed write was not tried again";
    collector.Flush();
    api::APIResponse stats;
    collector.GetStats(stats);
    EXPECT_EQ(stats.analytics().total_streams(), 1);
    EXPECT_EQ(FileBytes(), stats.SerializeAsString());
}

// Once the write of the last change has failed, a reply comes at once from memory, however long
// the bound and the back-off; the change stays pending, and the next change's write holds it.
TEST_F(DataCollectorTest, AReplyDoesNotWaitForAWriteThatFailedAlready)
{
    FailingWriter writer(1);
    DataCollector collector(writer.Writer(), {kNever, kNever, kNever});
    collector.AddStreamRecord("Zoom", false, 2, 0, 0, 0);
    ASSERT_TRUE(writer.WaitForCalls(1));
    auto reply = std::async(std::launch::async, [&] {
        api::APIResponse response;
        collector.GetStats(response);
        return response;
    });
    const bool atOnce = reply.wait_for(kGuard) == std::future_status::ready;
    // A reply still waiting gets its write from the next change.
    collector.AddCameraRecord("R", "1", false, true, 30, 1, 1);
    EXPECT_TRUE(atOnce) << "the reply waited for the next try of a failed write";
    EXPECT_EQ(reply.get().analytics().total_streams(), 1);
    collector.Flush();
    api::APIResponse file;
    ASSERT_TRUE(file.ParseFromString(FileBytes()));
    EXPECT_EQ(file.analytics().total_streams(), 1);
    EXPECT_EQ(file.cameras_size(), 1);
}

// A collector that ends before the saver tried a failed write again still writes it, and the
// next start finds the stream.
TEST_F(DataCollectorTest, AFailedWriteIsTriedOnceMoreWhenTheCollectorEnds)
{
    FailingWriter writer(1);
    {
        DataCollector collector(writer.Writer(), {kNever, kNever, kAtOnce});
        collector.AddStreamRecord("Zoom", false, 2, 0, 0, 0);
        ASSERT_TRUE(writer.WaitForCalls(1));
    }
    DataCollector reloaded;
    reloaded.Load();
    api::APIResponse stats;
    reloaded.GetStats(stats);
    EXPECT_EQ(stats.analytics().total_streams(), 1);
}

// Writes that keep failing: the saver keeps trying, GetStats answers the figures once its bound
// has passed, and the collector's last try fails too without holding its end.
TEST_F(DataCollectorTest, WritesThatKeepFailingAreTriedAgainWithoutHoldingTheReply)
{
    FailingWriter writer(std::numeric_limits<int>::max());
    constexpr std::chrono::milliseconds kSoon{1};
    DataCollector collector(writer.Writer(), {kSoon, kSoon, kAtOnce});
    collector.AddStreamRecord("Zoom", false, 2, 0, 0, 0);
    api::APIResponse stats;
    collector.GetStats(stats);
    EXPECT_EQ(stats.analytics().total_streams(), 1);
    ASSERT_TRUE(writer.WaitForCalls(3)) << "a failed write was not tried again";
    EXPECT_FALSE(std::filesystem::exists(StatsFile()));
}

// A clear without saving while a write fails: the figures before the clear are those the saver
// tries again, never the zeros that replace them in memory.
TEST_F(DataCollectorTest, AClearWithoutSavingLeavesTheFailedFiguresToTheRetry)
{
    FailingWriter writer(1);
    {
        DataCollector collector(writer.Writer(), {kNever, kNever, kAtOnce});
        collector.AddStreamRecord("Zoom", false, 2, 0, 0, 0);
        collector.Clear(false);
    }
    api::APIResponse file;
    ASSERT_TRUE(file.ParseFromString(FileBytes()));
    EXPECT_EQ(file.analytics().total_streams(), 1);
}

TEST_F(DataCollectorTest, OperationsFromTwoThreadsDoNotDeadlock)
{
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t) {
        threads.emplace_back([this, t] {
            for (int i = 0; i < 50; ++i) {
                collector_.OnStreamStarted();
                collector_.AddStreamRecord("App" + std::to_string(t), t == 1, 1, 0, 1, 0);
                collector_.AddCameraRecord("R", std::to_string(i % 7), false, true, 30, 1, 1);
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(Stats().analytics().total_streams(), 100);
    EXPECT_EQ(collector_.ActiveStreams(), 0);
}

}  // namespace
