#pragma once

#include "ptpip/CNorvaPtpIpForI.h"
#include "ptpip/PtpIpInterface.h"

#include <atomic>
#include <cstdint>
#include <memory>

// The library's single interface object: the twelve operations over the engine, and a reference
// count. No exception leaves an operation: one that escapes the engine (no memory) is answered
// with 0x8007000E.
class CNorvaPtpIpForIExport final : public INorvaPtpIpForI {
public:
    // The exports' work: the process-wide object, made on the first reference and destroyed with
    // the last.
    static INorvaPtpIpForI* createObject();
    static void destroyObject(INorvaPtpIpForI* object);
    // Unloading with the object alive destroys it as the last release would.
    static void destroyRemaining();

    std::uint32_t PtpipOpenDevice(std::uint32_t version, const char16_t* address,
        std::uint32_t port, PtpIpGuid initiatorGuid, const char16_t* friendlyName,
        void** hDev) override;
    std::uint32_t PtpipCloseDevice(void* hDev) override;
    std::uint32_t PtpipSendRequest(void* hDev, PtpIpOperationRequest* request) override;
    std::uint32_t PtpipWriteData(void* hDev, const void* data, std::uint64_t* size) override;
    std::uint32_t PtpipIsReadData(void* hDev, std::uint64_t* dataInSize) override;
    std::uint32_t PtpipReadData(void* hDev, void* buffer, std::uint64_t* size) override;
    std::uint32_t PtpipReceiveResponse(void* hDev, PtpIpOperationResponse* response) override;
    std::uint32_t PtpipReceiveEvent(void* hDev, PtpIpEventData* event) override;
    std::uint32_t PtpipCancelTransaction(void* hDev, std::uint32_t transactionId) override;
    std::uint32_t PtpipCancelReceiveEvent(void* hDev) override;
    std::uint32_t PtpipChangePacketSize(void* hDev, std::uint32_t* packetSize) override;
    std::uint32_t Reserved11(void* hDev, std::uint32_t ignored) override;

private:
    CNorvaPtpIpForIExport() = default;
    ~CNorvaPtpIpForIExport() = default;

    template <typename Call> std::uint32_t guarded(Call call);

    std::unique_ptr<CNorvaPtpIpForI> engine_;
    std::atomic<std::int32_t> references_{0};
};
