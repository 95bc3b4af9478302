#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// One SSDP datagram (HTTP over UDP): a search answer ("HTTP/1.1 200 OK"), a NOTIFY or an
// M-SEARCH, with its headers. Header names compare without regard to case.
namespace Upnp {

struct SsdpMessage {
    enum class Kind { Answer, Notify, Search };
    Kind kind = Kind::Answer;
    int status = 0;
    std::vector<std::pair<std::string, std::string>> headers;

    // The first header of that name, value trimmed.
    std::optional<std::string> header(std::string_view name) const;
};

// Datagrams larger than this are no SSDP message.
inline constexpr std::size_t kMaxSsdpBytes = 8192;

std::optional<SsdpMessage> ParseSsdpMessage(std::string_view datagram);

// The UDN of a USN: the text before "::" ("uuid:X" of "uuid:X::urn:..."), or the whole USN.
std::string UdnOfUsn(const std::string& usn);

// The host of an "http://HOST[:PORT]/..." URL when it is a dotted IPv4 address, else nothing.
std::optional<std::string> NumericHostOfUrl(const std::string& url);

}  // namespace Upnp
