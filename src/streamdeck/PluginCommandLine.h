#pragma once

#include <cstdint>
#include <optional>
#include <string>

// What the Stream Deck application passes the plug-in program.
struct PluginArguments {
    int32_t port = 0;
    std::string pluginUUID;
    std::string registerEvent;
    std::string info;
};

// Reads the command line (argument count and arguments, the program's name first): exactly four
// name and value pairs in any order. Nothing when it is not accepted.
std::optional<PluginArguments> ParsePluginCommandLine(int argc, const char* const* argv);

// A decimal number as the C library reads one (leading white space, an optional sign, the digits
// up to the first other character, 0 without digits), except that it saturates at the int32
// bounds instead of wrapping, so that no huge value turns into a valid port.
int32_t ReadPortNumber(const std::string& text);
