// SSDP datagrams as any host on the network may send them: answers, NOTIFYs and searches. The
// parser stays within the datagram, and what the finder takes from a message (the UDN of its USN,
// the host of its LOCATION) is part of what came.
#include "platform/upnp/SsdpMessage.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

void Check(bool condition)
{
    if (!condition) {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string datagram(reinterpret_cast<const char*>(data), size);
    const std::optional<Upnp::SsdpMessage> message = Upnp::ParseSsdpMessage(datagram);
    if (!message) {
        return 0;
    }
    Check(size <= Upnp::kMaxSsdpBytes);
    for (const auto& [name, value] : message->headers) {
        Check(name.find('\n') == std::string::npos && value.find('\n') == std::string::npos);
        Check(datagram.find(value) != std::string::npos);
    }
    if (const auto usn = message->header("USN")) {
        const std::string udn = Upnp::UdnOfUsn(*usn);
        Check(usn->compare(0, udn.size(), udn) == 0);
    }
    if (const auto location = message->header("LOCATION")) {
        if (const auto host = Upnp::NumericHostOfUrl(*location)) {
            Check(!host->empty() && location->find(*host) != std::string::npos);
        }
    }
    return 0;
}
