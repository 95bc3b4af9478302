#pragma once

#include "upnp/channel/CameraChannelPeer.h"
#include "upnp/channel/wsCCameraClientChannel.h"
#include "upnp/detector/wsCCameraInstance.h"
#include "upnp/manager/CameraInstanceLink.h"

#include <memory>

namespace upnp {

class wsCDeviceMngr;

// The device manager as the camera instances see it: their PTP events go to the device server.
class ManagerEventLink : public DeviceManagerLink {
public:
    explicit ManagerEventLink(wsCDeviceMngr& manager)
        : manager_(manager)
    { }
    DetectorResult commSendPtpEventWl(
        std::uint32_t hCameraInsFromMain, const PtpIpEventData& event) override;

private:
    wsCDeviceMngr& manager_;
};

// One camera of the device manager's table: the camera instance, and once the camera is open
// the channel that serves the device server's clients on the camera's mailslot.
class ConnectedCamera : public CameraInstanceLink, public CameraChannelPeer {
public:
    ConnectedCamera(CPTPCtrl4PtpIp& ctrl, DeviceManagerLink& manager, wsCDeviceDetector& detector,
        const std::wstring& userName, const UpnpDevInfo& device, wsCCameraInstance::Links links);
    ~ConnectedCamera() override;

    DetectorResult state() const { return instance_.state(); }
    wsCCameraInstance& instance() { return instance_; }

    // CameraInstanceLink
    std::wstring udn() const override;
    std::uint32_t handle() const override { return instance_.handle(); }
    DetectorResult getDeviceInfoData(
        DevInfoTblData* record, std::vector<std::uint8_t>* deviceInfo) override;
    void setCameraInsFromMain(std::uint32_t handle) override;
    std::uint32_t cameraInsFromMain() const override { return instance_.hCameraInsFromMain(); }
    void notifyShutdown() override { instance_.notifyShutdown(); }

    // CameraChannelPeer
    DetectorResult lockPtpIpAccess(std::uint32_t timeoutMs) override;
    void unlockPtpIpAccess() override;
    void shiftState4Shutdown(DetectorResult result) override
    {
        instance_.shiftState4Shutdown(result);
    }
    std::wstring internalDeviceName() override;
    std::uint32_t cameraInsFromMain() override { return instance_.hCameraInsFromMain(); }
    DetectorResult escape(EscapeCmd* cmd, EscapeCmdReply* reply) override;
    DetectorResult getObjectInfo(std::uint32_t objectHandle, void* destination, std::uint64_t size,
        std::uint64_t* length) override;
    DetectorResult sendObjectInfo(std::uint32_t storageId, std::uint32_t parentHandle,
        const void* objectInfo, std::uint64_t length, std::uint32_t replies[3]) override;
    DetectorResult sendRequest(PtpInData* in, std::uint32_t dataOutSize) override;
    DetectorResult isReadData(std::uint64_t* remaining) override;
    DetectorResult readData(void* buffer, std::uint64_t size, std::uint64_t* actual) override;
    DetectorResult writeData(const void* data, std::uint64_t size, std::uint64_t* actual) override;
    DetectorResult receiveResponse(PtpOutData* out) override;
    void cancelTransaction() override;
    DetectorResult changePacketSize(std::uint32_t size, std::uint32_t* actual) override;

private:
    CPTPCtrl4PtpIp& ctrl_;
    wsCCameraInstance instance_;
    // Declared after the instance: it goes first, while the camera is still there.
    std::unique_ptr<wsCCameraClientChannel> channel_;
};

}  // namespace upnp
