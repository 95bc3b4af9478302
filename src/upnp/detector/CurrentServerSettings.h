#pragma once

#include "upnp/detector/DetectorLinks.h"

namespace upnp {

// The detector settings of the current server (the settings service's getters).
class CurrentServerSettings : public DetectorSettingsSource, public CameraSettingsSource {
public:
    bool searchType(std::wstring* type) override;
    bool searchInterval(std::uint32_t* milliseconds) override;
    std::vector<std::wstring> targetIds() override;
    bool protocolVersion(std::uint32_t* version) override;
    bool pingInterval(std::uint32_t* milliseconds) override;
};

// KELTargetID's entries: each text up to its NUL, until the empty one or the end.
std::vector<std::wstring> splitMultiString(const std::wstring& multi);

}  // namespace upnp
