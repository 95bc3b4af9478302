#pragma once

#include "DiscoveryPlan.h"
#include "SsdpResponder.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace simcam {

// The simcam-ctl commands of the discovery side: pairing refuse|accept, ssdp off|on, byebye,
// desc FIELD VALUE...|absent, content-length N|absent, http-delay MS, body-size N, location URL.
class DiscoveryControl {
public:
    DiscoveryControl(DiscoveryPlan& plan, std::vector<std::unique_ptr<SsdpResponder>>& responders);

    // The reply line; empty when the command is not one of these.
    std::string run(const std::vector<std::string>& words);

private:
    DiscoveryPlan& plan_;
    std::vector<std::unique_ptr<SsdpResponder>>& responders_;
};

// The GUID text "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" of 16 bytes in the little-endian memory
// order in which PTP/IP carries a GUID.
std::string GuidText(const std::uint8_t* bytes);

}  // namespace simcam
