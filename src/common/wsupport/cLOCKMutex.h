#pragma once

#include "common/wsupport/cLOCK.h"

#include <cstdint>
#include <span>

// A lock over one mutex, or over up to 64 taken together; it releases each as many times as it
// acquired it when it goes out of scope.
class cLOCKMutex final : public cLOCK {
public:
    static constexpr std::size_t kMaxHandles = 64;

    cLOCKMutex() = default;
    explicit cLOCKMutex(MutexHandle* handle);
    ~cLOCKMutex();

    // Returns the previous handle.
    MutexHandle* use(MutexHandle* handle);
    // Copies 1 to 64 handles; the lock then waits for all of them at once.
    bool use(std::span<MutexHandle* const> handles);

    // 0 when acquired, 258 when not within the time-out (also at once without a usable handle).
    std::uint32_t acquire(std::uint32_t timeoutMs);
    void release() override;
    int acquireCount() const { return acquired_; }
};
