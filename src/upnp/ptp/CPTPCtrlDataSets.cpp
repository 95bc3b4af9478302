/*
 * Sends single PTP operations to an open camera and returns what it answered. A typical call
 * refuses a device that is not powered on, checks that the camera supports the operation, sends it
 * through runDataIn and copies the payload out with copyPayload. GetDeviceInfo and the two session
 * operations skip the support check, and GetDeviceInfo also stores its data set on the DevItf. A
 * caller can pass its own cPTPBUF to keep the raw reply; otherwise a local buffer serves for the
 * call.
 */
#include "upnp/ptp/CPTPCtrl.h"
#include "upnp/ptp/PtpDeviceInfoWalker.h"
#include "upnp/ptp/PtpEscapeData.h"
#include "upnp/ptp/PtpTrace.h"

#include <cstring>
#include <memory>

namespace {

constexpr std::uint64_t kDeviceInfoDefaultSize = 10240;
constexpr std::uint64_t kSessionDefaultSize = 10240;
constexpr std::uint64_t kStorageIdsDefaultSize = 108;
constexpr std::uint64_t kObjectInfoDefaultSize = 1148;
// Room for the longest PTP string: 1 count byte and 255 code units of 2 bytes make 511.
constexpr std::uint64_t kPropStringDefaultSize = 511;
constexpr std::uint16_t kModelNameProperty = 0xD032;

}  // namespace

// Sends an operation that has no data-out payload. When dataIn is null, defaultSize bytes are
// allocated in own, so own may be null only if dataIn is not. A failed exchange is reported from
// the transport result left in the buffer, and a completed one is judged by checkPtpResponse.
std::uint32_t CPTPCtrl::runDataIn(DevItf* itf, std::uint16_t code, cPTPBUF* dataIn,
    std::uint64_t defaultSize, const std::uint32_t* parameters, cPTPBUF** used, cPTPBUF* own)
{
    cPTPBUF* buffer = dataIn;
    if (buffer == nullptr) {
        if (own->allocate(defaultSize) == nullptr) {
            return upnp::kResultOutOfMemory;
        }
        buffer = own;
    }
    *used = buffer;
    if (!cmd_common(itf, code, nullptr, buffer, parameters)) {
        return upnp::transportResult(buffer->transportResult);
    }
    return checkPtpResponse(buffer);
}

// The received length is reported before the size test, so a caller with too small a buffer learns
// what it needs: 300 bytes received for a size of 256 give a length of 300 and
// kResultBufferTooSmall, with nothing copied. A null destination counts as too small even for an
// empty payload.
std::uint32_t CPTPCtrl::copyPayload(const char* method, const cPTPBUF& dataIn, void* destination,
    std::uint64_t size, std::uint64_t* length)
{
    const std::uint64_t received = dataIn.received;
    if (length != nullptr) {
        *length = received;
    }
    if (destination == nullptr || size < received) {
        ctrlTrace("%s |[WARNING]buffer too small size=%llu received=%llu", method,
            static_cast<unsigned long long>(destination == nullptr ? 0 : size),
            static_cast<unsigned long long>(received));
        return upnp::kResultBufferTooSmall;
    }
    if (received != 0) {
        std::memcpy(destination, dataIn.payload(), static_cast<std::size_t>(received));
    }
    return upnp::kResultOk;
}

std::uint32_t CPTPCtrl::ptpGetDeviceInfo(
    DevItf* itf, void* destination, std::uint64_t size, std::uint64_t* length, cPTPBUF* dataIn)
{
    if (length != nullptr) {
        *length = 0;
    }
    if (!isPowerON(itf)) {
        return upnp::kResultFailed;
    }
    // A buffer passed in without room gets the default size here, because runDataIn uses a
    // supplied buffer as it stands.
    if (dataIn != nullptr && dataIn->capacity() == 0
        && dataIn->allocate(kDeviceInfoDefaultSize) == nullptr) {
        return upnp::kResultOutOfMemory;
    }
    cPTPBUF own(cPTPBUF::kDataInHeaderRoom);
    cPTPBUF* used = nullptr;
    const std::uint32_t result
        = runDataIn(itf, 0x1001, dataIn, kDeviceInfoDefaultSize, nullptr, &used, &own);
    if (result != upnp::kResultOk) {
        return result;
    }
    // Stored before copyPayload runs, so the device keeps its DeviceInfo even when the destination
    // is null or too small. Each success makes a new vector, and a thread still holding the
    // previous one goes on reading it undisturbed.
    itf->setDeviceInfo(std::make_shared<const std::vector<std::uint8_t>>(
        used->payload(), used->payload() + used->received));
    return copyPayload("ptpGetDeviceInfo", *used, destination, size, length);
}

