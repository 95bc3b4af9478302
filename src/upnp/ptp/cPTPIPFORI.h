#pragma once

#include "platform/com/DynamicModule.h"
#include "platform/sync/SyncHandle.h"
#include "ptpip/PtpIpInterface.h"
#include "upnp/ptp/DevDat.h"
#include "upnp/ptp/PtpEscapeData.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

// The detector's way to the PTP/IP library: loads it, keeps one DevDat per opened camera and
// wraps each interface operation in a method that checks its arguments, serialises the device's
// command channel, logs failures and notes when the camera last answered. Results are HRESULTs.
class cPTPIPFORI {
public:
    // A bare file name is looked for in folder only (empty: the running program's own folder),
    // never along a search path.
    explicit cPTPIPFORI(const std::string& fileName = {}, std::string folder = {});
    virtual ~cPTPIPFORI();
    cPTPIPFORI(const cPTPIPFORI&) = delete;
    cPTPIPFORI& operator=(const cPTPIPFORI&) = delete;

    bool loadDLL(const std::string& fileName);
    bool unloadDLL();
    // 0, or E_FAIL when the library lacks the export.
    std::uint32_t getInterface(void** function, const char* exportName);
    // The absolute path a file name is loaded from; empty when there is none.
    std::string libraryPath(const std::string& fileName) const;
    bool loaded() const { return module_ != nullptr; }
    bool ready() const;

    std::uint32_t lapiOpenDevice(std::uint32_t protocolVersion, const char16_t* address,
        std::uint16_t port, PtpIpGuid initiatorGuid, const char16_t* friendlyName,
        PtpDevHandle* device);
    std::uint32_t lapiCloseDevice(PtpDevHandle device);
    std::uint32_t lapiSendRequest(PtpDevHandle device, PtpInData* in, std::uint64_t dataOutSize);
    std::uint32_t lapiWriteData(
        PtpDevHandle device, const void* data, std::uint64_t size, std::uint64_t* actual);
    std::uint32_t lapiIsReadData(PtpDevHandle device, std::uint64_t* dataInSize);
    std::uint32_t lapiReadData(
        PtpDevHandle device, void* buffer, std::uint64_t size, std::uint64_t* actual);
    std::uint32_t lapiReceiveResponse(PtpDevHandle device, PtpOutData* out);
    std::uint32_t lapiReceiveEvent(PtpDevHandle device, PtpIpEventData* event);
    std::uint32_t lapiCancelTransaction(PtpDevHandle device, std::uint32_t transactionId);
    std::uint32_t lapiCancelReceiveEvent(PtpDevHandle device);
    std::uint32_t lapiChangePacketSize(
        PtpDevHandle device, std::uint32_t size, std::uint32_t* newSize);

    // One whole transaction: request, the data phase the request names, response. Sizes count
    // the 38-byte request header and the 30-byte reply header.
    std::uint32_t hapiEscape(PtpDevHandle device, PtpInData* in, std::uint64_t requestSize,
        PtpOutData* out, std::uint64_t replyCapacity, std::uint64_t* actual);

    std::uint32_t getLastReplyTick(PtpDevHandle device);
    // The running total of bytes written and read on the device.
    std::uint64_t bytesMoved(PtpDevHandle device);

private:
    using DevRef = std::shared_ptr<DevDat>;

    DevRef createDevDat(const char16_t* address, std::uint16_t port);
    void freeDevDat(const DevRef& dev);
    // 0 when the access mutex was taken; 258 without a record or a mutex; else the wait result.
    static std::uint32_t lockDevDat(const DevRef& dev, bool lock, std::uint32_t timeoutMs);
    static void setLastReplyTick(DevDat& dev);
    DevRef find(PtpDevHandle device);
    // The interface for a device operation: no interface gives 0x80070485, no record
    // E_INVALIDARG.
    std::uint32_t resolve(const char* method, PtpDevHandle device, DevRef* dev);
    std::uint32_t lockedFor(const char* method, const DevRef& dev);
    void logFailure(const char* method, const char* operation, std::uint32_t result,
        PtpDevHandle device, bool cancelIsWarning);
    // Reads and drops a data-in phase the request did not ask for.
    std::uint32_t dropDataIn(PtpDevHandle device, std::uint64_t size);
    // A step of hapiEscape after the request failed: the transaction is cancelled (unless a lock
    // was not had), the access mutex given back, and the result returned.
    std::uint32_t failedAfterRequest(
        const DevRef& dev, const char* step, std::uint32_t result, std::uint16_t code);

    std::string folder_;
    std::unique_ptr<DynamicModule> module_;
    NorvaPtpIpForI_CreateObjectFn create_ = nullptr;
    NorvaPtpIpForI_DestroyObjectFn destroy_ = nullptr;
    INorvaPtpIpForI* interface_ = nullptr;
    Sync::SyncHandle ready_;
    std::mutex devicesMutex_;
    std::map<PtpDevHandle, DevRef> devices_;
};
