#pragma once

#include "camera/CameraManager.h"
#include "platform/camvex/Camvex.h"
#include "service/sources/ICameraProxy.h"
#include "service/sources/ServiceCamera.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

// The service's camera manager: the cameras its proxies drive, made and let go as the proxies
// report them, and the SDK's camera-arrival callback.
class ServiceCameraManager final : public CameraManager {
public:
    ServiceCameraManager();
    // Lets every camera go first, as DestroyAllCameras does.
    ~ServiceCameraManager();

    // A proxy opened a session on the camera: the known camera of that model and serial number,
    // or a new one, takes the values and the proxy, and the proxy's frames feed it.
    ServiceCamera* AddProxyCamera(const std::string& model, const std::string& serial,
        bool wireless, int32_t batteryLevel, int32_t batteryQuality,
        const std::string& firmwareVersion, ICameraProxy* proxy);
    // Detaches every camera from its proxy, lets the proxies go, and deletes the cameras.
    void DestroyAllCameras();
    // Detaches the camera from its proxy, if it has one, marks it disconnected and lets the
    // proxy go; the camera stays known. Callers hold the proxy-table mutex.
    void ReleaseProxy(ServiceCamera& camera);
    // The known camera of that model and serial number, or null.
    ServiceCamera* GetServiceCamera(const std::string& model, const std::string& serial);
    // Whether the SDK shows more USB cameras connected than there are USB cameras that a proxy
    // serves: one that arrived is still waiting to be opened. False when the SDK cannot tell.
    bool UsbCameraUnopened();
    // How many camera arrivals the SDK has announced to this process, a replug among them.
    static uint64_t Arrivals();

    // The service runtime's proxy table, set while the command object lives: cameras let go
    // without it keep their proxies.
    void SetProxyTable(IProxyTable* proxies) { proxies_.store(proxies); }

protected:
    std::unique_ptr<Camera> MakeCamera() override;

private:
    std::atomic<IProxyTable*> proxies_{nullptr};
};

// The camera SDK's camera-arrival callback: counts the arrival and asks the event sender to take
// the new camera. The context is not used.
CvxError OnCameraAdded(void* context);
