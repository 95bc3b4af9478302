/*
 * Lets a test run the service's side of the proxy commands without starting another program. The
 * listener's callback parses a message, Serve records it and chooses the answer under the mutex,
 * and the callback copies the serialized answer into a buffer for the port. The first request to
 * stream starts a thread that sends frames until the destructor ends it. Test code may change the
 * offered camera or the reply at any time, since these are guarded by the same mutex.
 */
#pragma once

#include "OxwServiceAPI.pb.h"
#include "common/framechannel/FrameMessage.h"
#include "common/messaging/ChannelRegistry.h"
#include "common/messaging/MessagePort.h"
#include "common/testsupport/LoopbackTestSupport.h"
#include "service/runtime/Proxy.h"

#include <atomic>
#include <chrono>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

// The proxy program's command channel for one slot: it tells its pid and answers every other
// command with SUCCESS, or with the reply set for them; it keeps the commands it received.
// Offered a camera, it opens that camera's session and, asked to stream, sends the camera's
// frames to the port the command names, reconnecting as the program does.
class ProxyProgramStandIn {
public:
    using CommandType = oxwservice::common::protobuf::APICommand::CommandType;

    explicit ProxyProgramStandIn(int32_t slot)
    {
        const int port = FreePort();
        // The port is registered before the listener gets its name, so that both sides find the
        // same port under the channel name.
        ChannelRegistry::Instance().Assign(Proxy::CommandChannel(slot), port);
        listener_.SetListenName(Proxy::CommandChannel(slot));
        EXPECT_TRUE(listener_.Listen(kRequestReplyMode, this, &ProxyProgramStandIn::Handle));
        // Connects once and closes again, so that the constructor returns only when commands can
        // be received.
        tcp::Close(ConnectWhenListening(port));
    }
    ~ProxyProgramStandIn()
    {
        // Listening ends first, so that no late command starts a streaming thread after the join.
        listener_.StopListening();
        streaming_ = false;
        // Without a request to stream there is no thread to join. One left unjoined would end the
        // process when its std::thread is destroyed.
        if (streamer_.joinable()) {
            streamer_.join();
        }
    }

    // Counts from the next CAMERA_OPEN_SESSION on; as long as the model is empty, that command is
    // answered with ERROR.
    void OfferCamera(const std::string& model, const std::string& serial)
    {
        const std::lock_guard lock(mutex_);
        model_ = model;
        serial_ = serial;
    }

    // How many commands of the type came.
    int Received(CommandType type)
    {
        const std::lock_guard lock(mutex_);
        int count = 0;
        for (const auto& received : received_) {
            count += received.command_type() == type ? 1 : 0;
        }
        return count;
    }

    // The answer to every command but PROXY_GET_PID from now on.
    void SetReply(const oxwservice::common::protobuf::APIResponse& reply)
    {
        const std::lock_guard lock(mutex_);
        reply_ = reply;
    }
    // Returns a copy, so the caller can go through it while further commands arrive.
    std::vector<oxwservice::common::protobuf::APICommand> Received()
    {
        const std::lock_guard lock(mutex_);
        return received_;
    }

private:
    // Static because the port calls a plain function; the object comes back through the user
    // pointer.
    static void Handle(const uint8_t* data, int32_t length, std::unique_ptr<uint8_t[]>* reply,
        int32_t* replyLength, void* user)
    {
        namespace api = oxwservice::common::protobuf;
        api::APICommand command;
        command.ParseFromArray(data, length);
        const api::APIResponse response = static_cast<ProxyProgramStandIn*>(user)->Serve(command);
        // A sender that wants no reply has still had its command recorded and served.
        if (reply == nullptr) {
            return;
        }
        const std::string bytes = response.SerializeAsString();
        // The receiver takes over this buffer; the string it is copied from ends with this
        // function.
        reply->reset(new uint8_t[bytes.size()]);
        std::memcpy(reply->get(), bytes.data(), bytes.size());
        *replyLength = static_cast<int32_t>(bytes.size());
    }

    oxwservice::common::protobuf::APIResponse Serve(
        const oxwservice::common::protobuf::APICommand& command)
    {
        namespace api = oxwservice::common::protobuf;
        const std::lock_guard lock(mutex_);
        // Recorded before an answer is chosen, so commands met with the set reply are counted too.
        received_.push_back(command);
        // The pid is left out because a set reply would hide it. For other commands a set reply
        // ends the matter here: no session is opened and no streaming starts.
        if (command.command_type() != api::APICommand::PROXY_GET_PID && reply_) {
            return *reply_;
        }
        api::APIResponse response;
        response.set_response_code(api::APIResponse::SUCCESS);
        response.add_proxies()->set_host_pid(getpid());
        if (command.command_type() == api::APICommand::CAMERA_OPEN_SESSION) {
            if (model_.empty()) {
                response.set_response_code(api::APIResponse::ERROR);
                return response;
            }
            api::APICamera& camera = *response.add_cameras();
            camera.set_model_name(model_);
            camera.set_serial_number(serial_);
            camera.set_connection_type(api::APICamera::USB);
        } else if (command.command_type() == api::APICommand::CAMERA_START_STREAM
            && !streamer_.joinable()) {
            // Set before the thread starts, or its loop could end at once. A second request is
            // answered with SUCCESS but keeps the first thread and its port.
            streaming_ = true;
            streamer_ = std::thread(&ProxyProgramStandIn::Stream, this, command.assigned_port());
        }
        return response;
    }

    void Stream(int32_t port)
    {
        // 8 * 4 pixels of 4 bytes, 128 bytes in all, with rows of 32 bytes.
        const std::vector<uint8_t> pixels(8 * 4 * 4, 0x40);
        FrameMessage frame;
        frame.Assign(8, 4, 4, 8 * 4, pixels.data());
        const std::string channel = TestChannel(port);
        std::unique_ptr<MessagePort> frames;
        while (streaming_) {
            if (!frames) {
                frames = std::make_unique<MessagePort>();
                frames->SetTargetName(channel);
            }
            // A failed send drops the port, and the next round connects anew after the pause. The
            // service may therefore start or restart its listener later than this thread.
            if (!frames->Send(frame.Data(), frame.Size())) {
                frames.reset();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    std::mutex mutex_;
    std::string model_;
    std::string serial_;
    std::vector<oxwservice::common::protobuf::APICommand> received_;
    std::optional<oxwservice::common::protobuf::APIResponse> reply_;
    // Atomic because the streaming thread reads it without taking the mutex.
    std::atomic<bool> streaming_{false};
    std::thread streamer_;
    MessagePort listener_;
};
