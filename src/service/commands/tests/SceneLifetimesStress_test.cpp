#include "common/messaging/ChannelNames.h"
#include "common/messaging/LoopbackServer.h"
#include "common/messaging/MessagePort.h"
#include "service/commands/tests/CommandsTestSupport.h"

#include <atomic>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <thread>

namespace {

namespace fs = std::filesystem;

constexpr int kCommandRounds = 240;

// The Stream Deck plug-in's command channel: every state push is answered with success, so that
// pushing goes on and a headless service starts the scenes the keys reach.
void AnswerSuccess(
    const uint8_t*, int32_t, std::unique_ptr<uint8_t[]>* reply, int32_t* replyLength, void*)
{
    api::APIResponse response;
    response.set_response_code(api::APIResponse::SUCCESS);
    const std::string bytes = response.SerializeAsString();
    *replyLength = static_cast<int32_t>(bytes.size());
    *reply = std::make_unique<uint8_t[]>(bytes.size());
    std::memcpy(reply->get(), bytes.data(), bytes.size());
}

class SceneLifetimesStressTest : public CommandsTest {
protected:
    SceneLifetimesStressTest()
    {
        fs::create_directories(root_.ProductFolder());
        const fs::path program = root_.Path() / "Windows/System32/regsvr32.exe";
        TempRoot::WriteText(program, "#!/bin/sh\nexit 0\n");
        chmod(program.c_str(), 0755);
        RegisterChannelNames();
        // Stream requests read the settings file again.
        WriteConfig("[Global]\r\nEnableDynamicDrivers=1\r\n");
        ServiceSettings::EnableDynamicDrivers = true;
        streamDeck_.SetListenName(kStreamDeckCommandChannel);
        EXPECT_TRUE(streamDeck_.Listen(kRequestReplyMode, nullptr, &AnswerSuccess));
    }
    ~SceneLifetimesStressTest() override
    {
        streamDeck_.StopListening();
        ServiceSettings::EnableDynamicDrivers = false;
    }

    static api::APICommand RequestCommand(
        api::APICommand::CommandType type, int32_t pid, int32_t driverId)
    {
        api::APICommand command;
        command.set_command_type(type);
        api::APIStreamRequest& request = *command.add_stream_requests();
        request.set_host_pid(pid);
        request.set_host_description("obs64.exe");
        if (driverId != 0) {
            request.set_dynamic_driver_id(driverId);
        }
        return command;
    }

    // One command of the dispatcher's thread, chosen by the round.
    void RunCommand(int round)
    {
        const int32_t scene = 1 + round % 5;
        switch (round % 12) {
        case 0:
        case 1:
            Answer(SceneCommand(api::APICommand::SCENE_CREATE, scene));
            break;
        case 2:
            Answer(SceneCommand(api::APICommand::SCENE_START_STREAM, scene));
            break;
        case 3:
            Answer(SceneCommand(api::APICommand::SCENE_DESTROY, (round / 12) % 6));
            break;
        case 4:
            Answer(RequestCommand(api::APICommand::STREAM_REQUEST_CREATE, 100 + round % 7, 0));
            Answer(RequestCommand(api::APICommand::STREAM_REQUEST_CREATE, 200 + round % 3, scene));
            break;
        case 5: {
            api::APICommand jump;
            jump.set_command_type(api::APICommand::STREAM_DECK_SCENE_JUMP);
            jump.mutable_stream_deck()->set_jump_to(scene);
            Answer(jump);
            break;
        }
        case 6:
            Answer(SceneCommand(api::APICommand::SCENE_STOP_STREAM, scene));
            break;
        case 7:
            Answer(round % 24 == 7 ? SceneCommand(api::APICommand::SCENE_LOAD, 0)
                                   : SceneCommand(api::APICommand::SCENE_SAVE, 0));
            break;
        case 8: {
            api::APICommand picture = SceneCommand(api::APICommand::SCENE_SET_BRIGHTNESS, scene);
            picture.mutable_scenes(0)->set_brightness(round % 50);
            Answer(picture);
            Answer(RequestCommand(api::APICommand::STREAM_REQUEST_DESTROY, 100 + round % 7, 0));
            break;
        }
        case 9: {
            api::APICommand state;
            state.set_command_type(api::APICommand::STREAM_DECK_GET_STATE);
            Answer(state);
            break;
        }
        case 10:
            if (round % 36 == 10) {
                SwitchDynamicDrivers();
            }
            break;
        default:
            Answer(SceneCommand(api::APICommand::SCENE_CREATE, 0));
            break;
        }
    }

    void SwitchDynamicDrivers()
    {
        api::APICommand get;
        get.set_command_type(api::APICommand::GLOBAL_SETTINGS_GET);
        api::APIResponse current = Answer(get);
        api::APICommand set;
        set.set_command_type(api::APICommand::GLOBAL_SETTINGS_SET);
        *set.mutable_global_settings() = current.global_settings();
        set.mutable_global_settings()->set_dynamic_drivers_enabled(
            !current.global_settings().dynamic_drivers_enabled());
        Answer(set);
    }

    MessagePort streamDeck_;
};

// The dispatcher's thread creates, destroys, loads, starts and stops scenes, creates and ends
// stream requests (numbered ones on the camera scenes too), jumps and switches the dynamic
// drivers, while the event sender pushes the Stream Deck state with the headless start, and
// another thread plays the event sender's stream-request time-outs and the take-over of numbered
// instances by cameras that keep arriving. Run under ThreadSanitizer and AddressSanitizer in CI.
TEST_F(SceneLifetimesStressTest, EventThreadsNeverUseASceneTheCommandThreadFreed)
{
    Answer(SceneCommand(api::APICommand::SCENE_CREATE, 0));
    std::atomic<bool> done{false};
    std::thread pushes([&] {
        while (!done.load()) {
            manager_->StreamDeckStatusUpdate();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    std::thread events([&] {
        for (int k = 0; !done.load(); ++k) {
            std::string description;
            manager_->DestroyStreamRequest(100 + k % 7, 0, false, description, true);
            manager_->DestroyStreamRequest(200 + k % 3, 1 + k % 5, false, description, true);
            if (k % 4 == 0) {
                // A camera not seen before: it takes the next instance over, with its requests.
                manager_->ManageCameraScenes("Norva Oxa R" + std::to_string(k % 9), "08300");
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    for (int round = 0; round < kCommandRounds; ++round) {
        RunCommand(round);
    }
    done = true;
    pushes.join();
    events.join();
    EXPECT_NE(manager_->Scenes().GetScene(0), nullptr);
}

}  // namespace
