#include "OxwServiceAPI.pb.h"
#include "common/events/CameraEvent.h"
#include "common/events/StreamRequestEvent.h"
#include "common/messaging/ChannelRegistry.h"
#include "common/settings/HeadlessMode.h"
#include "common/testsupport/SettingsTestSupport.h"
#include "service/commands/APICommandManager.h"
#include "service/commands/StoredText.h"
#include "service/commands/tests/CommandsTestSupport.h"

#include <condition_variable>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

namespace api = oxwservice::common::protobuf;

// Closed until opened; whoever waits on it is held until then.
class Latch {
public:
    void Open()
    {
        const std::lock_guard lock(mutex_);
        open_ = true;
        opened_.notify_all();
    }
    void Close()
    {
        const std::lock_guard lock(mutex_);
        open_ = false;
    }
    void Wait()
    {
        std::unique_lock lock(mutex_);
        opened_.wait(lock, [this] { return open_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable opened_;
    bool open_ = false;
};

// Keeps the event sender on an event of its own from construction until Release, at the latest
// until it goes.
class SenderHold {
public:
    explicit SenderHold(APICommandManager& manager)
    {
        manager.AddEvent(std::make_unique<Held>(latch_));
    }
    ~SenderHold() { Release(); }
    SenderHold(const SenderHold&) = delete;
    SenderHold& operator=(const SenderHold&) = delete;

    void Release() { latch_->Open(); }

private:
    class Held final : public Event {
    public:
        explicit Held(std::shared_ptr<Latch> latch)
            : Event(0, 0)
            , latch_(std::move(latch))
        { }
        void Send() override { latch_->Wait(); }

    private:
        std::shared_ptr<Latch> latch_;
    };

    std::shared_ptr<Latch> latch_ = std::make_shared<Latch>();
};

// While it lives the camera events the sender sends stand for the camera searches: each records
// its kind and runs until Release.
class CameraSearches {
public:
    CameraSearches()
    {
        Shared& shared = State();
        {
            const std::lock_guard lock(shared.mutex);
            shared.kinds.clear();
        }
        shared.running.Close();
        CameraEvent::SetSendFunction(&Run);
    }
    ~CameraSearches()
    {
        Release();
        CameraEvent::SetSendFunction(nullptr);
    }
    CameraSearches(const CameraSearches&) = delete;
    CameraSearches& operator=(const CameraSearches&) = delete;

    void Release() { State().running.Open(); }
    // The kinds of the searches begun so far, in their order.
    std::vector<int32_t> Kinds()
    {
        const std::lock_guard lock(State().mutex);
        return State().kinds;
    }

private:
    struct Shared {
        std::mutex mutex;
        std::vector<int32_t> kinds;
        Latch running;
    };
    // Outlives every sender thread that may still be in Run.
    static Shared& State()
    {
        static Shared shared;
        return shared;
    }
    static void Run(CameraEvent& event)
    {
        {
            const std::lock_guard lock(State().mutex);
            State().kinds.push_back(event.kind);
        }
        State().running.Wait();
    }
};

class StreamRequestCommandsTest : public SettingsTest {
protected:
    StreamRequestCommandsTest()
    {
        HeadlessMode::SetHeadless(true);
        manager_.SetReady(true);
    }
    ~StreamRequestCommandsTest() override { HeadlessMode::SetHeadless(false); }

    api::APIResponse Answer(const api::APICommand& command)
    {
        const std::string bytes = command.SerializeAsString();
        api::APIResponse response;
        EXPECT_TRUE(response.ParseFromString(
            manager_.Answer(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size())));
        return response;
    }

    static api::APICommand Request(api::APICommand::CommandType type, int32_t pid,
        const std::string& description = "Zoom.exe", int32_t driverId = 0)
    {
        api::APICommand command;
        command.set_command_type(type);
        api::APIStreamRequest& request = *command.add_stream_requests();
        request.set_host_pid(pid);
        if (!description.empty()) {
            request.set_host_description(description);
        }
        if (driverId != 0) {
            request.set_dynamic_driver_id(driverId);
        }
        return command;
    }

    // Counted once the statistics file holds every change (the reply to a statistics request
    // waits for that), so that no save of it has a file open meanwhile.
    std::size_t OpenDescriptors()
    {
        api::APICommand stats;
        stats.set_command_type(api::APICommand::ANALYTICS_GET_STATS);
        Answer(stats);
        return static_cast<std::size_t>(
            std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                std::filesystem::directory_iterator()));
    }

    // How many new names the pool can still serve, counted by taking and giving back each port.
    static int32_t FreePorts()
    {
        ChannelRegistry& registry = ChannelRegistry::Instance();
        int32_t count = 0;
        while (registry.Register("test.probe." + std::to_string(count)) > 0) {
            ++count;
        }
        for (int32_t i = 0; i < count; ++i) {
            registry.Release("test.probe." + std::to_string(i));
        }
        return count;
    }

    // The pool's free ports once the first request's start-up has run: a headless service's first
    // request looks for cameras, whose proxy channels take their names once for good.
    int32_t FreePortsAfterAFirstRequest()
    {
        EXPECT_TRUE(manager_.Scenes().CreateScene(0));
        Answer(Request(api::APICommand::STREAM_REQUEST_CREATE, 9999));
        EXPECT_TRUE(QueuedEventsHandled(manager_));
        Answer(Request(api::APICommand::STREAM_REQUEST_DESTROY, 9999, ""));
        return FreePorts();
    }

    APICommandManager manager_;
};

TEST_F(StreamRequestCommandsTest, ARequestWithoutASceneIsRefusedAndLeavesNothingBehind)
{
    const api::APIResponse response
        = Answer(Request(api::APICommand::STREAM_REQUEST_CREATE, 4242, "Zoom.exe"));
    EXPECT_EQ(response.response_code(), api::APIResponse::ERROR);
    // A refusal names no port: the one taken for the request went back to the pool with it.
    EXPECT_FALSE(response.has_assigned_port());
    EXPECT_EQ(manager_.StreamRequestCount(), 0);
    EXPECT_EQ(ChannelRegistry::Instance().Lookup("com.norva.vel.OxaWebcamUtility.App.4242"), -1);
}

TEST_F(StreamRequestCommandsTest, AThousandRequestsInARowLeaveThePortPoolAndDescriptorsAsTheyWere)
{
    const int32_t freePorts = FreePortsAfterAFirstRequest();
    const std::size_t descriptors = OpenDescriptors();
    for (int32_t i = 0; i < 1000; ++i) {
        const int32_t pid = 10000 + i;
        ASSERT_EQ(Answer(Request(api::APICommand::STREAM_REQUEST_CREATE, pid, "obs64.exe", i % 6))
                      .response_code(),
            api::APIResponse::SUCCESS)
            << "request " << i;
        Answer(Request(api::APICommand::STREAM_REQUEST_DESTROY, pid, "", i % 6));
    }
    EXPECT_EQ(manager_.StreamRequestCount(), 0);
    EXPECT_EQ(OpenDescriptors(), descriptors);
    EXPECT_EQ(FreePorts(), freePorts);
}

// Refused creates and previews of requests that do not exist take no port from the pool: after
// them a full set of requests still gets its ports, and their end gives every port back.
TEST_F(StreamRequestCommandsTest, RefusalsKeepNoPortOfThePool)
{
    const int32_t freePorts = FreePortsAfterAFirstRequest();
    for (int32_t pid = 1; pid <= 32; ++pid) {
        ASSERT_EQ(Answer(Request(api::APICommand::STREAM_REQUEST_CREATE, pid)).response_code(),
            api::APIResponse::SUCCESS);
    }
    struct Refusal {
        const char* name;
        api::APICommand command;
    };
    const Refusal refusals[] = {
        {"over the maximum", Request(api::APICommand::STREAM_REQUEST_CREATE, 500)},
        {"a request that exists", Request(api::APICommand::STREAM_REQUEST_CREATE, 7)},
        {"a preview without a request",
            Request(api::APICommand::STREAM_REQUEST_START_PREVIEW, 600)},
    };
    for (const Refusal& refusal : refusals) {
        for (int round = 0; round < 100; ++round) {
            const api::APIResponse response = Answer(refusal.command);
            ASSERT_EQ(response.response_code(), api::APIResponse::ERROR) << refusal.name;
            ASSERT_FALSE(response.has_assigned_port()) << refusal.name;
        }
    }
    // The request that was asked for twice keeps its own channel.
    EXPECT_GT(ChannelRegistry::Instance().Lookup("com.norva.vel.OxaWebcamUtility.App.7"), 0);
    EXPECT_EQ(manager_.StreamRequestCount(), 32);

    Answer(Request(api::APICommand::STREAM_REQUEST_DESTROY_ALL, 1));
    EXPECT_EQ(manager_.StreamRequestCount(), 0);
    ASSERT_TRUE(QueuedEventsHandled(manager_));
    EXPECT_EQ(FreePorts(), freePorts);
}

// Headless, every primary create asks for camera searches. One that a rescan queued and that has
// not begun serves the creates after it; one that already runs does not; the SDK's own report of
// a camera is never merged into a rescan's.
TEST_F(StreamRequestCommandsTest, AWaitingRescanSearchServesEveryLaterCreate)
{
    ASSERT_TRUE(manager_.Scenes().CreateScene(0));
    CameraSearches searches;
    SenderHold sender(manager_);
    for (int32_t pid = 1; pid <= 32; ++pid) {
        ASSERT_EQ(Answer(Request(api::APICommand::STREAM_REQUEST_CREATE, pid)).response_code(),
            api::APIResponse::SUCCESS);
    }
    // As the SDK's camera-added callback queues it.
    manager_.AddEvent(std::make_unique<CameraEvent>(CameraEvent::kConnection, "", ""));
    sender.Release();
    ASSERT_TRUE(Eventually([&searches] { return !searches.Kinds().empty(); }));

    // A request that comes while the connection search runs gets one of its own.
    Answer(Request(api::APICommand::STREAM_REQUEST_DESTROY, 1, ""));
    ASSERT_EQ(Answer(Request(api::APICommand::STREAM_REQUEST_CREATE, 1)).response_code(),
        api::APIResponse::SUCCESS);
    searches.Release();
    ASSERT_TRUE(QueuedEventsHandled(manager_));
    EXPECT_EQ(searches.Kinds(),
        (std::vector<int32_t>{CameraEvent::kConnection, CameraEvent::kPairing,
            CameraEvent::kConnection, CameraEvent::kConnection}));
}

// A request's time-out ends it while the camera search its create asked for still runs.
TEST_F(StreamRequestCommandsTest, ATimeOutEndsItsRequestWhileACameraSearchRuns)
{
    ASSERT_TRUE(manager_.Scenes().CreateScene(0));
    CameraSearches searches;
    ASSERT_EQ(Answer(Request(api::APICommand::STREAM_REQUEST_CREATE, 4242)).response_code(),
        api::APIResponse::SUCCESS);
    ASSERT_TRUE(Eventually([&searches] { return !searches.Kinds().empty(); }));
    // As the request's watchdog queues it.
    manager_.AddEvent(
        std::make_unique<StreamRequestEvent>(StreamRequestEvent::kTimeout, 4242, "Zoom.exe"));
    EXPECT_TRUE(Eventually([this] { return manager_.StreamRequestCount() == 0; }));
    searches.Release();
}

// Instance numbers beyond the five camera scenes fall back to the ordinary scenes.
TEST_F(StreamRequestCommandsTest, AnInstanceNumberBeyondTheCameraScenesGetsTheDefaultScene)
{
    ASSERT_TRUE(manager_.Scenes().CreateScene(0));
    for (int32_t driverId : {6, 2147483647}) {
        const api::APIResponse response
            = Answer(Request(api::APICommand::STREAM_REQUEST_CREATE, 4242, "obs64.exe", driverId));
        ASSERT_EQ(response.response_code(), api::APIResponse::SUCCESS) << driverId;
        ASSERT_EQ(response.scenes_size(), 1);
        EXPECT_EQ(response.scenes(0).id(), 0);
        Answer(Request(api::APICommand::STREAM_REQUEST_DESTROY, 4242, "", driverId));
    }
}

TEST_F(StreamRequestCommandsTest, CommandsWithoutAHostAreInvalid)
{
    const api::APICommand::CommandType types[] = {
        api::APICommand::STREAM_REQUEST_DESTROY,
        api::APICommand::STREAM_REQUEST_SET_SCENE,
        api::APICommand::STREAM_REQUEST_UNSET_SCENE,
        api::APICommand::STREAM_REQUEST_START_PREVIEW,
        api::APICommand::STREAM_REQUEST_STOP_PREVIEW,
        api::APICommand::STREAM_REQUEST_MUTE,
        api::APICommand::STREAM_REQUEST_UNMUTE,
    };
    for (api::APICommand::CommandType type : types) {
        EXPECT_EQ(Answer(Request(type, 0)).response_code(), api::APIResponse::ERROR_INVALID_COMMAND)
            << api::APICommand::CommandType_Name(type);
    }
    EXPECT_EQ(Answer(Request(api::APICommand::STREAM_REQUEST_CREATE, 7, "")).response_code(),
        api::APIResponse::ERROR_INVALID_COMMAND);
}

// The application's name goes into the statistics file: one longer than the file keeps is
// refused before anything is made for it.
TEST_F(StreamRequestCommandsTest, AHostDescriptionNoStatisticsFileKeepsIsInvalid)
{
    const api::APIResponse response = Answer(Request(
        api::APICommand::STREAM_REQUEST_CREATE, 4243, std::string(kMaxStoredTextBytes + 1, 'z')));
    EXPECT_EQ(response.response_code(), api::APIResponse::ERROR_INVALID_COMMAND);
    EXPECT_FALSE(response.has_assigned_port());
    EXPECT_EQ(manager_.StreamRequestCount(), 0);
}

TEST_F(StreamRequestCommandsTest, CommandsForAnUnknownHostAnswerAsTheProtocolSays)
{
    struct Case {
        api::APICommand::CommandType type;
        api::APIResponse::ResponseCode expected;
    };
    const Case cases[] = {
        {api::APICommand::STREAM_REQUEST_DESTROY, api::APIResponse::SUCCESS},
        {api::APICommand::STREAM_REQUEST_UNSET_SCENE, api::APIResponse::ERROR},
        {api::APICommand::STREAM_REQUEST_START_PREVIEW, api::APIResponse::ERROR},
        {api::APICommand::STREAM_REQUEST_STOP_PREVIEW, api::APIResponse::ERROR},
        {api::APICommand::STREAM_REQUEST_MUTE, api::APIResponse::ERROR},
        {api::APICommand::STREAM_REQUEST_UNMUTE, api::APIResponse::ERROR},
        {api::APICommand::STREAM_REQUEST_GET_ALL_LIST, api::APIResponse::SUCCESS},
        {api::APICommand::STREAM_REQUEST_DESTROY_ALL, api::APIResponse::SUCCESS},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Answer(Request(c.type, 99)).response_code(), c.expected)
            << api::APICommand::CommandType_Name(c.type);
    }
    api::APICommand setScene = Request(api::APICommand::STREAM_REQUEST_SET_SCENE, 99);
    setScene.add_scenes()->set_id(3);
    EXPECT_EQ(Answer(setScene).response_code(), api::APIResponse::ERROR);
    setScene.mutable_scenes(0)->set_id(40);
    EXPECT_EQ(Answer(setScene).response_code(), api::APIResponse::ERROR_INVALID_COMMAND);
}

}  // namespace
