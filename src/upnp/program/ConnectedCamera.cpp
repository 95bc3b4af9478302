/*
 * Joins one camera instance to the shared PTP control and offers the pair through two interfaces,
 * one for the device manager and one for the camera's client channel. getDeviceInfoData puts the
 * camera into service: it fetches the device data and then starts the channel. From then on the
 * channel's requests come back through the peer methods, whose PTP calls go to the control with
 * the instance's device interface.
 */
#include "upnp/program/ConnectedCamera.h"

#include "upnp/log/dbgOut.h"
#include "upnp/manager/wsCDeviceMngr.h"
#include "upnp/ptp/CPTPCtrl4PtpIp.h"

#include <algorithm>

namespace upnp {

namespace {

constexpr std::uint32_t kCancelUnderWay = 0xFFFFFFFF;
constexpr std::size_t kInternalNameUnits = 512;

}  // namespace

DetectorResult ManagerEventLink::commSendPtpEventWl(
    std::uint32_t hCameraInsFromMain, const PtpIpEventData& event)
{
    // A PTP event carries at most three parameters, so a larger count is cut before it is used as
    // an array bound: a count of 5 copies three values, a count of 1 copies one.
    const std::uint32_t count = std::min<std::uint32_t>(event.parameterCount, 3);
    return manager_.commSendPtpEventWl(hCameraInsFromMain, event.eventCode, event.transactionId,
        std::vector<std::uint32_t>(event.parameters, event.parameters + count));
}

ConnectedCamera::ConnectedCamera(CPTPCtrl4PtpIp& ctrl, DeviceManagerLink& manager,
    wsCDeviceDetector& detector, const std::wstring& userName, const UpnpDevInfo& device,
    wsCCameraInstance::Links links)
    : ctrl_(ctrl)
    , instance_(&ctrl, &manager, &detector, userName, &device, std::move(links))
{ }

ConnectedCamera::~ConnectedCamera()
{
    channel_.reset();
}

std::wstring ConnectedCamera::udn() const
{
    return GuidToString(instance_.udn());
}

DetectorResult ConnectedCamera::getDeviceInfoData(
    DevInfoTblData* record, std::vector<std::uint8_t>* deviceInfo)
{
    if (record == nullptr || deviceInfo == nullptr) {
        return kResultInvalidArg;
    }
    DevInfoTblData* filled = nullptr;
    const std::uint8_t* info = nullptr;
    std::uint32_t size = 0;
    const DetectorResult result = instance_.getDeviceInfoData(&filled, &info, &size);
    if (result != kResultOk) {
        return result;
    }
    *record = *filled;
    deviceInfo->assign(info, info + size);
    // A later call refreshes the data but keeps the channel that is already running.
    if (channel_ == nullptr) {
        // Clients find the camera's mailslot from the internal device name.
        std::wstring objectId = internalDeviceName();
        // A backslash would split the slot name into path parts. A device named A\B gets the slot
        // Global\NORVA-OXALIB-A-B-WLS.
        std::replace(objectId.begin(), objectId.end(), L'\\', L'-');
        auto channel = std::make_unique<wsCCameraClientChannel>(
            *this, L"Global\\NORVA-OXALIB-" + objectId + L"-WLS");
        // channel_ is set only after a successful start, so a failed one leaves it null and the
        // next call tries again. By then the caller's record and bytes are already filled,
        // although the result is an error.
        if (const DetectorResult started = channel->start(); started != kResultOk) {
            dbgOut("ConnectedCamera>>> getDeviceInfoData |[FAILED] channel result=0x%X", started);
            return started;
        }
        channel_ = std::move(channel);
    }
    return kResultOk;
}

void ConnectedCamera::setCameraInsFromMain(std::uint32_t handle)
{
    instance_.setHCameraInsFromMain(handle);
}

// The peer methods below do not take this lock themselves, so holding it for a whole transaction
// is up to the caller.
DetectorResult ConnectedCamera::lockPtpIpAccess(std::uint32_t timeoutMs)
{
    return instance_.lockPtpIpAccess(timeoutMs);
}

void ConnectedCamera::unlockPtpIpAccess()
{
    if (instance_.unlockPtpIpAccess() != kResultOk) {
        dbgOut("ConnectedCamera>>> unlockPtpIpAccess |[WARNING] release failed");
    }
}

std::wstring ConnectedCamera::internalDeviceName()
{
    const char16_t* name = instance_.devInfoTblData().internalName;
    std::wstring text;
    // Stops at the terminator or after 512 units, so a name that fills the field needs no
    // terminator.
    for (std::size_t i = 0; i < kInternalNameUnits && name[i] != 0; ++i) {
        text.push_back(static_cast<wchar_t>(name[i]));
    }
    return text;
}

DetectorResult ConnectedCamera::escape(EscapeCmd* cmd, EscapeCmdReply* reply)
{
    return ctrl_.escape(instance_.devItf(), cmd, reply);
}

DetectorResult ConnectedCamera::getObjectInfo(
    std::uint32_t objectHandle, void* destination, std::uint64_t size, std::uint64_t* length)
{
    return ctrl_.ptpGetObjectInfo(
        instance_.devItf(), objectHandle, destination, size, length, nullptr);
}

DetectorResult ConnectedCamera::sendObjectInfo(std::uint32_t storageId, std::uint32_t parentHandle,
    const void* objectInfo, std::uint64_t length, std::uint32_t replies[3])
{
    return ctrl_.ptpSendObjectInfo(
        instance_.devItf(), storageId, parentHandle, objectInfo, length, replies, nullptr);
}

// Starts a transaction whose steps the caller drives: the request, then any data through readData
// or writeData, then receiveResponse. That order comes from PTP, where the response closes the
// transaction, and is not checked here.
DetectorResult ConnectedCamera::sendRequest(PtpInData* in, std::uint32_t dataOutSize)
{
    return ctrl_.lapiSendRequest(instance_.devItf(), in, dataOutSize);
}

DetectorResult ConnectedCamera::isReadData(std::uint64_t* remaining)
{
    return ctrl_.lapiIsReadData(instance_.devItf(), remaining);
}

DetectorResult ConnectedCamera::readData(void* buffer, std::uint64_t size, std::uint64_t* actual)
{
    return ctrl_.lapiReadData(instance_.devItf(), buffer, size, actual);
}

DetectorResult ConnectedCamera::writeData(
    const void* data, std::uint64_t size, std::uint64_t* actual)
{
    return ctrl_.lapiWriteData(instance_.devItf(), data, size, actual);
}

DetectorResult ConnectedCamera::receiveResponse(PtpOutData* out)
{
    return ctrl_.lapiReceiveResponse(instance_.devItf(), out);
}

void ConnectedCamera::cancelTransaction()
{
    ctrl_.lapiCancelTransaction(instance_.devItf(), kCancelUnderWay);
}

DetectorResult ConnectedCamera::changePacketSize(std::uint32_t size, std::uint32_t* actual)
{
    return ctrl_.lapiChangePacketSize(instance_.devItf(), size, actual);
}

}  // namespace upnp