std::uint32_t CPTPCtrl::ptpOpenSession(DevItf* itf, std::uint32_t sessionId, cPTPBUF* dataIn)
{
    if (!isPowerON(itf)) {
        return upnp::kResultFailed;
    }
    cPTPBUF own(cPTPBUF::kDataInHeaderRoom);
    cPTPBUF* used = nullptr;
    const std::uint32_t parameters[] = {sessionId};
    return runDataIn(itf, 0x1002, dataIn, kSessionDefaultSize, parameters, &used, &own);
}

std::uint32_t CPTPCtrl::ptpCloseSession(DevItf* itf, cPTPBUF* dataIn)
{
    if (!isPowerON(itf)) {
        return upnp::kResultFailed;
    }
    cPTPBUF own(cPTPBUF::kDataInHeaderRoom);
    cPTPBUF* used = nullptr;
    return runDataIn(itf, 0x1003, dataIn, kSessionDefaultSize, nullptr, &used, &own);
}

// Callers check the power state and clear the length first, so any failure before copyPayload
// leaves the length at 0.
std::uint32_t CPTPCtrl::fetchDataSet(const char* method, DevItf* itf, std::uint16_t code,
    const std::uint32_t* parameters, std::uint64_t defaultSize, void* destination,
    std::uint64_t size, std::uint64_t* length, cPTPBUF* dataIn)
{
    if (!isSupportedOperation(code, itf)) {
        return kResultOperationNotSupported;
    }
    cPTPBUF own(cPTPBUF::kDataInHeaderRoom);
    cPTPBUF* used = nullptr;
    const std::uint32_t result = runDataIn(itf, code, dataIn, defaultSize, parameters, &used, &own);
    if (result != upnp::kResultOk) {
        return result;
    }
    return copyPayload(method, *used, destination, size, length);
}

// A null destination still runs the operation and ends in kResultBufferTooSmall with the length
// set, which lets a caller ask for the size first. ptpGetObjectInfo refuses a null destination
// instead.
std::uint32_t CPTPCtrl::ptpGetStorageIDs(
    DevItf* itf, void* destination, std::uint64_t size, std::uint64_t* length, cPTPBUF* dataIn)
{
    if (length != nullptr) {
        *length = 0;
    }
    if (!isPowerON(itf)) {
        return upnp::kResultFailed;
    }
    return fetchDataSet("ptpGetStorageIDs", itf, 0x1004, nullptr, kStorageIdsDefaultSize,
        destination, size, length, dataIn);
}

std::uint32_t CPTPCtrl::ptpGetObjectInfo(DevItf* itf, std::uint32_t objectHandle, void* destination,
    std::uint64_t size, std::uint64_t* length, cPTPBUF* dataIn)
{
    if (length != nullptr) {
        *length = 0;
    }
    if (!isPowerON(itf)) {
        return upnp::kResultFailed;
    }
    if (destination == nullptr) {
        return upnp::kResultInvalidArg;
    }
    const std::uint32_t parameters[] = {objectHandle};
    return fetchDataSet("ptpGetObjectInfo", itf, 0x1008, parameters, kObjectInfoDefaultSize,
        destination, size, length, dataIn);
}

std::uint32_t CPTPCtrl::ptpSendObjectInfo(DevItf* itf, std::uint32_t storageId,
    std::uint32_t parentHandle, const void* objectInfo, std::uint64_t length,
    std::uint32_t* replies, cPTPBUF* dataIn)
{
    if (!isPowerON(itf)) {
        return upnp::kResultFailed;
    }
    if (objectInfo == nullptr || length == 0 || replies == nullptr) {
        return upnp::kResultInvalidArg;
    }
    if (!isSupportedOperation(0x100C, itf)) {
        return kResultOperationNotSupported;
    }
    cPTPBUF dataOut(cPTPBUF::kDataOutHeaderRoom);
    std::uint8_t* payload = dataOut.allocate(length);
    if (payload == nullptr) {
        return upnp::kResultOutOfMemory;
    }
    std::memcpy(payload, objectInfo, static_cast<std::size_t>(length));
    cPTPBUF own(cPTPBUF::kDataInHeaderRoom);
    cPTPBUF* in = dataIn;
    if (in == nullptr) {
        // The reply parameters are read from the block's header, so a block is needed even with no
        // payload bytes to receive.
        if (own.allocate(0) == nullptr) {
            return upnp::kResultOutOfMemory;
        }
        in = &own;
    }
    const std::uint32_t parameters[] = {storageId, parentHandle};
    if (!cmd_common(itf, 0x100C, &dataOut, in, parameters)) {
        return upnp::transportResult(in->transportResult);
    }
    const std::uint32_t result = checkPtpResponse(in);
    if (result == upnp::kResultOk) {
        // The response parameters are 32-bit values starting at offset 10 of the block, so the
        // replies come from offsets 10, 14 and 18: storage id, parent handle and object handle. On
        // failure replies is left untouched.
        for (int i = 0; i < 3; ++i) {
            replies[i] = readLe32(in->block() + 10 + 4 * i);
        }
    }
    return result;
}

