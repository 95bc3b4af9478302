#pragma once

#include "OxwServiceAPI.pb.h"

#include <cstdint>

class MessagePort;

// The longest reply taken from a service: the longest the services send (37 scenes with names of
// up to 64 KiB and their regions, or 32 input streams or stream requests with two such texts
// each) fits several times over. A longer one is refused before it is read.
inline constexpr std::int32_t kMostReplyBytes = 16 * 1024 * 1024;

// True when the reply bytes hold a parsable APIResponse with response_code SUCCESS whose lists
// hold no more entries than the services ever send; the response holds what was parsed either
// way.
bool ParseBridgeReply(const std::uint8_t* reply, std::int32_t length,
    oxwservice::common::protobuf::APIResponse& response);

// One exchange of a command for its reply on the port's target channel, holding RequestMutex
// only around the request itself. True only for a SUCCESS reply; no reply (a refused
// connection, a peer that closes or stays silent past the port's reply time-out), a reply above
// kMostReplyBytes, an empty or unparsable one, lists longer than the services' and any other code
// are all failure.
bool SendBridgeCommand(MessagePort& port, const oxwservice::common::protobuf::APICommand& command,
    oxwservice::common::protobuf::APIResponse& response);

// The same on a port of its own to the named channel, made for this one exchange.
bool SendBridgeCommand(const char* channel, const oxwservice::common::protobuf::APICommand& command,
    oxwservice::common::protobuf::APIResponse& response);
