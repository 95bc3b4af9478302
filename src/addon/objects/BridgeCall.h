#pragma once

#include "OxwServiceAPI.pb.h"
#include "addon/runtime/PrintFailure.h"

#include <napi.h>

// The exchange every bridge object method makes on the Command channel.
namespace BridgeCall {

oxwservice::common::protobuf::APICommand CommandOf(
    oxwservice::common::protobuf::APICommand::CommandType type);

// True on SUCCESS; otherwise the failure text is printed and false returned.
bool Exchange(const char* channel, const oxwservice::common::protobuf::APICommand& command,
    const char* failureText, oxwservice::common::protobuf::APIResponse& response,
    LineEnds ends = LineEnds::Two);
// The same on the service's Command channel.
bool Exchange(const oxwservice::common::protobuf::APICommand& command, const char* failureText,
    oxwservice::common::protobuf::APIResponse& response, LineEnds ends = LineEnds::Two);

// The exchange's outcome as a JavaScript boolean.
Napi::Value Succeeds(Napi::Env env, const oxwservice::common::protobuf::APICommand& command,
    const char* failureText);

}  // namespace BridgeCall
