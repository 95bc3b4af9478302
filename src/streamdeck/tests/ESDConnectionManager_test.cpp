/*
 * Tests the connection manager in two ways. The dispatch tests hand messages straight to OnMessage
 * without a connection and compare the calls a recording plug-in noted. The others call Run, most
 * of them on a thread of the fixture against a probe server on the same port, and check the frames
 * that arrive and that the loop ends. Since loop, server and test run at the same time, the tests
 * wait for a frame count or poll with a time limit before they compare.
 */
#include "streamdeck/ESDConnectionManager.h"

#include "ProbeServer.h"
#include "RecordingPlugin.h"

#include <gtest/gtest.h>
#include <map>
#include <nlohmann/json.hpp>
#include <thread>

namespace {

using namespace std::chrono_literals;
using Kind = ESDConnectionManager::FrameKind;

constexpr uint16_t kPort = 28196;
constexpr auto kWait = 10s;
constexpr char kRegistration[] = R"({"event":"registerPlugin","uuid":"U"})";

TEST(ESDConnectionManagerDispatch, CallsTheOperationTheEventNames)
{
    const std::pair<const char*, const char*> cases[] = {
        {R"({"event":"keyDown","action":"A","context":"C","payload":{"p":1},"device":"D"})",
            R"(KeyDownForAction(A,C,{"p":1},D))"},
        {R"({"event":"keyUp","context":"C"})", "KeyUpForAction(,C,null,)"},
        {R"({"event":"dialRotate","action":"A","payload":{}})", "DialRotateForAction(A,,{},)"},
        {R"({"event":"willAppear","action":"A","context":"C","device":"D"})",
            "WillAppearForAction(A,C,null,D)"},
        {R"({"event":"willDisappear","context":"C"})", "WillDisappearForAction(,C,null,)"},
        {R"({"event":"deviceDidConnect","device":"D","deviceInfo":{"size":{"columns":5}}})",
            R"(DeviceDidConnect(D,{"size":{"columns":5}}))"},
        {R"({"event":"deviceDidConnect","device":"D"})", "DeviceDidConnect(D,null)"},
        {R"({"event":"deviceDidDisconnect","device":"D","action":"A"})", "DeviceDidDisconnect(D)"},
        {R"({"event":"sendToPlugin","action":"A","context":"C","payload":{"x":"y"}})",
            R"(SendToPlugin(A,C,{"x":"y"},))"},
    };
    // A new plug-in and manager for each case, so that the recorded calls must be exactly the one
    // this message causes.
    for (const auto& [message, call] : cases) {
        RecordingPlugin plugin;
        ESDConnectionManager manager(kPort, "U", "registerPlugin");
        manager.SetPlugin(&plugin);
        manager.OnMessage(Kind::kText, message);
        EXPECT_EQ(plugin.Calls(), std::vector<std::string>{call}) << message;
    }
}

TEST(ESDConnectionManagerDispatch, DropsWhatIsNoEventOfTheTable)
{
    // Names must match exactly, so another case or a trailing space is no event. The two deep
    // payloads differ in that the first never closes its brackets, while the second is well-formed
    // JSON and is dropped for its depth alone. The last message would be a valid key-up but comes
    // in a frame that is not text.
    const std::pair<Kind, std::string> cases[] = {
        {Kind::kText, R"({"event":5})"},
        {Kind::kText, R"({"event":"KEYUP"})"},
        {Kind::kText, R"({"event":"keyUp "})"},
        {Kind::kText, R"({"event":""})"},
        {Kind::kText, R"({"event":"setImage","context":"C"})"},
        {Kind::kText, "[]"},
        {Kind::kText, "{"},
        {Kind::kText, R"({"event":"keyUp","payload":)" + std::string(100000, '[')},
        {Kind::kText,
            R"({"event":"keyUp","payload":)" + std::string(100000, '[') + std::string(100000, ']')
                + "}"},
        {Kind::kOther, R"({"event":"keyUp"})"},
    };
    // One plug-in takes all the messages, so a single call from any of them fails the test.
    RecordingPlugin plugin;
    ESDConnectionManager manager(kPort, "U", "registerPlugin");
    manager.SetPlugin(&plugin);
    for (const auto& [kind, message] : cases)
        manager.OnMessage(kind, message);
    EXPECT_TRUE(plugin.Calls().empty());
}

// One plug-in process: the manager's loop on a thread of its own, against the probe server.
class Connected : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The server listens before a test can start the loop, because Run returns when nobody
        // listens.
        ASSERT_TRUE(probe_.Listen(kPort));
        manager_.SetPlugin(&plugin_);
        plugin_.SetConnectionManager(&manager_);
    }

    void TearDown() override
    {
        // Closing the server first lets Run return; joining before that could wait forever. The
        // thread is joinable only when the test got as far as Start.
        probe_.Close(kWait);
        if (loop_.joinable())
            loop_.join();
    }

    void Start()
    {
        loop_ = std::thread([this] {
            manager_.Run();
            ended_ = true;
        });
    }

    bool WaitEnded()
    {
        // Polls for up to 1000 times 10 ms, about 10 seconds, so a loop that never ends fails the
        // test instead of hanging it.
        for (int i = 0; i < 1000 && !ended_; ++i)
            std::this_thread::sleep_for(10ms);
        return ended_;
    }

    ProbeServer probe_;
    RecordingPlugin plugin_;
    ESDConnectionManager manager_{kPort, "U", "registerPlugin"};
    std::thread loop_;
    // Written by the loop's thread and read by the test's, hence atomic.
    std::atomic<bool> ended_{false};
};

