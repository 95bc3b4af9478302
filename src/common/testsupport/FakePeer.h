#pragma once

#include "OxwServiceAPI.pb.h"
#include "common/messaging/MessagePort.h"
#include "common/testsupport/LoopbackTestSupport.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <gtest/gtest.h>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// The far end of a channel in tests: listens on the channel name (given a port of its own),
// keeps every message it gets and, in request/reply mode, answers with the configured codes.
class FakePeer {
public:
    using ResponseCode = oxwservice::common::protobuf::APIResponse::ResponseCode;

    FakePeer(const std::string& channel, int32_t mode)
        : mode_(mode)
    {
        port_ = FreePort();
        ChannelRegistry::Instance().Assign(channel, port_);
        listener_.SetListenName(channel);
        Listen();
    }
    ~FakePeer() { listener_.StopListening(); }

    // Replaces the listener by a new one on the same channel (a streaming listener ends with its
    // one peer). A request/reply listener is ready on return; a streaming one is not probed,
    // since the probe would be its one peer, so its first sender may have to retry.
    void Listen()
    {
        EXPECT_TRUE(listener_.Listen(mode_, this, &FakePeer::Handle));
        if (mode_ == kRequestReplyMode) {
            tcp::Close(ConnectWhenListening(port_));
        }
    }
    void StopListening() { listener_.StopListening(); }

    // The codes of the first replies, in order; after them every reply is `then`.
    void Answer(std::vector<ResponseCode> first, ResponseCode then)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        script_ = std::move(first);
        then_ = then;
    }

    std::vector<std::vector<uint8_t>> Messages()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return messages_;
    }
    size_t Count()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return messages_.size();
    }
    std::vector<oxwservice::common::protobuf::APICommand> Commands()
    {
        std::vector<oxwservice::common::protobuf::APICommand> commands;
        for (const auto& message : Messages()) {
            commands.emplace_back().ParseFromArray(
                message.data(), static_cast<int>(message.size()));
        }
        return commands;
    }
    // Waits up to the time-out until at least count messages came; true when they did.
    bool WaitFor(size_t count, std::chrono::milliseconds timeout = std::chrono::milliseconds(10000))
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return arrived_.wait_for(lock, timeout, [&] { return messages_.size() >= count; });
    }

private:
    static void Handle(const uint8_t* data, int32_t length, std::unique_ptr<uint8_t[]>* reply,
        int32_t* replyLength, void* user)
    {
        auto* self = static_cast<FakePeer*>(user);
        ResponseCode code;
        {
            std::lock_guard<std::mutex> lock(self->mutex_);
            self->messages_.emplace_back(data, data + length);
            const size_t index = self->messages_.size() - 1;
            code = index < self->script_.size() ? self->script_[index] : self->then_;
        }
        self->arrived_.notify_all();
        if (reply == nullptr) {
            return;
        }
        oxwservice::common::protobuf::APIResponse response;
        response.set_response_code(code);
        const std::string bytes = response.SerializeAsString();
        reply->reset(new uint8_t[bytes.size()]);
        std::memcpy(reply->get(), bytes.data(), bytes.size());
        *replyLength = static_cast<int32_t>(bytes.size());
    }

    const int32_t mode_;
    int port_ = 0;
    MessagePort listener_;
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<std::vector<uint8_t>> messages_;
    std::vector<ResponseCode> script_;
    ResponseCode then_ = oxwservice::common::protobuf::APIResponse::SUCCESS;
};
