#include "OxwServiceAPI.pb.h"
#include "addon/preview/PreviewReceiver.h"
#include "common/framechannel/SharedMemChannel.h"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

namespace {

using oxwservice::common::protobuf::APICommand;
using Bytes = std::vector<uint8_t>;

Bytes Command(APICommand::CommandType type, int32_t scene)
{
    APICommand command;
    command.set_command_type(type);
    command.add_scenes()->set_id(scene);
    const std::string bytes = command.SerializeAsString();
    return Bytes(bytes.begin(), bytes.end());
}

// Every byte of a copied frame is the same: a frame is never torn or read from a freed reader.
bool Uniform(const Bytes& frame)
{
    for (uint8_t byte : frame) {
        if (byte != frame[0]) {
            return false;
        }
    }
    return true;
}

// The listener's activations and deactivations against the delivery's format queries and
// copies, while the scenes' writer goes on writing.
TEST(PreviewReceiverStressTest, ActivationsRaceDeliveriesWithoutATornFrame)
{
    ::SharedMemChannel small;
    ::SharedMemChannel large;
    ASSERT_TRUE(small.Open(1, 4, 2, 4, 32));
    ASSERT_TRUE(large.Open(2, 8, 6, 4, 192));
    PreviewReceiver receiver([](const std::string&) {});
    receiver.SetKind(PreviewReceiver::kScenePreview);
    receiver.SetId("1");
    std::atomic<bool> running{true};
    // Paced so that the ring is never lapped during one copy: the channel takes no lock and
    // trusts a slot to stay put for the ten frames after it.
    std::thread writer([&] {
        for (uint8_t n = 0; running; ++n) {
            small.WriteFrame(Bytes(32, n).data());
            large.WriteFrame(Bytes(192, n).data());
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    std::thread listener([&] {
        const Bytes messages[] = {Command(APICommand::STREAM_REQUEST_ACTIVATED, 1),
            Command(APICommand::STREAM_REQUEST_ACTIVATED, 2),
            Command(APICommand::STREAM_REQUEST_DEACTIVATING, 0)};
        for (int round = 0; round < 3000; ++round) {
            const Bytes& message = messages[round % 3];
            receiver.OnMessage(message.data(), static_cast<int32_t>(message.size()));
        }
        running = false;
    });
    bool intact = true;
    while (running) {
        const ImageGeometry geometry = receiver.GetFrameInfo();
        Bytes frame(geometry.ByteSize());
        if (!frame.empty() && receiver.CopyNewestFrame(frame.data(), geometry)) {
            intact = intact && Uniform(frame);
        }
    }
    listener.join();
    writer.join();
    EXPECT_TRUE(intact);
}

// Camera frames of changing sizes against copies asked with the size just reported.
TEST(PreviewReceiverStressTest, CameraFramesOfChangingSizesRaceCopies)
{
    PreviewReceiver receiver([](const std::string&) {});
    receiver.SetKind(PreviewReceiver::kCameraPreview);
    receiver.SetId("M.S");
    std::atomic<bool> running{true};
    std::thread listener([&] {
        for (int round = 0; round < 20000; ++round) {
            const uint32_t width = round % 64 < 32 ? 16 : 4;
            const uint32_t height = round % 128 < 64 ? 1 : 9;
            Bytes message = {static_cast<uint8_t>(width), 0, 0, 0, static_cast<uint8_t>(height), 0,
                0, 0, 4, 0, 0, 0};
            message.resize(12 + width * height * 4, static_cast<uint8_t>(round));
            receiver.OnMessage(message.data(), static_cast<int32_t>(message.size()));
        }
        running = false;
    });
    bool intact = true;
    while (running) {
        const ImageGeometry geometry = receiver.GetFrameInfo();
        Bytes frame(geometry.ByteSize());
        if (!frame.empty() && receiver.CopyNewestFrame(frame.data(), geometry)) {
            intact = intact && Uniform(frame);
        }
    }
    listener.join();
    EXPECT_TRUE(intact);
}

}  // namespace
