#include "addon/preview/LogToService.h"

#include "OxwServiceAPI.pb.h"
#include "addon/runtime/SendBridgeCommand.h"
#include "common/messaging/ChannelNames.h"
#include "common/messaging/MessagePort.h"

using oxwservice::common::protobuf::APICommand;
using oxwservice::common::protobuf::APIResponse;

void LogToService(const std::string& text)
{
    MessagePort port;
    port.SetTargetName(kCommandChannel);
    LogToService(port, text);
}

void LogToService(MessagePort& port, const std::string& text)
{
    APICommand command;
    command.set_command_type(APICommand::SERVICE_LOG_MESSAGE);
    command.set_log_message(text);
    // The service answers a log message without a stream request with an error of its own; the
    // text is written either way, so the reply is not looked at.
    APIResponse response;
    SendBridgeCommand(port, command, response);
}
