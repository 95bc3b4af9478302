#pragma once

#include "upnp/detector/CurrentServerSettings.h"
#include "upnp/detector/EventSlotWriter.h"
#include "upnp/detector/wsCDeviceDetector.h"
#include "upnp/detector/wsCPairingCmdReader.h"
#include "upnp/manager/wsCDeviceMngr.h"
#include "upnp/program/ConnectedCamera.h"
#include "upnp/ptp/CPTPCtrl4PtpIp.h"
#include "upnp/settings/wsSettingsService.h"

#include <memory>

// The device manager's real neighbours: the PTP control, the UPnP detector with the "Connect,"
// command reader, the cameras it connects, the session and settings services of the current
// server.
class DetectorStack {
public:
    explicit DetectorStack(wsSettingsService& settings)
        : settings_(settings)
    { }
    ~DetectorStack();

    upnp::wsCDeviceMngr::Environment environment();
    // The process's reader of the command slot, with the quick re-search flag it sets: made and
    // started as the program starts, before the device manager, so that a request is taken at
    // once; it ends with the process.
    static upnp::wsCPairingCmdReader& commandReader();

private:
    bool start(upnp::wsCDeviceMngr& manager);
    // Ends the detector's threads; the objects stay until the stack goes.
    void stop();
    std::unique_ptr<upnp::CameraInstanceLink> makeInstance(
        const std::wstring& user, const upnp::UpnpDevInfo& device);

    wsSettingsService& settings_;
    upnp::CurrentServerSettings detectorSettings_;
    upnp::EventSlotWriter events_;
    std::unique_ptr<upnp::ManagerEventLink> managerLink_;
    std::unique_ptr<CPTPCtrl4PtpIp> ptp_;
    std::unique_ptr<upnp::wsCDeviceDetector> detector_;
};