TEST_F(Connected, RegistersFirstThenCarriesEventsAndImages)
{
    // Set before there is a connection, this image must not be sent: the frames checked below are
    // the registration and the later image, with nothing between them.
    manager_.SetImage("early", "K");
    Start();
    ASSERT_TRUE(probe_.WaitFrames(1, kWait));
    ASSERT_TRUE(probe_.Send(R"({"event":"keyUp","action":"A","context":"C"})"));
    // A key-down in a binary frame, which must not show up among the calls.
    ASSERT_TRUE(probe_.Send(R"({"event":"keyDown"})", false));
    manager_.SetImage("abc", "K");
    ASSERT_TRUE(probe_.WaitFrames(2, kWait));
    std::vector<ProbeServer::Frame> frames = probe_.Frames();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_TRUE(frames[0].text);
    EXPECT_EQ(frames[0].payload, kRegistration);
    EXPECT_TRUE(frames[1].text);
    EXPECT_EQ(frames[1].payload,
        R"({"context":"K","event":"setImage","payload":{"image":"data:image/png;base64,abc","target":0}})");
    // The binary frame was sent after the key-up, so once the image is back both were read.
    for (int i = 0; i < 1000 && plugin_.Calls().empty(); ++i)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(plugin_.Calls(), std::vector<std::string>{"KeyUpForAction(A,C,null,)"});
}

TEST_F(Connected, EndsWhenTheApplicationCloses)
{
    Start();
    ASSERT_TRUE(probe_.WaitFrames(1, kWait));
    ASSERT_TRUE(probe_.Close(kWait));
    EXPECT_TRUE(WaitEnded());
    // After the close an image must neither add a frame to the registration nor open a second
    // connection.
    manager_.SetImage("abc", "K");
    EXPECT_EQ(probe_.Frames().size(), 1u);
    EXPECT_EQ(probe_.Connections(), 1);
}

TEST_F(Connected, EndsWhenTheConnectionIsReset)
{
    Start();
    ASSERT_TRUE(probe_.WaitFrames(1, kWait));
    // Unlike the test above, the loop has to notice the end of the connection without Close being
    // called first.
    probe_.Drop();
    EXPECT_TRUE(WaitEnded());
}

TEST(ESDConnectionManagerRun, ReturnsWhenNobodyListens)
{
    ESDConnectionManager manager(kPort, "U", "registerPlugin");
    manager.Run();
    // With no connection ever made, setting an image must simply return.
    manager.SetImage("abc", "K");
}

