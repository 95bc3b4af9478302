/*
 * Keeps one process-wide interface object and passes its operations on to the engine that the
 * object owns. The first createObject call builds both and later calls add a reference;
 * destroyObject drops one and deletes the object with the last. Apart from Reserved11, the
 * operations go through guarded, which checks that the engine is ready and turns exceptions into a
 * result code.
 */
#include "ptpip/CNorvaPtpIpForIExport.h"

#include <new>

namespace {

CNorvaPtpIpForIExport* theObject = nullptr;

}  // namespace

INorvaPtpIpForI* CNorvaPtpIpForIExport::createObject()
{
    // theObject is set after the engine has been built, so a failed attempt leaves it null and the
    // next call tries again. An engine that was built but is not initialised is kept; guarded
    // answers for it.
    if (theObject == nullptr) {
        auto* object = new (std::nothrow) CNorvaPtpIpForIExport();
        if (object == nullptr) {
            return nullptr;
        }
        try {
            object->engine_ = std::make_unique<CNorvaPtpIpForI>();
        } catch (...) {
            delete object;
            return nullptr;
        }
        theObject = object;
    }
    // The count starts at 0, so the creating call brings it to 1 and a second call returns the
    // same pointer with 2.
    theObject->references_.fetch_add(1);
    return theObject;
}

void CNorvaPtpIpForIExport::destroyObject(INorvaPtpIpForI* object)
{
    // Pointers are compared without being followed, so a release that comes when theObject is
    // already null has no effect.
    if (object == nullptr || object != theObject) {
        return;
    }
    // fetch_sub returns the count before the subtraction: 1 here means the last reference has
    // gone.
    if (theObject->references_.fetch_sub(1) == 1) {
        delete theObject;
        theObject = nullptr;
    }
}

void CNorvaPtpIpForIExport::destroyRemaining()
{
    // The reference count is not consulted, so pointers still held by callers dangle afterwards.
    // Deleting null does nothing.
    delete theObject;
    theObject = nullptr;
}

template <typename Call> std::uint32_t CNorvaPtpIpForIExport::guarded(Call call)
{
    if (!engine_ || !engine_->initialised()) {
        return ptpip_result::kNotInitialised;
    }
    try {
        return call(*engine_);
    } catch (...) {
        return ptpip_result::kNoSlotOrMemory;
    }
}

std::uint32_t CNorvaPtpIpForIExport::PtpipOpenDevice(std::uint32_t version, const char16_t* address,
    std::uint32_t port, PtpIpGuid initiatorGuid, const char16_t* friendlyName, void** hDev)
{
    return guarded([&](CNorvaPtpIpForI& engine) {
        return engine.PtpipOpenDevice(version, address, port, initiatorGuid, friendlyName, hDev);
    });
}

std::uint32_t CNorvaPtpIpForIExport::PtpipCloseDevice(void* hDev)
{
    return guarded([&](CNorvaPtpIpForI& engine) { return engine.PtpipCloseDevice(hDev); });
}

std::uint32_t CNorvaPtpIpForIExport::PtpipSendRequest(void* hDev, PtpIpOperationRequest* request)
{
    return guarded([&](CNorvaPtpIpForI& engine) { return engine.PtpipSendRequest(hDev, request); });
}

std::uint32_t CNorvaPtpIpForIExport::PtpipWriteData(
    void* hDev, const void* data, std::uint64_t* size)
{
    return guarded(
        [&](CNorvaPtpIpForI& engine) { return engine.PtpipWriteData(hDev, data, size); });
}

std::uint32_t CNorvaPtpIpForIExport::PtpipIsReadData(void* hDev, std::uint64_t* dataInSize)
{
    return guarded(
        [&](CNorvaPtpIpForI& engine) { return engine.PtpipIsReadData(hDev, dataInSize); });
}

std::uint32_t CNorvaPtpIpForIExport::PtpipReadData(void* hDev, void* buffer, std::uint64_t* size)
{
    return guarded(
        [&](CNorvaPtpIpForI& engine) { return engine.PtpipReadData(hDev, buffer, size); });
}

std::uint32_t CNorvaPtpIpForIExport::PtpipReceiveResponse(
    void* hDev, PtpIpOperationResponse* response)
{
    return guarded(
        [&](CNorvaPtpIpForI& engine) { return engine.PtpipReceiveResponse(hDev, response); });
}

std::uint32_t CNorvaPtpIpForIExport::PtpipReceiveEvent(void* hDev, PtpIpEventData* event)
{
    return guarded([&](CNorvaPtpIpForI& engine) { return engine.PtpipReceiveEvent(hDev, event); });
}

std::uint32_t CNorvaPtpIpForIExport::PtpipCancelTransaction(void* hDev, std::uint32_t transactionId)
{
    return guarded([&](CNorvaPtpIpForI& engine) {
        return engine.PtpipCancelTransaction(hDev, transactionId);
    });
}

std::uint32_t CNorvaPtpIpForIExport::PtpipCancelReceiveEvent(void* hDev)
{
    return guarded([&](CNorvaPtpIpForI& engine) { return engine.PtpipCancelReceiveEvent(hDev); });
}

std::uint32_t CNorvaPtpIpForIExport::PtpipChangePacketSize(void* hDev, std::uint32_t* packetSize)
{
    return guarded(
        [&](CNorvaPtpIpForI& engine) { return engine.PtpipChangePacketSize(hDev, packetSize); });
}

// Answers kOk without going through guarded, so the result is the same whether or not the engine
// is initialised.
std::uint32_t CNorvaPtpIpForIExport::Reserved11(void*, std::uint32_t)
{
    return ptpip_result::kOk;
}
