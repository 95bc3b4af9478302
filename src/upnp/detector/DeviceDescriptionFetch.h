#pragma once

#include "upnp/support/DetectorResult.h"
#include "upnp/support/cLISTBUF.h"

#include <cstdint>
#include <functional>
#include <string>

namespace upnp {

// The parts of a description URL "http://SERVER[:PORT]/OBJECT".
struct HttpUrlParts {
    std::string server;
    std::string object;
    std::uint16_t port = 80;
};

// 0x200002 without "//", without a "/" after the host or with a port that is no 16-bit number.
DetectorResult httpUrl2Name(const std::string& url, HttpUrlParts* parts);

// The blocks a description buffer grows by after its first.
inline constexpr std::size_t kDefaultDescriptionBlock = 102400;

// A description larger than this is no camera's: it is refused (0x200063) and nothing is kept,
// whatever its Content-Length said.
inline constexpr std::uint64_t kMaxDescriptionBytes = 1024 * 1024;

// The whole fetch, both requests, ends by then however slowly the server sends: one server that
// trickles its bytes cannot hold the cameras behind it.
inline constexpr std::uint32_t kDescriptionDeadlineMs = 6000;

// Fetches the document at the URL into the buffer with two GETs (the first for its length), as
// wsCDeviceDetector::getDevDesc does; 0 or a detector result code. The status code is not looked
// at. A true cancelled ends the fetch within a moment.
DetectorResult fetchDeviceDescription(const std::string& url, upnp::cLISTBUF& buffer,
    std::function<bool()> cancelled = {}, std::uint32_t deadlineMs = kDescriptionDeadlineMs);

// Where the checks of a camera get a description's body: the detector's HTTP fetch, or a test's.
class DescriptionSource {
public:
    virtual ~DescriptionSource() = default;
    virtual DetectorResult getDevDesc(const std::string& url, upnp::cLISTBUF& buffer) = 0;
};

}  // namespace upnp
