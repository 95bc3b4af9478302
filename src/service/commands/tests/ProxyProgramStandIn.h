#pragma once

#include "OxwServiceAPI.pb.h"
#include "common/messaging/ChannelRegistry.h"
#include "common/messaging/MessagePort.h"
#include "common/testsupport/LoopbackTestSupport.h"
#include "service/runtime/Proxy.h"

#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

// The proxy program's command channel for one slot: it tells its pid and answers every other
// command with SUCCESS, or with the reply set for them; it keeps the commands it received.
class ProxyProgramStandIn {
public:
    explicit ProxyProgramStandIn(int32_t slot)
    {
        const int port = FreePort();
        ChannelRegistry::Instance().Assign(Proxy::CommandChannel(slot), port);
        listener_.SetListenName(Proxy::CommandChannel(slot));
        listener_.Listen(kRequestReplyMode, this, &ProxyProgramStandIn::Handle);
        tcp::Close(ConnectWhenListening(port));
    }
    ~ProxyProgramStandIn() { listener_.StopListening(); }

    // The answer to every command but PROXY_GET_PID from now on.
    void SetReply(const oxwservice::common::protobuf::APIResponse& reply)
    {
        const std::lock_guard lock(mutex_);
        reply_ = reply;
    }
    std::vector<oxwservice::common::protobuf::APICommand> Received()
    {
        const std::lock_guard lock(mutex_);
        return received_;
    }

private:
    static void Handle(const uint8_t* data, int32_t length, std::unique_ptr<uint8_t[]>* reply,
        int32_t* replyLength, void* user)
    {
        if (reply == nullptr) {
            return;
        }
        using oxwservice::common::protobuf::APICommand;
        auto& self = *static_cast<ProxyProgramStandIn*>(user);
        APICommand command;
        command.ParseFromArray(data, length);
        oxwservice::common::protobuf::APIResponse response;
        response.set_response_code(oxwservice::common::protobuf::APIResponse::SUCCESS);
        response.add_proxies()->set_host_pid(getpid());
        {
            const std::lock_guard lock(self.mutex_);
            self.received_.push_back(command);
            if (command.command_type() != APICommand::PROXY_GET_PID && self.reply_) {
                response = *self.reply_;
            }
        }
        const std::string bytes = response.SerializeAsString();
        reply->reset(new uint8_t[bytes.size()]);
        std::memcpy(reply->get(), bytes.data(), bytes.size());
        *replyLength = static_cast<int32_t>(bytes.size());
    }

    std::mutex mutex_;
    std::vector<oxwservice::common::protobuf::APICommand> received_;
    std::optional<oxwservice::common::protobuf::APIResponse> reply_;
    MessagePort listener_;
};
