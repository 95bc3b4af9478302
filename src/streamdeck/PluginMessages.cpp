/*
 * Converts between JSON text and the values the plug-in works with. Reading limits the nesting
 * during the parse, then picks out single members through helpers that turn a missing or mistyped
 * one into an empty string or null. Each outgoing message is built as JSON and goes through one
 * writer.
 */
#include "streamdeck/PluginMessages.h"

#include <string_view>

namespace {

using nlohmann::json;

constexpr std::string_view kPngDataUrlPrefix = "data:image/png;base64,";

std::string StringMember(const json& message, const char* name)
{
    if (!message.is_object())
        return {};
    auto member = message.find(name);
    if (member == message.end() || !member->is_string())
        return {};
    return member->get<std::string>();
}

json ObjectMember(const json& message, const char* name)
{
    if (!message.is_object())
        return nullptr;
    auto member = message.find(name);
    if (member == message.end() || !member->is_object())
        return nullptr;
    return *member;
}

std::string Write(const json& message)
{
    return message.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace

std::optional<PluginEvent> ParsePluginEvent(const std::string& text)
{
    // A callback that returns false merely leaves that value out of the result, so this flag is
    // what makes the whole message be refused.
    bool tooDeep = false;
    // The callback sees each container open at the depth of its parent, 0 for the outermost one.
    auto limitDepth = [&tooDeep](int depth, json::parse_event_t event, json&) {
        // The outermost container opens at depth 0, so with a limit of 64 the depths 0 to 63 pass
        // and a 65th level is refused.
        if ((event == json::parse_event_t::object_start
                || event == json::parse_event_t::array_start)
            && depth >= kMaxPluginMessageDepth)
            tooDeep = true;
        return !tooDeep;
    };
    // The last argument turns exceptions off: malformed text comes back as a discarded value.
    json message = json::parse(text, limitDepth, false);
    if (tooDeep || message.is_discarded())
        return std::nullopt;
    PluginEvent parsed;
    parsed.event = StringMember(message, "event");
    parsed.action = StringMember(message, "action");
    parsed.context = StringMember(message, "context");
    parsed.device = StringMember(message, "device");
    parsed.payload = ObjectMember(message, "payload");
    if (parsed.event == "deviceDidConnect")
        parsed.deviceInfo = ObjectMember(message, "deviceInfo");
    return parsed;
}

std::string RegistrationMessage(const std::string& registerEvent, const std::string& pluginUUID)
{
    return Write(json{{"event", registerEvent}, {"uuid", pluginUUID}});
}

std::string SetImageMessage(const std::string& image, const std::string& context)
{
    std::string sent = image;
    // An empty image stays empty rather than becoming a bare prefix.
    if (!image.empty() && !image.starts_with(kPngDataUrlPrefix))
        sent.insert(0, kPngDataUrlPrefix);
    return Write(json{{"context", context}, {"event", "setImage"},
        {"payload", {{"image", sent}, {"target", 0}}}});
}
