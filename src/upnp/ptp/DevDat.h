#pragma once

#include "platform/sync/SyncHandle.h"
#include "ptpip/PtpIpTypes.h"

#include <atomic>
#include <cstdint>

// The handle of an opened device as callers hold it: the 32-bit identity of its DevDat in the
// binding's table, 0 for none. A closed handle finds nothing, so it can never reach freed memory.
using PtpDevHandle = std::uint32_t;

// The record of one opened device, owned by cPTPIPFORI from open to close.
struct DevDat {
    // Tick of the last successful exchange; any thread may read it while another writes it.
    std::atomic<std::uint32_t> lastReplyTick{0};
    void* hDev = nullptr;
    // Serialises every use of the device's command channel.
    Sync::SyncHandle accessMutex;
    std::uint32_t sessionId = 65;
    PtpIpOperationRequest request{};
    std::uint64_t dataInSize = 0;
    PtpIpOperationResponse response{};
    std::uint64_t bytesMoved = 0;
    PtpIpEventData event{};
    // The record's identity in the table, in log lines and in the mutex name.
    PtpDevHandle id = 0;
};
