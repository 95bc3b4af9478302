// Bytes the service sends the plug-in's state listener: every message gets one of the three
// answers, and the right one, whatever the bytes are.
#include "OxwServiceAPI.pb.h"
#include "streamdeck/OxwZodireDizoDezera.h"

#include <cstdint>
#include <cstdlib>
#include <memory>

namespace {

namespace api = oxwservice::common::protobuf;

void Check(bool condition)
{
    if (!condition)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static OxwZodireDizoDezera plugin;
    if (size > size_t(OxwZodireDizoDezera::kMaxPushLength))
        return 0;
    std::unique_ptr<uint8_t[]> reply;
    int32_t replyLength = 0;
    OxwZodireDizoDezera::Callback(data, static_cast<int32_t>(size), &reply, &replyLength, &plugin);

    api::APICommand command;
    int expected = 3;
    if (size > 0 && command.ParseFromArray(data, static_cast<int>(size))
        && command.command_type() == api::APICommand::STREAM_DECK_SET_STATE)
        expected = command.stream_deck().event() == api::APIStreamDeck::ACTIONS_STATE ? 1 : 2;
    Check(replyLength == 2 && reply && reply[0] == 0x08 && reply[1] == expected);
    return 0;
}
