/*
 * Tests the plug-in from its three sides: the state pushes it answers, the channel it listens on
 * and the images it sends for its keys. Some tests call its static Callback directly, others go
 * through a MessagePort, and the last one adds a connection manager and a probe server playing the
 * application. Whatever the plug-in needs at construction, such as a service that answers on the
 * Command channel, has to be listening before it is created.
 */
#include "streamdeck/OxwZodireDizoDezera.h"

#include "ProbeServer.h"
#include "common/messaging/ChannelNames.h"
#include "streamdeck/ESDConnectionManager.h"
#include "streamdeck/KeyImages.h"

#include <gtest/gtest.h>
#include <map>
#include <nlohmann/json.hpp>
#include <thread>
#include <vector>

namespace {

namespace api = oxwservice::common::protobuf;
using namespace std::chrono_literals;

constexpr uint16_t kApplicationPort = 28196;
constexpr auto kWait = 10s;

std::vector<uint8_t> Bytes(const api::APICommand& command)
{
    const std::string text = command.SerializeAsString();
    return {text.begin(), text.end()};
}

// Without an event the stream_deck member stays unset, which differs from a member present with an
// unspecified event; the cases below cover both.
api::APICommand Push(std::optional<api::APIStreamDeck::Event> event)
{
    api::APICommand command;
    command.set_command_type(api::APICommand::STREAM_DECK_SET_STATE);
    if (event)
        command.mutable_stream_deck()->set_event(*event);
    return command;
}

// Calls the handler as a message port would, with the plug-in as the user pointer. The returned
// vector copies the reply before the buffer is released.
std::vector<uint8_t> Answer(const std::vector<uint8_t>& message, void* user)
{
    std::unique_ptr<uint8_t[]> reply;
    int32_t replyLength = 0;
    OxwZodireDizoDezera::Callback(
        message.data(), static_cast<int32_t>(message.size()), &reply, &replyLength, user);
    return {reply.get(), reply.get() + replyLength};
}

// Answers the plug-in's requests on the Command channel with SUCCESS.
void AnswerSuccess(
    const uint8_t*, int32_t, std::unique_ptr<uint8_t[]>* reply, int32_t* replyLength, void*)
{
    *reply = std::make_unique<uint8_t[]>(2);
    (*reply)[0] = 0x08;
    (*reply)[1] = 0x01;
    *replyLength = 2;
}

TEST(OxwZodireDizoDezera, AnswersEveryMessageWithItsCode)
{
    OxwZodireDizoDezera plugin;
    api::APICommand other;
    other.set_command_type(api::APICommand::STREAM_DECK_GET_STATE);
    struct Case {
        const char* name;
        std::vector<uint8_t> message;
        void* user;
        std::vector<uint8_t> reply;
    };
    // The second reply byte tells the outcome. It is 1 for a state push, 2 for the same command
    // with another event, without stream_deck or without a plug-in to apply it to, and 3 for a
    // different command or bytes that give no command, an empty message included.
    const Case cases[] = {
        {"state push", Bytes(Push(api::APIStreamDeck::ACTIONS_STATE)), &plugin, {0x08, 0x01}},
        {"event unspecified", Bytes(Push(api::APIStreamDeck::EVENT_UNSPECIFIED)), &plugin,
            {0x08, 0x02}},
        {"scene assignment", Bytes(Push(api::APIStreamDeck::SCENE_ASSIGNMENT)), &plugin,
            {0x08, 0x02}},
        {"no stream_deck", Bytes(Push(std::nullopt)), &plugin, {0x08, 0x02}},
        {"another command", Bytes(other), &plugin, {0x08, 0x03}},
        {"bytes that do not parse", {0xff, 0xff}, &plugin, {0x08, 0x03}},
        {"empty", {}, &plugin, {0x08, 0x03}},
        {"no plug-in", Bytes(Push(api::APIStreamDeck::ACTIONS_STATE)), nullptr, {0x08, 0x02}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Answer(c.message, c.user), c.reply) << c.name;
}

TEST(OxwZodireDizoDezera, ServesPushesOnItsChannelAndRefusesHugeOnes)
{
    // Constructing the plug-in is enough to make it listen; the request below reaches it by
    // channel name alone.
    OxwZodireDizoDezera plugin;
    MessagePort service;
    service.SetTargetName(kStreamDeckCommandChannel);
    std::vector<uint8_t> push = Bytes(Push(api::APIStreamDeck::ACTIONS_STATE));
    std::unique_ptr<uint8_t[]> reply;
    int32_t replyLength = 0;
    ASSERT_TRUE(
        service.Request(push.data(), static_cast<int32_t>(push.size()), &reply, &replyLength));
    EXPECT_EQ(std::vector<uint8_t>(reply.get(), reply.get() + replyLength),
        (std::vector<uint8_t>{0x08, 0x01}));

    api::APICommand huge = Push(api::APIStreamDeck::ACTIONS_STATE);
    // Adds scene numbers until the command takes at least 70000 bytes, so only its size sets it
    // apart from the push that was just answered.
    for (int i = 0; huge.ByteSizeLong() < 70000; ++i)
        huge.mutable_stream_deck()->add_enabled_scenes(i);
    push = Bytes(huge);
    EXPECT_FALSE(
        service.Request(push.data(), static_cast<int32_t>(push.size()), &reply, &replyLength));
}

TEST(OxwZodireDizoDezera, SaysSoWhenAnotherProgramHoldsItsStateChannel)
{
    RegisterChannelNames();
    MessagePort first;
    // Takes the channel name first, so the plug-in created below cannot listen on it.
    first.SetListenName(kStreamDeckCommandChannel);
    ASSERT_TRUE(first.Listen(kRequestReplyMode, nullptr, AnswerSuccess));
    testing::internal::CaptureStdout();
    {
        // Lives only inside this block, so that whatever it prints while being created or
        // destroyed is captured. Two lines are expected: the failed listen, and the failed state
        // request, as this test serves no Command channel.
        OxwZodireDizoDezera second;
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
        "OxwZodireDizoDezera: error listening for state updates\n\n"
        "RequestStateUpdate: error sending command\n\n");
}

// Pushes on the listener's side while keys come and go on the event loop's side; then, with the
// keys settled, a last push sets exactly the images of its state on the keys that show.
TEST(OxwZodireDizoDezera, PushesAmidKeysAppearingAndDisappearing)
{
    RegisterChannelNames();
    MessagePort service;
    service.SetListenName(kCommandChannel);
    ASSERT_TRUE(service.Listen(kRequestReplyMode, nullptr, AnswerSuccess));
    ProbeServer application;
    ASSERT_TRUE(application.Listen(kApplicationPort));
    OxwZodireDizoDezera plugin;
    ESDConnectionManager manager(kApplicationPort, "U", "registerPlugin");
    plugin.SetConnectionManager(&manager);
    std::thread loop([&] { manager.Run(); });
    // The registration frame shows that the connection is up, so the images that follow can be
    // sent.
    ASSERT_TRUE(application.WaitFrames(1, kWait));

    api::APICommand command = Push(api::APIStreamDeck::ACTIONS_STATE);
    // With scene 1 enabled and scene 0 selected, the state expects Default(true) on the default
    // key, enabled on scene 1 and disabled on scene 5, which is not in the list.
    command.mutable_stream_deck()->add_enabled_scenes(1);
    command.mutable_stream_deck()->add_selected_scenes(0);
    const std::vector<uint8_t> push = Bytes(command);
    std::thread pushes([&] {
        for (int i = 0; i < 1000; ++i)
            EXPECT_EQ(Answer(push, &plugin), (std::vector<uint8_t>{0x08, 0x01}));
    });
    const char* actions[] = {"com.norva.vel.oxawebcamutility.default",
        "com.norva.vel.oxawebcamutility.scene1", "com.norva.vel.oxawebcamutility.scene5"};
    // Three actions and seven keys have no common factor, so all 21 pairings come up. On odd
    // rounds a key disappears under a different action than it just appeared with: in round 1, K1
    // appears as scene1 and disappears as scene5.
    for (int i = 0; i < 300; ++i) {
        const std::string context = "K" + std::to_string(i % 7);
        plugin.WillAppearForAction(actions[i % 3], context, nullptr, "D");
        if (i % 2)
            plugin.WillDisappearForAction(actions[(i + 1) % 3], context, nullptr, "D");
    }
    pushes.join();

    // Removes all 21 pairings, since the loop above can leave a key showing under any of the
    // actions. After that each of K0 to K2 appears with exactly one action.
    for (const char* action : actions)
        for (int key = 0; key < 7; ++key)
            plugin.WillDisappearForAction(action, "K" + std::to_string(key), nullptr, "D");
    for (int key = 0; key < 3; ++key)
        plugin.WillAppearForAction(actions[key], "K" + std::to_string(key), nullptr, "D");
    // The pushing thread has been joined, so this push is the only one that sees the settled keys.
    EXPECT_EQ(Answer(push, &plugin), (std::vector<uint8_t>{0x08, 0x01}));
    const KeyImages images;
    const std::map<std::string, std::string> expected
        = {{"K0", images.Default(true)}, {"K1", images.Scene(1, SceneKeyState::kEnabled)},
            {"K2", images.Scene(5, SceneKeyState::kDisabled)}};
    // The images of the churn may still be on their way, and an image that waited for a slow
    // application gives its place to its key's newer one: what counts is each showing key's last.
    std::map<std::string, std::string> last;
    for (int i = 0; i < 1000 && last != expected; ++i) {
        std::this_thread::sleep_for(10ms);
        // The map is rebuilt from the whole list of frames in each pass, so the last frame of a
        // key wins.
        last.clear();
        for (const ProbeServer::Frame& frame : application.Frames()) {
            const nlohmann::json message = nlohmann::json::parse(frame.payload);
            const std::string context = message.value("context", "");
            // Skips the registration, which has no context, and images for K3 to K6, which showed
            // only during the churn.
            if (expected.count(context) != 0 && message.contains("payload"))
                last[context] = message["payload"].value("image", "");
        }
    }
    EXPECT_EQ(last, expected);
    // Run returns once the application closes, so the join can finish.
    application.Close(kWait);
    loop.join();
}

}  // namespace
