#pragma once

#include "platform/Guid.h"
#include "upnp/detector/DetectorLinks.h"
#include "upnp/detector/DeviceDescriptionFetch.h"
#include "upnp/detector/wsCPairingCmdReader.h"

#include <cstdint>
#include <string>

namespace upnp {

// What an accepted camera is opened with.
struct ConnectTarget {
    Guid target;
    std::uint16_t port = 0;
    std::uint32_t onService = 1;
    std::uint32_t usbId = 0;
};

// The connectability check a camera instance runs on a newly seen device's description: which
// cameras are opened (1), which are offered to the pairing service as pairing requests
// ("Added,..."), and which are ignored (0).
class ConnectabilityCheck {
public:
    ConnectabilityCheck(DescriptionSource& descriptions, DetectorSettingsSource& settings,
        wsCPairingCmdReader& reader, PairingEventSink& events);

    // usbId is written in any case once the description is read; the rest only on 1.
    int isConnectable(const std::string& descriptionUrl, const Guid& udn, ConnectTarget* out);
    // The same on a body already fetched.
    int checkBody(std::string_view body, const Guid& udn, ConnectTarget* out);

private:
    DescriptionSource& descriptions_;
    DetectorSettingsSource& settings_;
    wsCPairingCmdReader& reader_;
    PairingEventSink& events_;
};

}  // namespace upnp
