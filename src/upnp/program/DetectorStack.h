#pragma once

#include "upnp/detector/wsCDeviceDetector.h"
#include "upnp/detector/wsCPairingCmdReader.h"
#include "upnp/manager/wsCDeviceMngr.h"
#include "upnp/ptp/CPTPCtrl4PtpIp.h"
#include "upnp/settings/wsSettingsService.h"

#include <memory>

// The device manager's real neighbours: the PTP control, the UPnP detector with the "Connect,"
// command reader, the session and settings services of the current server.
class DetectorStack {
public:
    explicit DetectorStack(wsSettingsService& settings)
        : settings_(settings)
    { }
    ~DetectorStack() { stop(); }

    upnp::wsCDeviceMngr::Environment environment();

private:
    bool start(upnp::wsCDeviceMngr& manager);
    void stop();

    wsSettingsService& settings_;
    std::unique_ptr<CPTPCtrl4PtpIp> ptp_;
    std::unique_ptr<upnp::wsCDeviceDetector> detector_;
    std::unique_ptr<upnp::wsCPairingCmdReader> reader_;
};
