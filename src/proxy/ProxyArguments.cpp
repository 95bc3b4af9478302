#include "proxy/ProxyArguments.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>

namespace {

constexpr int64_t kLastPort = 65535;

// Larger numbers are read as this one: out of every range the arguments take, and not 0.
constexpr int64_t kReadLimit = int64_t{INT32_MAX} + 1;

// A decimal number as the C library reads one: leading blanks, an optional sign, digits, and
// whatever follows them ignored. Nothing when no digit comes.
std::optional<int64_t> ReadDecimal(const char* text)
{
    while (std::isspace(static_cast<unsigned char>(*text))) {
        ++text;
    }
    bool negative = false;
    if (*text == '+' || *text == '-') {
        negative = *text == '-';
        ++text;
    }
    if (!std::isdigit(static_cast<unsigned char>(*text))) {
        return std::nullopt;
    }
    int64_t value = 0;
    for (; std::isdigit(static_cast<unsigned char>(*text)); ++text) {
        value = std::min(value * 10 + (*text - '0'), kReadLimit);
    }
    return negative ? -value : value;
}

}  // namespace

std::optional<ProxyArguments> ParseProxyArguments(int argc, const char* const* argv)
{
    if (argc < 4 || std::strcmp(argv[1], "proxyId") != 0) {
        return std::nullopt;
    }
    const std::optional<int64_t> port = ReadDecimal(argv[2]);
    if (!port || *port < 1 || *port > kLastPort) {
        return std::nullopt;
    }
    // Any number but 0 means headless; text that is no number reads as 0.
    const std::optional<int64_t> headless = ReadDecimal(argv[3]);
    ProxyArguments arguments;
    arguments.port = static_cast<int32_t>(*port);
    arguments.headless = headless.value_or(0) != 0;
    return arguments;
}
