#include "addon/runtime/SendBridgeCommand.h"

#include <gtest/gtest.h>
#include <string>

namespace {

using oxwservice::common::protobuf::APIResponse;

struct ReplyCase {
    const char* name;
    std::string bytes;
    bool success;
};

TEST(SendBridgeCommandTest, OnlyAParsedSuccessReplySucceeds)
{
    const ReplyCase cases[] = {
        {"SUCCESS", std::string("\x08\x01", 2), true},
        {"SUCCESS with settings", std::string("\x08\x01\x1a\x02\x38\x01", 6), true},
        {"ERROR", std::string("\x08\x02", 2), false},
        {"ERROR_INVALID_COMMAND", std::string("\x08\x03", 2), false},
        {"another code", std::string("\x08\x07", 2), false},
        {"no code", std::string("\x10\x05", 2), false},
        {"empty", std::string(), false},
        {"unparsable", std::string("\x0f\xff\xff", 3), false},
        {"cut short", std::string("\x1a\x05\x38", 3), false},
    };
    for (const ReplyCase& c : cases) {
        APIResponse response;
        EXPECT_EQ(ParseBridgeReply(reinterpret_cast<const std::uint8_t*>(c.bytes.data()),
                      static_cast<std::int32_t>(c.bytes.size()), response),
            c.success)
            << c.name;
    }
    APIResponse response;
    EXPECT_FALSE(ParseBridgeReply(nullptr, 2, response));
}

}  // namespace
