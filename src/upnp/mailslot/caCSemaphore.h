#pragma once

#include "platform/sync/SyncHandle.h"
#include "upnp/support/DetectorResult.h"

#include <cstdint>
#include <string_view>

// A named semaphore of count 1 that several processes share, opened when it exists and created
// open to every process otherwise.
class caCSemaphore {
public:
    static constexpr upnp::DetectorResult kWaitTimedOut = 0x400102;

    caCSemaphore() = default;
    ~caCSemaphore() { close(); }
    caCSemaphore(const caCSemaphore&) = delete;
    caCSemaphore& operator=(const caCSemaphore&) = delete;

    upnp::DetectorResult open(std::wstring_view name);
    // 0 when taken, kWaitTimedOut after the time-out.
    upnp::DetectorResult wait(std::uint32_t timeoutMs);
    upnp::DetectorResult release();
    void close();

private:
    Sync::SyncHandle semaphore_;
};
