#pragma once

#include "upnp/detector/DevInfoTblData.h"
#include "upnp/support/DetectorResult.h"

#include <cstdint>
#include <string>
#include <vector>

namespace upnp {

// What the device manager needs of a connected camera's instance. The instance closes its camera
// when it is destroyed.
class CameraInstanceLink {
public:
    virtual ~CameraInstanceLink() = default;

    // The device's UDN as text: the instance table's order.
    virtual std::wstring udn() const = 0;
    // The instance's own handle (hCameraInsFromWl).
    virtual std::uint32_t handle() const = 0;
    // Connects the camera and fills its record and DeviceInfo; kResultCancelled when the camera
    // is not connectable.
    virtual DetectorResult getDeviceInfoData(
        DevInfoTblData* record, std::vector<std::uint8_t>* deviceInfo)
        = 0;
    virtual void setCameraInsFromMain(std::uint32_t handle) = 0;
    virtual std::uint32_t cameraInsFromMain() const = 0;
    virtual void notifyShutdown() = 0;
};

}  // namespace upnp
