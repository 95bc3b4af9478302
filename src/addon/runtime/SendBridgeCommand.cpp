#include "addon/runtime/SendBridgeCommand.h"

#include "addon/runtime/RequestMutex.h"
#include "common/messaging/MessagePort.h"

#include <cstdint>
#include <google/protobuf/io/coded_stream.h>
#include <iterator>
#include <memory>
#include <mutex>

using google::protobuf::io::CodedInputStream;
using oxwservice::common::protobuf::APICommand;
using oxwservice::common::protobuf::APIResponse;

namespace {

struct ListLimit {
    int field;
    int most;
};

// The pairing service lists its whole pairing history, read from a file of at most 1 MiB:
// 524288 cameras at 2 bytes for the smallest entry (a camera without texts). The files it writes
// itself hold at most a fifth of that (10 bytes an entry at least), which leaves room for the
// cameras paired since. Its list of cameras asking to be paired (what the detector offers from a
// table of 1024 devices a search pass) and the service's cameras and capture devices (from the
// PC) lie far below it.
constexpr int kMostCameras = (1 << 20) / 2;

// The services' own limits: the 32 scene slots and 5 camera scenes, 32 stream requests, 32 input
// streams (also the most sources of a scene), 8 proxy slots, and the cameras above.
constexpr ListLimit kListLimits[] = {
    {APIResponse::kScenesFieldNumber, 37},
    {APIResponse::kStreamRequestsFieldNumber, 32},
    {APIResponse::kInputStreamsFieldNumber, 32},
    {APIResponse::kProxiesFieldNumber, 8},
    {APIResponse::kCamerasFieldNumber, kMostCameras},
};

bool SkipValue(CodedInputStream& input, std::uint32_t wireType)
{
    switch (wireType) {
    case 0: {
        std::uint64_t value = 0;
        return input.ReadVarint64(&value);
    }
    case 1:
        return input.Skip(8);
    case 2: {
        std::uint32_t size = 0;
        return input.ReadVarint32(&size) && size <= INT32_MAX && input.Skip(static_cast<int>(size));
    }
    case 5:
        return input.Skip(4);
    default:
        return false;
    }
}

// Counts the entries of the reply's lists from its bytes, before it is parsed: entries of a few
// bytes each would parse into objects a hundred times the reply's size.
bool ListsFit(const std::uint8_t* reply, std::int32_t length)
{
    CodedInputStream input(reply, length);
    int counts[std::size(kListLimits)] = {};
    for (std::uint32_t tag = input.ReadTag(); tag != 0; tag = input.ReadTag()) {
        const int field = static_cast<int>(tag >> 3);
        for (std::size_t i = 0; i < std::size(kListLimits); ++i) {
            if (kListLimits[i].field == field && ++counts[i] > kListLimits[i].most) {
                return false;
            }
        }
        if (!SkipValue(input, tag & 7)) {
            // Malformed: the parse refuses it.
            return true;
        }
    }
    return true;
}

}  // namespace

bool ParseBridgeReply(const std::uint8_t* reply, std::int32_t length, APIResponse& response)
{
    return reply != nullptr && length > 0 && length <= kMostReplyBytes && ListsFit(reply, length)
        && response.ParseFromArray(reply, length)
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
    port.SetMaxMessageLength(kMostReplyBytes);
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
