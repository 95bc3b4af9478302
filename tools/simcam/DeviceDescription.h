#pragma once

#include "DiscoveryPlan.h"

#include <map>
#include <string>

namespace simcam {

// The camera's UPnP device description (UPnP Device Architecture 1.1, section 2.3) with the
// maker's vendor elements, each element's text open to the plan's overrides.
struct DescriptionFields {
    std::string address;
    std::string udn;  // without "uuid:"
    std::string model;
    std::string target;
};

inline constexpr const char* kServiceType
    = "urn:schemas-norva-com:service:MDRX-TAVOxaSystemService:1";
inline constexpr const char* kDeviceType = "urn:schemas-norva-com:device:MDRX-TAVOxaSystem:1";

std::string BuildDeviceDescription(const DescriptionFields& fields,
    const std::map<std::string, DiscoveryPlan::Override>& overrides);

}  // namespace simcam
