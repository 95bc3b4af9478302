#pragma once

#include "upnp/ptp/CPTPCtrl4PtpIp.h"
#include "upnp/ptp/PtpEscapeData.h"
#include "upnp/support/DetectorResult.h"

#include <cstdint>
#include <string>

namespace upnp {

// What the camera client channel needs of its camera instance: the cross-process exclusive access
// to the camera, the instance's shutdown steps, its names, and the PTP operations on its device.
class CameraChannelPeer {
public:
    virtual ~CameraChannelPeer() = default;

    virtual DetectorResult lockPtpIpAccess(std::uint32_t timeoutMs) = 0;
    virtual void unlockPtpIpAccess() = 0;
    // A failed operation's result: gives the camera up when it tells the camera is lost.
    virtual void shiftState4Shutdown(DetectorResult result) = 0;
    virtual void notifyShutdown() = 0;
    // "{UDN}\xxxxxxxx"
    virtual std::wstring internalDeviceName() = 0;
    virtual std::uint32_t cameraInsFromMain() = 0;

    virtual DetectorResult escape(EscapeCmd* cmd, EscapeCmdReply* reply) = 0;
    virtual DetectorResult getObjectInfo(
        std::uint32_t objectHandle, void* destination, std::uint64_t size, std::uint64_t* length)
        = 0;
    // replies: storage id, parent handle, new object handle.
    virtual DetectorResult sendObjectInfo(std::uint32_t storageId, std::uint32_t parentHandle,
        const void* objectInfo, std::uint64_t length, std::uint32_t replies[3])
        = 0;
    virtual DetectorResult sendRequest(PtpInData* in, std::uint32_t dataOutSize) = 0;
    virtual DetectorResult isReadData(std::uint64_t* remaining) = 0;
    virtual DetectorResult readData(void* buffer, std::uint64_t size, std::uint64_t* actual) = 0;
    virtual DetectorResult writeData(const void* data, std::uint64_t size, std::uint64_t* actual)
        = 0;
    virtual DetectorResult receiveResponse(PtpOutData* out) = 0;
    // Cancels the running transaction (ptpCancelTransaction(-1)).
    virtual void cancelTransaction() = 0;
    virtual DetectorResult changePacketSize(std::uint32_t size, std::uint32_t* actual) = 0;
};

}  // namespace upnp