TEST(ESDConnectionManagerRun, ReturnsAtOnceForAPortOutsideTheTcpRange)
{
    ProbeServer probe;
    ASSERT_TRUE(probe.Listen(kPort));
    // The last value is 28196 + 65536 = 93732, which cut to 16 bits is 28196 again. A port
    // narrowed without a range check would reach the listening probe and be counted as a
    // connection.
    for (int32_t port : {70000, -5, 2147483647, kPort + 65536}) {
        ESDConnectionManager manager(port, "U", "registerPlugin");
        manager.Run();
    }
    EXPECT_EQ(probe.Connections(), 0);
}

// An application that stops reading while the keys keep changing: what backs up is each key's
// newest image, not every image, and once it reads again every key ends on its newest.
TEST_F(Connected, AnApplicationThatStopsReadingGetsEachKeysNewestImageOnceItReadsAgain)
{
    Start();
    ASSERT_TRUE(probe_.WaitFrames(1, kWait));
    probe_.PauseReading();
    constexpr int kRounds = 1000;
    // The 999 rounds of 16 KiB for three keys come to about 49 MB, meant to be far more than the
    // connection takes in while nobody reads.
    const std::string image(16 * 1024, 'i');
    const char* const keys[] = {"K1", "K2", "K3"};
    for (int round = 0; round < kRounds; ++round)
        for (const char* key : keys)
            manager_.SetImage(round + 1 == kRounds ? std::string("last") : image, key);
    probe_.ResumeReading();
    auto lastOf = [this] {
        std::map<std::string, std::string> last;
        for (const ProbeServer::Frame& frame : probe_.Frames()) {
            // The registration has no context or payload to look up.
            if (frame.payload == kRegistration)
                continue;
            const nlohmann::json message = nlohmann::json::parse(frame.payload);
            // Later frames overwrite earlier ones, which leaves the last image received for each
            // key.
            last[message["context"]] = message["payload"]["image"];
        }
        return last;
    };
    const std::map<std::string, std::string> newest = {{"K1", "data:image/png;base64,last"},
        {"K2", "data:image/png;base64,last"}, {"K3", "data:image/png;base64,last"}};
    for (int i = 0; i < 1000 && lastOf() != newest; ++i)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(lastOf(), newest);
    // There were 3000 calls, so fewer than 1500 frames, the registration included, shows that
    // waiting images were replaced rather than queued.
    EXPECT_LT(probe_.Frames().size(), kRounds * std::size(keys) / 2);
}

// Images from several threads while the connection opens and closes: each frame that arrives is
// one whole message, and the loop ends.
TEST_F(Connected, SetImageFromManyThreadsAcrossConnectAndClose)
{
    std::atomic<bool> stop{false};
    std::vector<std::thread> senders;
    // The senders start before the loop does and stop after it has ended, so SetImage is called
    // before, during and after the connection. Each thread has a key of its own, K0 to K3.
    for (int t = 0; t < 4; ++t)
        senders.emplace_back([this, t, &stop] {
            // Paced, so that the loop's queue stays short enough for the close to go through.
            for (int i = 0; !stop; ++i) {
                manager_.SetImage(std::to_string(i), "K" + std::to_string(t));
                std::this_thread::sleep_for(100us);
            }
        });
    Start();
    ASSERT_TRUE(probe_.WaitFrames(50, kWait));
    ASSERT_TRUE(probe_.Close(kWait));
    EXPECT_TRUE(WaitEnded());
    stop = true;
    for (std::thread& sender : senders)
        sender.join();
    std::vector<ProbeServer::Frame> frames = probe_.Frames();
    ASSERT_GE(frames.size(), 50u);
    EXPECT_EQ(frames[0].payload, kRegistration);
    // Searching backwards from position 0 can match only at the start, so this tests that each
    // frame after the registration begins as an image message.
    for (size_t i = 1; i < frames.size(); ++i)
        EXPECT_EQ(frames[i].payload.rfind(R"({"context":"K)", 0), 0u) << frames[i].payload;
}

}  // namespace