// The value stays in dataIn, so that buffer is mandatory and runDataIn can be given a null own.
// The length is set after the command whatever its result, and defaultSize matters only for a
// buffer that has no block yet.
std::uint32_t CPTPCtrl::ptpGetDevicePropValue(DevItf* itf, std::uint16_t propertyCode,
    cPTPBUF* dataIn, std::uint64_t defaultSize, std::uint64_t* length)
{
    if (!isPowerON(itf)) {
        return upnp::kResultFailed;
    }
    if (dataIn == nullptr || length == nullptr) {
        return upnp::kResultInvalidArg;
    }
    *length = 0;
    if (!isSupportedOperation(0x1015, itf)) {
        return kResultOperationNotSupported;
    }
    if (!isSupportedDevProp(propertyCode, itf)) {
        return kResultPropertyNotSupported;
    }
    if (dataIn->block() == nullptr && dataIn->allocate(defaultSize) == nullptr) {
        return upnp::kResultOutOfMemory;
    }
    cPTPBUF* used = nullptr;
    const std::uint32_t parameters[] = {propertyCode};
    const std::uint32_t result
        = runDataIn(itf, 0x1015, dataIn, defaultSize, parameters, &used, nullptr);
    *length = dataIn->received;
    return result;
}

// Delivers the property's string as null-terminated UTF-16. A count byte of 4 with 9 bytes
// received gives arrived = (9 - 1) / 2 = 4 and an outSize of 8, terminator included; a count byte
// of 10 would be cut to the same 4. If reading the property fails, outSize holds the received byte
// count instead.
std::uint32_t CPTPCtrl::ptpGetDevicePropString(DevItf* itf, std::uint16_t propertyCode,
    char16_t* destination, std::uint64_t sizeInBytes, std::uint64_t* outSize, cPTPBUF* dataIn)
{
    if (!isPowerON(itf)) {
        return upnp::kResultFailed;
    }
    if (destination == nullptr || outSize == nullptr) {
        return upnp::kResultInvalidArg;
    }
    *outSize = 0;
    cPTPBUF own(cPTPBUF::kDataInHeaderRoom);
    cPTPBUF* buffer = dataIn != nullptr ? dataIn : &own;
    std::uint64_t received = 0;
    const std::uint32_t result
        = ptpGetDevicePropValue(itf, propertyCode, buffer, kPropStringDefaultSize, &received);
    if (result != upnp::kResultOk) {
        *outSize = received;
        return result;
    }
    // The count byte may claim more code units than arrived: only those received are taken.
    std::uint32_t count = received == 0 ? 0 : buffer->payload()[0];
    const std::uint64_t arrived = received == 0 ? 0 : (received - 1) / 2;
    if (count > arrived) {
        count = static_cast<std::uint32_t>(arrived);
    }
    // An empty string still needs 2 bytes for its terminator.
    const std::uint64_t needed = count == 0 ? 2 : 2ull * count;
    *outSize = needed;
    if (sizeInBytes < needed) {
        return upnp::kResultBufferTooSmall;
    }
    const std::uint8_t* units = buffer->payload() + 1;
    for (std::uint32_t i = 0; i < count; ++i) {
        destination[i] = readLe16(units + 2 * i);
    }
    // PTP counts the terminating null in the string's length, so a complete string loses nothing
    // here, while one cut short gives up its last received unit to the terminator.
    destination[count == 0 ? 0 : count - 1] = 0;
    return upnp::kResultOk;
}

std::uint32_t CPTPCtrl::ptpGetModelNameProp(DevItf* itf, char16_t* destination,
    std::uint64_t sizeInBytes, std::uint64_t* outSize, cPTPBUF* dataIn)
{
    return ptpGetDevicePropString(
        itf, kModelNameProperty, destination, sizeInBytes, outSize, dataIn);
}

// The ping has no data phase, so a default size of 0 is enough: the buffer only has to carry the
// response.
std::uint32_t CPTPCtrl::ptpPingRequest(DevItf* itf, cPTPBUF* dataIn)
{
    if (!isPowerON(itf)) {
        return upnp::kResultFailed;
    }
    if (!isSupportedOperation(0x902F, itf)) {
        return kResultOperationNotSupported;
    }
    cPTPBUF own(cPTPBUF::kDataInHeaderRoom);
    cPTPBUF* used = nullptr;
    return runDataIn(itf, 0x902F, dataIn, 0, nullptr, &used, &own);
}
