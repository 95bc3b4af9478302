#pragma once

#include "OxwServiceAPI.pb.h"

#include <chrono>

class MessagePort;

// Sends one command request/reply to the service's Command channel on a connection of its own and
// waits at most the timeout for the answer. True, with the answer, when a reply came and parsed;
// the caller judges its response code.
bool RequestFromService(const oxwservice::common::protobuf::APICommand& command,
    std::chrono::milliseconds replyTimeout, oxwservice::common::protobuf::APIResponse& response);

// The same on a port the caller has set up (target and reply time-out), so that another thread
// can interrupt the wait.
bool RequestOn(MessagePort& port, const oxwservice::common::protobuf::APICommand& command,
    oxwservice::common::protobuf::APIResponse& response);

// The same without interest in the answer.
void SendToService(const oxwservice::common::protobuf::APICommand& command,
    std::chrono::milliseconds replyTimeout);
