#pragma once

#include "OxwServiceAPI.pb.h"

#include <cstdint>

class MessagePort;

// True when the reply bytes hold a parsable APIResponse with response_code SUCCESS; the response
// holds what was parsed either way.
bool ParseBridgeReply(const std::uint8_t* reply, std::int32_t length,
    oxwservice::common::protobuf::APIResponse& response);

// One exchange of a command for its reply on the port's target channel, holding RequestMutex
// only around the request itself. True only for a SUCCESS reply; no reply (a refused
// connection, a peer that closes or stays silent past the port's reply time-out), an empty or
// unparsable reply and any other code are all failure.
bool SendBridgeCommand(MessagePort& port, const oxwservice::common::protobuf::APICommand& command,
    oxwservice::common::protobuf::APIResponse& response);

// The same on a port of its own to the named channel, made for this one exchange.
bool SendBridgeCommand(const char* channel, const oxwservice::common::protobuf::APICommand& command,
    oxwservice::common::protobuf::APIResponse& response);
