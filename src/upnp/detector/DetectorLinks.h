#pragma once

#include <cstdint>
#include <string>
#include <vector>

// What the detector needs of its neighbours, as small interfaces: the detector settings and the
// pairing service's event slot. The settings class and the slot writer of the detector stand
// behind them; tests put fakes there.
namespace upnp {

class DetectorSettingsSource {
public:
    virtual ~DetectorSettingsSource() = default;
    // False when the value cannot be read.
    virtual bool searchType(std::wstring* type) = 0;
    virtual bool searchInterval(std::uint32_t* milliseconds) = 0;
    // KELTargetID as its entries; a failed read is an empty list.
    virtual std::vector<std::wstring> targetIds() = 0;
};

// The camera instances' settings.
class CameraSettingsSource {
public:
    virtual ~CameraSettingsSource() = default;
    virtual bool protocolVersion(std::uint32_t* version) = 0;
    virtual bool pingInterval(std::uint32_t* milliseconds) = 0;
};

class PairingEventSink {
public:
    virtual ~PairingEventSink() = default;
    // One text of the event slot ("Added,...", "Connected,...", "Disconnected,...", "Complete").
    virtual void writeEvent(const std::string& text) = 0;
};

}  // namespace upnp
