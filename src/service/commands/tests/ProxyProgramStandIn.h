#pragma once

#include "OxwServiceAPI.pb.h"
#include "common/messaging/ChannelRegistry.h"
#include "common/messaging/MessagePort.h"
#include "common/testsupport/LoopbackTestSupport.h"
#include "service/runtime/Proxy.h"

#include <cstring>
#include <memory>
#include <string>
#include <unistd.h>

// The proxy program's command channel for one slot: it tells its pid and answers every other
// command with SUCCESS.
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

private:
    static void Handle(
        const uint8_t*, int32_t, std::unique_ptr<uint8_t[]>* reply, int32_t* replyLength, void*)
    {
        if (reply == nullptr) {
            return;
        }
        oxwservice::common::protobuf::APIResponse response;
        response.set_response_code(oxwservice::common::protobuf::APIResponse::SUCCESS);
        response.add_proxies()->set_host_pid(getpid());
        const std::string bytes = response.SerializeAsString();
        reply->reset(new uint8_t[bytes.size()]);
        std::memcpy(reply->get(), bytes.data(), bytes.size());
        *replyLength = static_cast<int32_t>(bytes.size());
    }

    MessagePort listener_;
};
