#pragma once

#include "platform/Guid.h"

#include <cstdint>

namespace upnp {

// One device of the detector's table.
struct UpnpDevInfo {
    std::uint32_t bAlive = 0;  // 1 while present, 0 once reported gone
    std::uint32_t bExist = 0;  // 1 when it answered in the current search cycle
    std::uint32_t lastAliveTick = 0;
    Guid udn;
    // The description URL, at most 259 characters.
    char16_t tszDevDescURL[260] = {};
};

}  // namespace upnp
