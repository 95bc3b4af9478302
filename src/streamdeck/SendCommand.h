#pragma once

#include "OxwServiceAPI.pb.h"

class MessagePort;

// One request/reply exchange of a command with the port's target: true only when a reply came,
// parsed as a response and says SUCCESS; the reply is parsed into the response either way.
bool SendCommand(MessagePort& port, const oxwservice::common::protobuf::APICommand* command,
    oxwservice::common::protobuf::APIResponse* response);
