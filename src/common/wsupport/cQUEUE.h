#pragma once

#include "common/wsupport/WaitEvent.h"
#include "common/wsupport/cLOCK.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// A bounded circular queue of pointers with a Used event (set while it holds items) and a NonFull
// event (set while it has room), so that others can wait for either without its mutex.
class cQUEUE {
public:
    // Results: Win32 error numbers.
    static constexpr std::uint32_t kOk = 0;
    static constexpr std::uint32_t kNoSlots = 13;
    static constexpr std::uint32_t kFullOrNoSlots = 14;
    static constexpr std::uint32_t kLockTimeout = 167;
    static constexpr std::uint32_t kEmpty = 1168;

    explicit cQUEUE(std::size_t capacity = 0);
    ~cQUEUE();
    cQUEUE(const cQUEUE&) = delete;
    cQUEUE& operator=(const cQUEUE&) = delete;

    void setSize(std::size_t capacity);
    std::uint32_t dataIn(void* item, std::uint32_t lockTimeoutMs);
    std::uint32_t dataOut(void** item, std::uint32_t lockTimeoutMs);
    std::uint32_t look(std::size_t index, void** item, std::uint32_t lockTimeoutMs);
    std::uint32_t remove(std::size_t index, std::uint32_t lockTimeoutMs);
    std::size_t count() const;
    // Stop-aware waits for an item or for room: 0 when it came or the stop was set (stopped tells
    // which), 258 on the time-out.
    std::uint32_t waitData(WaitEvent* stop, std::uint32_t timeoutMs, bool* stopped);
    std::uint32_t waitRoom(WaitEvent* stop, std::uint32_t timeoutMs, bool* stopped);
    void freeSlots();

    MutexHandle& mutex() { return mutex_; }

private:
    std::size_t countLocked() const;

    mutable MutexHandle mutex_;
    WaitEvent used_{true};
    WaitEvent nonFull_{true};
    std::vector<void*> slots_;
    std::size_t read_ = 0;
    std::size_t write_ = 0;
};
