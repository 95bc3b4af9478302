#pragma once

#include <cstdint>
#include <optional>

// The command line the service starts the proxy with: "proxyId", the port of the command
// channel (also the proxy's id) and the headless flag; further arguments are ignored.
struct ProxyArguments {
    int32_t port = 0;
    bool headless = false;
};

// Nothing for any other command line, a port that is not a number from 1 to 65535 included.
std::optional<ProxyArguments> ParseProxyArguments(int argc, const char* const* argv);
