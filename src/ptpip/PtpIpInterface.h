#pragma once

#include "ptpip/PtpIpTypes.h"

#include <cstdint>

// The interface object of OxwPTPIP.dll as its clients see it: its only virtual functions are the
// twelve operations, in this slot order; there is no destructor in the table (the object is
// released through NorvaPtpIpForI_DestroyObject). Slot 0 has no session handle.
class INorvaPtpIpForI {
public:
    virtual std::uint32_t PtpipOpenDevice(std::uint32_t version, const char16_t* address,
        std::uint32_t port, PtpIpGuid initiatorGuid, const char16_t* friendlyName, void** hDev)
        = 0;
    virtual std::uint32_t PtpipCloseDevice(void* hDev) = 0;
    virtual std::uint32_t PtpipSendRequest(void* hDev, PtpIpOperationRequest* request) = 0;
    virtual std::uint32_t PtpipWriteData(void* hDev, const void* data, std::uint64_t* size) = 0;
    virtual std::uint32_t PtpipIsReadData(void* hDev, std::uint64_t* dataInSize) = 0;
    virtual std::uint32_t PtpipReadData(void* hDev, void* buffer, std::uint64_t* size) = 0;
    virtual std::uint32_t PtpipReceiveResponse(void* hDev, PtpIpOperationResponse* response) = 0;
    virtual std::uint32_t PtpipReceiveEvent(void* hDev, PtpIpEventData* event) = 0;
    virtual std::uint32_t PtpipCancelTransaction(void* hDev, std::uint32_t transactionId) = 0;
    virtual std::uint32_t PtpipCancelReceiveEvent(void* hDev) = 0;
    virtual std::uint32_t PtpipChangePacketSize(void* hDev, std::uint32_t* packetSize) = 0;
    virtual std::uint32_t Reserved11(void* hDev, std::uint32_t ignored) = 0;

protected:
    ~INorvaPtpIpForI() = default;
};

// The library's two exports, looked up by these names.
extern "C" {
using NorvaPtpIpForI_CreateObjectFn = INorvaPtpIpForI* (*)();
using NorvaPtpIpForI_DestroyObjectFn = void (*)(INorvaPtpIpForI* object);
}
inline constexpr const char* kCreateObjectExport = "NorvaPtpIpForI_CreateObject";
inline constexpr const char* kDestroyObjectExport = "NorvaPtpIpForI_DestroyObject";
inline constexpr const char* kPtpIpLibraryFile = "OxwPTPIP.dll";
