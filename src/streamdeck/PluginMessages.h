#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

// What the plug-in reads of one event message of the Stream Deck application: the strings are
// empty and the JSON values null where the member is missing or of another type.
struct PluginEvent {
    std::string event;
    std::string action;
    std::string context;
    std::string device;
    nlohmann::json payload;
    nlohmann::json deviceInfo;
};

// Deeper nesting than this is dropped like text that is not JSON: the parser itself copes with
// any depth, but copying or writing such a value recurses once per level.
inline constexpr int kMaxPluginMessageDepth = 64;

// Reads an event message; nothing for text that is not JSON or is nested too deeply.
std::optional<PluginEvent> ParsePluginEvent(const std::string& text);

// The messages the plug-in writes: compact, members in ascending byte order, and text that is not
// valid UTF-8 replaced rather than refused.
std::string RegistrationMessage(const std::string& registerEvent, const std::string& pluginUUID);
std::string SetImageMessage(const std::string& image, const std::string& context);
