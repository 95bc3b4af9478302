#include "streamdeck/SendCommand.h"

#include "common/messaging/MessagePort.h"

#include <memory>
#include <string>

namespace api = oxwservice::common::protobuf;

bool SendCommand(MessagePort& port, const api::APICommand* command, api::APIResponse* response)
{
    if (!command || !response)
        return false;
    std::string bytes;
    if (!command->SerializeToString(&bytes))
        return false;
    std::unique_ptr<uint8_t[]> reply;
    int32_t replyLength = 0;
    // MessagePort bounds the wait for a silent peer, so a service that never answers ends the
    // request as a failure instead of holding the caller for good.
    if (!port.Request(reinterpret_cast<const uint8_t*>(bytes.data()),
            static_cast<int32_t>(bytes.size()), &reply, &replyLength))
        return false;
    return response->ParseFromArray(reply.get(), replyLength)
        && response->response_code() == api::APIResponse::SUCCESS;
}
