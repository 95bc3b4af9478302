/*
 * Tests the JSON text in both directions. Outgoing messages are compared character by character,
 * which fixes the order of members, the spacing and the escaping. Incoming text either gives an
 * event, with empty or null members where something is missing or mistyped, or gives nothing when
 * it is not JSON or nests too deeply.
 */
#include "streamdeck/PluginMessages.h"

#include <gtest/gtest.h>
#include <string>

namespace {

TEST(PluginMessages, RegistrationIsCompactWithSortedMembers)
{
    EXPECT_EQ(
        RegistrationMessage("registerPlugin", "U"), R"({"event":"registerPlugin","uuid":"U"})");
}

TEST(PluginMessages, SetImagePrefixesWhatIsNotAPngDataUrl)
{
    // The prefix counts only when complete: without its final comma the text is taken for plain
    // image data and gets the prefix in front, as does a JPEG data URL.
    const std::pair<const char*, const char*> cases[] = {
        {"abc", "data:image/png;base64,abc"},
        {"", ""},
        {"data:image/png;base64,iVBOR", "data:image/png;base64,iVBOR"},
        {"data:image/png;base64,", "data:image/png;base64,"},
        {"data:image/png;base64", "data:image/png;base64,data:image/png;base64"},
        {"data:image/jpeg;base64,xyz", "data:image/png;base64,data:image/jpeg;base64,xyz"},
    };
    for (const auto& [image, sent] : cases)
        EXPECT_EQ(SetImageMessage(image, "K"),
            std::string(R"({"context":"K","event":"setImage","payload":{"image":")") + sent
                + R"(","target":0}})")
            << image;
}

TEST(PluginMessages, SetImageEscapesTheContextAsJson)
{
    // The quote and the backslash are escaped, while the two bytes C3 A9, a valid UTF-8 character,
    // pass through unchanged.
    EXPECT_EQ(SetImageMessage("", "a\"b\\\xC3\xA9"),
        "{\"context\":\"a\\\"b\\\\\xC3\xA9\",\"event\":\"setImage\","
        "\"payload\":{\"image\":\"\",\"target\":0}}");
}

TEST(PluginMessages, SetImageReplacesInvalidUtf8InsteadOfFailing)
{
    // The byte FF cannot occur in UTF-8, so it is written as EF BF BD, the replacement character
    // U+FFFD.
    EXPECT_EQ(SetImageMessage("", "a\xFF"),
        "{\"context\":\"a\xEF\xBF\xBD\",\"event\":\"setImage\","
        "\"payload\":{\"image\":\"\",\"target\":0}}");
}

TEST(PluginMessages, ReadsTheMembersOfAnEvent)
{
    // The unknown member is ignored, and the payload is kept whole with its nested values.
    auto event = ParsePluginEvent(R"({"event":"keyUp","action":"A","context":"C","device":"D",
        "payload":{"settings":{},"x":[1]},"other":1})");
    ASSERT_TRUE(event);
    EXPECT_EQ(event->event, "keyUp");
    EXPECT_EQ(event->action, "A");
    EXPECT_EQ(event->context, "C");
    EXPECT_EQ(event->device, "D");
    EXPECT_EQ(event->payload.dump(), R"({"settings":{},"x":[1]})");
    EXPECT_TRUE(event->deviceInfo.is_null());
}

TEST(PluginMessages, MissingOrMistypedMembersAreEmptyOrNull)
{
    struct Case {
        const char* text;
        const char* event;
        const char* context;
        bool payloadNull;
    };
    // An array or a string as payload becomes null, but an empty object is kept as an object.
    // Valid JSON that is not an object still gives an event, one with nothing in it, which
    // dispatch then ignores.
    const Case cases[] = {
        {R"({"event":"keyUp"})", "keyUp", "", true},
        {R"({"event":5,"context":"C"})", "", "C", true},
        {R"({"event":"keyUp","context":7,"payload":[1]})", "keyUp", "", true},
        {R"({"event":"keyUp","payload":"p"})", "keyUp", "", true},
        {R"({"event":"keyUp","payload":{}})", "keyUp", "", false},
        {"[]", "", "", true},
        {"\"keyUp\"", "", "", true},
        {"null", "", "", true},
    };
    for (const Case& c : cases) {
        auto event = ParsePluginEvent(c.text);
        ASSERT_TRUE(event) << c.text;
        EXPECT_EQ(event->event, c.event) << c.text;
        EXPECT_EQ(event->context, c.context) << c.text;
        EXPECT_EQ(event->payload.is_null(), c.payloadNull) << c.text;
    }
}

TEST(PluginMessages, DeviceInfoIsReadForDeviceDidConnectOnly)
{
    auto event = ParsePluginEvent(R"({"event":"deviceDidConnect","deviceInfo":{"type":0}})");
    ASSERT_TRUE(event);
    EXPECT_EQ(event->deviceInfo.dump(), R"({"type":0})");
    event = ParsePluginEvent(R"({"event":"deviceDidConnect"})");
    ASSERT_TRUE(event);
    EXPECT_TRUE(event->deviceInfo.is_null());
    // An array is no object, so it reads the same as a missing member.
    event = ParsePluginEvent(R"({"event":"deviceDidConnect","deviceInfo":[1]})");
    ASSERT_TRUE(event);
    EXPECT_TRUE(event->deviceInfo.is_null());
}

TEST(PluginMessages, TextThatIsNotJsonIsDropped)
{
    // The bare word keyUp is not JSON, though the same word in quotes is. The last text is refused
    // because the parser does not accept invalid UTF-8 inside a string.
    for (const char* text : {"{", "", "{\"event\":\"keyUp\"", "keyUp", "{\"event\":\"\xFF\"}"})
        EXPECT_FALSE(ParsePluginEvent(text)) << text;
}

// Builds an event nested to the given depth: for 64, the message object and 63 arrays in its
// payload.
std::string Nested(int depth)
{
    std::string text = R"({"event":"keyUp","payload":)";
    // The message object itself is one level.
    for (int i = 1; i < depth; ++i)
        text += "[";
    for (int i = 1; i < depth; ++i)
        text += "]";
    return text + "}";
}

TEST(PluginMessages, NestingOverTheLimitIsDropped)
{
    // The limit itself is still accepted and one level more is not, so a shift by one in the depth
    // count shows up here.
    EXPECT_TRUE(ParsePluginEvent(Nested(kMaxPluginMessageDepth)));
    EXPECT_FALSE(ParsePluginEvent(Nested(kMaxPluginMessageDepth + 1)));
    EXPECT_FALSE(ParsePluginEvent(Nested(100000)));
    // Here the outermost value is an array, so the limit has to hold without a message object
    // around it.
    EXPECT_FALSE(ParsePluginEvent(std::string(100000, '[') + std::string(100000, ']')));
}

}  // namespace
