#pragma once

#include "platform/Guid.h"

#include <cstdint>
#include <string>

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

// The description URL as the HTTP fetch takes it: each unit as one byte.
inline std::string descriptionUrlOf(const UpnpDevInfo& device)
{
    std::string url;
    for (const char16_t* unit = device.tszDevDescURL; *unit != 0; ++unit) {
        url.push_back(static_cast<char>(*unit));
    }
    return url;
}

// A URL the finder reported, as the record keeps it (at most 259 units) and the fetch takes it.
inline std::string descriptionUrlOf(const std::wstring& reported)
{
    std::string url;
    for (std::size_t i = 0; i < reported.size() && i < 259; ++i) {
        url.push_back(static_cast<char>(static_cast<char16_t>(reported[i])));
    }
    return url;
}

inline void setDescriptionUrl(UpnpDevInfo& device, const std::string& url)
{
    std::size_t i = 0;
    for (; i < url.size() && i < 259; ++i) {
        device.tszDevDescURL[i] = static_cast<unsigned char>(url[i]);
    }
    for (; i < 260; ++i) {
        device.tszDevDescURL[i] = 0;
    }
}

}  // namespace upnp
