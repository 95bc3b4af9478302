#pragma once

#include "platform/Guid.h"
#include "platform/sync/SyncHandle.h"
#include "ptpip/PtpIpTypes.h"
#include "upnp/detector/ConnectabilityCheck.h"
#include "upnp/detector/DetectorLinks.h"
#include "upnp/detector/DevInfoTblData.h"
#include "upnp/detector/UpnpDevInfo.h"
#include "upnp/mailslot/caCSemaphore.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class CPTPCtrl4PtpIp;
struct DevItf;

namespace upnp {

class wsCDeviceDetector;
class wsCPairingCmdReader;

// What a camera instance needs of the device manager.
class DeviceManagerLink {
public:
    virtual ~DeviceManagerLink() = default;
    // SEND_PTP_EVENT_WL to the device server for the camera the server knows by this handle.
    virtual DetectorResult commSendPtpEventWl(
        std::uint32_t hCameraInsFromMain, const PtpIpEventData& event)
        = 0;
};

// One Wi-Fi camera the device manager connects: the connectability check, the PTP/IP session
// with its DeviceInfo and device record, the keep-alive ping and the camera's events.
// "Connected" is written once the session is open, "Disconnected" only after a "Connected".
class wsCCameraInstance {
public:
    struct Links {
        DetectorSettingsSource* detectorSettings = nullptr;
        CameraSettingsSource* cameraSettings = nullptr;
        PairingEventSink* events = nullptr;
        wsCPairingCmdReader* reader = nullptr;
        // The Init Command Request's friendly name: the computer's name.
        std::u16string computerName;
    };

    wsCCameraInstance(CPTPCtrl4PtpIp* ctrl, DeviceManagerLink* manager, wsCDeviceDetector* detector,
        const std::wstring& userName, const UpnpDevInfo* device, Links links);
    ~wsCCameraInstance();
    wsCCameraInstance(const wsCCameraInstance&) = delete;
    wsCCameraInstance& operator=(const wsCCameraInstance&) = delete;

    // 0 or the constructor's failure.
    DetectorResult state() const { return state_; }
    int isConnectable();
    DetectorResult getDeviceInfoData(
        DevInfoTblData** record, const std::uint8_t** deviceInfo, std::uint32_t* size);
    int isExist() const;
    void notifyShutdown();
    int shiftState4Shutdown(DetectorResult result);
    DetectorResult closeDevice();

    const Guid& udn() const { return udn_; }
    const DevInfoTblData& devInfoTblData() const { return record_; }
    std::uint32_t hCameraInsFromMain() const { return hCameraInsFromMain_; }
    void setHCameraInsFromMain(std::uint32_t handle) { hCameraInsFromMain_ = handle; }
    // The instance's own handle, as in its internal device name.
    std::uint32_t handle() const
    {
        return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(this) & 0xFFFFFFFF);
    }
    // The open camera; null while closed.
    DevItf* devItf() const { return itf_.load(); }
    DetectorResult lockPtpIpAccess(std::uint32_t timeoutMs) { return exclusion_.wait(timeoutMs); }
    DetectorResult unlockPtpIpAccess() { return exclusion_.release(); }

private:
    DetectorResult openDevice(std::uint32_t protocolVersion);
    DetectorResult checkPtpResult(const char* operation, DetectorResult result);
    DetectorResult ping();
    void pingThread();
    void eventThread();
    void stopThreads();

    CPTPCtrl4PtpIp* ctrl_;
    DeviceManagerLink* manager_;
    wsCDeviceDetector* detector_;
    Links links_;
    DetectorResult state_ = 0;
    Guid udn_;
    std::string url_;
    ConnectTarget target_;
    std::atomic<DevItf*> itf_{nullptr};
    std::vector<std::uint8_t> deviceInfo_;
    std::uint32_t deviceInfoSize_ = 0;
    DevInfoTblData record_{};
    std::string model_;
    std::string mac_;
    std::string ip_;
    bool connected_ = false;
    std::uint32_t hCameraInsFromMain_ = 0;
    Sync::SyncHandle stopEvent_;
    Sync::SyncHandle shutdownNotice_;
    Sync::SyncHandle pingRequest_;
    caCSemaphore exclusion_;
    std::atomic<int> threadsRunning_{0};
    std::thread eventThread_;
    std::thread pingThread_;
};

// The maker's model-id tables (rows of the test cameras only): by display model name, then by
// USB product id; 0 when neither knows the camera.
std::uint32_t modelIdOf(const std::u16string& modelName, std::uint32_t usbId);

}  // namespace upnp
