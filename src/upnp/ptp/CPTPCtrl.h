#pragma once

#include "upnp/ptp/DevItf.h"
#include "upnp/ptp/Ope2PhaseDat.h"
#include "upnp/ptp/cPTPBUF.h"
#include "upnp/support/DetectorResult.h"

#include <cstddef>
#include <cstdint>

// A list of 16-bit codes or the code units of a string inside a DeviceInfo: the count and the
// first element's bytes (little-endian, unaligned); no start when the count is 0.
struct PtpDataSpan {
    std::uint32_t count = 0;
    const std::uint8_t* first = nullptr;
};

// The detector's view of a PTP camera connection. The support checks, the DeviceInfo accessors
// and the data-set operations work on any implementation through isPowerON and cmd_common, and
// answer detector result codes.
class CPTPCtrl {
public:
    virtual ~CPTPCtrl() = default;
    virtual void shiftState4PowerON(DevItf* itf) = 0;
    virtual void shiftState4Shutdonw(DevItf* itf) = 0;
    virtual bool isPowerON(DevItf* itf) = 0;
    // One operation by code, as the operation table describes it. True when the transport
    // completed the transaction; the camera's response is in the data-in buffer's header.
    virtual bool cmd_common(DevItf* itf, std::uint16_t code, cPTPBUF* dataOut, cPTPBUF* dataIn,
        const std::uint32_t* parameters)
        = 0;

    static const Ope2PhaseDat& get_ope2phaseDat(std::uint16_t code, Ope2PhaseDat* scratch)
    {
        return ope2phaseDatOf(code, scratch);
    }

    // True without a DeviceInfo (null), or when the DeviceInfo lists the code.
    static bool isSupportedOperation(
        std::uint16_t code, const std::uint8_t* deviceInfo, std::size_t length);
    static bool isSupportedDevProp(
        std::uint16_t code, const std::uint8_t* deviceInfo, std::size_t length);
    // Against the device's DeviceInfo copy; no device counts as not supported.
    static bool isSupportedOperation(std::uint16_t code, DevItf* itf);
    static bool isSupportedDevProp(std::uint16_t code, DevItf* itf);

    // The fields of a DeviceInfo, walked in ISO 15740 order; false (and an empty span) when the
    // field is missing or runs past the length.
    static bool getOperationsSupported(
        const std::uint8_t* deviceInfo, std::size_t length, PtpDataSpan* codes);
    static bool getDevicePropsSupported(
        const std::uint8_t* deviceInfo, std::size_t length, PtpDataSpan* codes);
    static bool getModel(const std::uint8_t* deviceInfo, std::size_t length, PtpDataSpan* units);
    static bool getDeviceVersion(
        const std::uint8_t* deviceInfo, std::size_t length, PtpDataSpan* units);

    // 0 for response OK, 0x100000 + the response code otherwise; 0x200021 without a buffer.
    static std::uint32_t checkPtpResponse(const cPTPBUF* dataIn);

    std::uint32_t ptpGetDeviceInfo(
        DevItf* itf, void* destination, std::uint64_t size, std::uint64_t* length, cPTPBUF* dataIn);
    std::uint32_t ptpOpenSession(DevItf* itf, std::uint32_t sessionId, cPTPBUF* dataIn);
    std::uint32_t ptpCloseSession(DevItf* itf, cPTPBUF* dataIn);
    std::uint32_t ptpGetStorageIDs(
        DevItf* itf, void* destination, std::uint64_t size, std::uint64_t* length, cPTPBUF* dataIn);
    std::uint32_t ptpGetObjectInfo(DevItf* itf, std::uint32_t objectHandle, void* destination,
        std::uint64_t size, std::uint64_t* length, cPTPBUF* dataIn);
    std::uint32_t ptpSendObjectInfo(DevItf* itf, std::uint32_t storageId,
        std::uint32_t parentHandle, const void* objectInfo, std::uint64_t length,
        std::uint32_t* replies, cPTPBUF* dataIn);
    std::uint32_t ptpGetDevicePropValue(DevItf* itf, std::uint16_t propertyCode, cPTPBUF* dataIn,
        std::uint64_t defaultSize, std::uint64_t* length);
    std::uint32_t ptpGetDevicePropString(DevItf* itf, std::uint16_t propertyCode,
        char16_t* destination, std::uint64_t sizeInBytes, std::uint64_t* outSize, cPTPBUF* dataIn);
    std::uint32_t ptpGetModelNameProp(DevItf* itf, char16_t* destination, std::uint64_t sizeInBytes,
        std::uint64_t* outSize, cPTPBUF* dataIn);
    std::uint32_t ptpPingRequest(DevItf* itf, cPTPBUF* dataIn);

private:
    // Runs one operation with a data-in buffer of the caller's or one of the default size, and
    // maps the outcome: 0x300000 + the transport result's low bits, or the response check.
    std::uint32_t runDataIn(DevItf* itf, std::uint16_t code, cPTPBUF* dataIn,
        std::uint64_t defaultSize, const std::uint32_t* parameters, cPTPBUF** used, cPTPBUF* own);
    // A data set the DeviceInfo must list the operation of, copied to the destination.
    std::uint32_t fetchDataSet(const char* method, DevItf* itf, std::uint16_t code,
        const std::uint32_t* parameters, std::uint64_t defaultSize, void* destination,
        std::uint64_t size, std::uint64_t* length, cPTPBUF* dataIn);
    std::uint32_t copyPayload(const char* method, const cPTPBUF& dataIn, void* destination,
        std::uint64_t size, std::uint64_t* length);
};

// What the data-set operations answer besides the shared results.
inline constexpr upnp::DetectorResult kResultOperationNotSupported = upnp::ptpResult(0x2005);
inline constexpr upnp::DetectorResult kResultPropertyNotSupported = upnp::ptpResult(0x200A);
