#include "OxwServiceAPI.pb.h"
#include "common/messaging/ChannelRegistry.h"
#include "common/settings/HeadlessMode.h"
#include "common/testsupport/SettingsTestSupport.h"
#include "service/commands/APICommandManager.h"
#include "service/commands/StoredText.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <string>

namespace {

namespace api = oxwservice::common::protobuf;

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

    static std::size_t OpenDescriptors()
    {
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

    APICommandManager manager_;
};

TEST_F(StreamRequestCommandsTest, ARequestWithoutASceneIsRefusedAndLeavesNothingBehind)
{
    const api::APIResponse response
        = Answer(Request(api::APICommand::STREAM_REQUEST_CREATE, 4242, "Zoom.exe"));
    EXPECT_EQ(response.response_code(), api::APIResponse::ERROR);
    // The reply still names the port, as the client may already rely on it.
    EXPECT_GE(response.assigned_port(), ChannelRegistry::kFirstPoolPort);
    EXPECT_EQ(manager_.StreamRequestCount(), 0);
    EXPECT_EQ(ChannelRegistry::Instance().Lookup("com.norva.vel.OxaWebcamUtility.App.4242"), -1);
}

TEST_F(StreamRequestCommandsTest, AThousandRequestsInARowLeaveThePortPoolAndDescriptorsAsTheyWere)
{
    const int32_t freePorts = FreePorts();
    const std::size_t descriptors = OpenDescriptors();
    for (int32_t i = 0; i < 1000; ++i) {
        const int32_t pid = 10000 + i;
        Answer(Request(api::APICommand::STREAM_REQUEST_CREATE, pid, "obs64.exe", i % 6));
        Answer(Request(api::APICommand::STREAM_REQUEST_DESTROY, pid, "", i % 6));
    }
    EXPECT_EQ(manager_.StreamRequestCount(), 0);
    EXPECT_EQ(OpenDescriptors(), descriptors);
    EXPECT_EQ(FreePorts(), freePorts);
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
