#pragma once

#include "upnp/server/DetectorMessages.h"

#include <cstdint>
#include <vector>

// A camera the device manager announced: its NOTIFY_ALIVE_WL payload and DeviceInfo bytes.
struct UpnpDeviceEntry {
    std::uint32_t handle = 0;  // hCameraInsFromMain
    std::uint32_t hClientFromMain = 0;
    std::uint32_t hCameraInsFromWl = 0;
    upnp::DevInfoTblData devInfo{};
    std::vector<std::uint8_t> deviceInfo;
};
