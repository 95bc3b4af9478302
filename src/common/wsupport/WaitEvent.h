#pragma once

#include <cstdint>
#include <span>

// An event in the Windows manner: manual reset (stays set until reset) or auto reset (a wait that
// sees it set takes it). Events are waited for alone or several at once.
class WaitEvent {
public:
    explicit WaitEvent(bool manualReset, bool initiallySet = false);
    WaitEvent(const WaitEvent&) = delete;
    WaitEvent& operator=(const WaitEvent&) = delete;

    void set();
    void reset();
    // Looks without taking an auto-reset event.
    bool isSet() const;

private:
    friend std::uint32_t waitForEvents(std::span<WaitEvent* const>, bool, std::uint32_t);
    bool manualReset_;
    bool set_;
};

inline constexpr std::uint32_t kWaitTimeout = 258;
inline constexpr std::uint32_t kWaitFailed = 0xFFFFFFFF;
inline constexpr std::uint32_t kInfinite = 0xFFFFFFFF;

// Waits until one of the events is set (waitAll false: the result is the index of the first set
// one, in list order) or all of them are (waitAll true: the result is 0), or until timeoutMs has
// passed (kWaitTimeout). Auto-reset events that end the wait are taken. An empty list, or one
// with a null entry, gives kWaitFailed without waiting.
std::uint32_t waitForEvents(
    std::span<WaitEvent* const> events, bool waitAll, std::uint32_t timeoutMs);

// One event: 0 when it was set, kWaitTimeout otherwise.
std::uint32_t waitForEvent(WaitEvent& event, std::uint32_t timeoutMs);
