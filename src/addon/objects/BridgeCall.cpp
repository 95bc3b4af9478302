/*
 * Builds commands and runs one exchange with the service, turning a failed one into a printed text
 * and false. Succeeds calls the Exchange without a channel, which in turn fills in kCommandChannel
 * and calls the one that sends.
 */
#include "addon/objects/BridgeCall.h"

#include "addon/runtime/SendBridgeCommand.h"
#include "common/messaging/ChannelNames.h"

using oxwservice::common::protobuf::APICommand;
using oxwservice::common::protobuf::APIResponse;

namespace BridgeCall {

APICommand CommandOf(APICommand::CommandType type)
{
    APICommand command;
    command.set_command_type(type);
    return command;
}

bool Exchange(const char* channel, const APICommand& command, const char* failureText,
    APIResponse& response, LineEnds ends)
{
    if (!SendBridgeCommand(channel, command, response)) {
        PrintFailure(failureText, ends);
        return false;
    }
    return true;
}

bool Exchange(
    const APICommand& command, const char* failureText, APIResponse& response, LineEnds ends)
{
    return Exchange(kCommandChannel, command, failureText, response, ends);
}

Napi::Value Succeeds(Napi::Env env, const APICommand& command, const char* failureText)
{
    // Dropped on return; callers that need the answer's lists call Exchange with their own
    // response.
    APIResponse response;
    return Napi::Boolean::New(env, Exchange(command, failureText, response));
}

}  // namespace BridgeCall
