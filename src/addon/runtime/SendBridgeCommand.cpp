#include "addon/runtime/SendBridgeCommand.h"

#include "addon/runtime/RequestMutex.h"
#include "common/messaging/MessagePort.h"

#include <memory>
#include <mutex>

using oxwservice::common::protobuf::APICommand;
using oxwservice::common::protobuf::APIResponse;

bool ParseBridgeReply(const std::uint8_t* reply, std::int32_t length, APIResponse& response)
{
    return reply != nullptr && length > 0 && response.ParseFromArray(reply, length)
        && response.response_code() == APIResponse::SUCCESS;
}

bool SendBridgeCommand(MessagePort& port, const APICommand& command, APIResponse& response)
{
    const std::size_t size = command.ByteSizeLong();
    if (size > static_cast<std::size_t>(INT32_MAX)) {
        return false;
    }
    const auto bytes = std::make_unique<std::uint8_t[]>(size);
    if (!command.SerializeToArray(bytes.get(), static_cast<int>(size))) {
        return false;
    }
    std::unique_ptr<std::uint8_t[]> reply;
    std::int32_t replyLength = 0;
    bool answered = false;
    {
        const std::lock_guard lock(RequestMutex());
        answered = port.Request(bytes.get(), static_cast<std::int32_t>(size), &reply, &replyLength);
    }
    return answered && ParseBridgeReply(reply.get(), replyLength, response);
}

bool SendBridgeCommand(const char* channel, const APICommand& command, APIResponse& response)
{
    MessagePort port;
    port.SetTargetName(channel);
    return SendBridgeCommand(port, command, response);
}
