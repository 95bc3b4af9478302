#include "ChannelArgument.h"
#include "MessageText.h"
#include "NumberArgument.h"
#include "OxwServiceAPI.pb.h"
#include "Subcommand.h"
#include "common/framechannel/FrameMessage.h"
#include "common/messaging/MessagePort.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <thread>

namespace {

using oxwservice::common::protobuf::APICommand;

bool SendBytes(MessagePort& port, const uint8_t* bytes, int32_t length)
{
    if (!port.Send(bytes, length)) {
        std::fputs("oxw-cli: the send failed\n", stderr);
        return false;
    }
    return true;
}

// Sends one text as an APICommand; false with the exit status when it could not.
bool SendCommand(MessagePort& port, const std::string& text, int& status)
{
    APICommand command;
    std::string bytes;
    if (!FromText(text, command) || !Serialize(command, bytes) || bytes.empty()) {
        status = Fail("not a command to send: " + text);
        return false;
    }
    if (!SendBytes(port, reinterpret_cast<const uint8_t*>(bytes.data()),
            static_cast<int32_t>(bytes.size()))) {
        status = kExitNoReply;
        return false;
    }
    return true;
}

// Each text as one APICommand, in order; "-" stands for the lines of standard input, each sent
// as it arrives, so that a test can pace what one connection carries.
int SendCommands(MessagePort& port, const std::vector<std::string>& texts)
{
    int status = kExitSuccess;
    size_t sent = 0;
    for (const std::string& text : texts) {
        if (text != "-") {
            if (!SendCommand(port, text, status)) {
                return status;
            }
            ++sent;
            continue;
        }
        std::string line;
        while (std::getline(std::cin, line)) {
            if (!SendCommand(port, line, status)) {
                return status;
            }
            std::printf("sent %s\n", line.c_str());
            std::fflush(stdout);
            ++sent;
        }
    }
    std::printf("sent %zu\n", sent);
    return kExitSuccess;
}

// COUNT frame messages of WxH BGRA pixels, FPS a second; every pixel of frame n holds n.
int SendFrames(MessagePort& port, const std::vector<std::string>& arguments)
{
    int32_t width = 0;
    int32_t height = 0;
    int32_t count = 0;
    int32_t fps = 0;
    if (arguments.size() != 4 || !ParseSize(arguments[1], width, height)
        || !ParseInt(arguments[2], count) || count < 0 || !ParseInt(arguments[3], fps)
        || fps <= 0) {
        return Fail("stream --frames takes WxH COUNT FPS");
    }
    std::vector<uint8_t> rows(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
    FrameMessage message;
    auto next = std::chrono::steady_clock::now();
    for (int32_t n = 0; n < count; ++n) {
        for (size_t offset = 0; offset < rows.size(); offset += 4) {
            std::memcpy(rows.data() + offset, &n, 4);
        }
        if (!message.Assign(width, height, 4, static_cast<uint64_t>(width) * 4, rows.data())) {
            return Fail("stream --frames: the frame does not fit a message");
        }
        if (!SendBytes(port, message.Data(), message.Size())) {
            return kExitNoReply;
        }
        next += std::chrono::microseconds(1000000 / fps);
        std::this_thread::sleep_until(next);
    }
    std::printf("sent %d\n", count);
    return kExitSuccess;
}

// Sends APICommands, or frame messages, to a streaming listener over one kept connection, as
// the service does on a preview channel.
int RunStream(const std::vector<std::string>& arguments)
{
    if (arguments.size() < 2) {
        return Fail("stream takes PORT|NAME and command texts, or --frames WxH COUNT FPS");
    }
    const std::string channel = ChannelFromArgument(arguments[0]);
    if (channel.empty()) {
        return Fail("unknown channel " + arguments[0]);
    }
    MessagePort port;
    port.SetTargetName(channel);
    const std::vector<std::string> rest(arguments.begin() + 1, arguments.end());
    return rest[0] == "--frames" ? SendFrames(port, rest) : SendCommands(port, rest);
}

const SubcommandRegistration registration{
    "stream", "PORT|NAME 'APICommand text'|-... | --frames WxH COUNT FPS", RunStream};

}  // namespace
