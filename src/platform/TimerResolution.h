#pragma once

#include <cstdint>

// The multimedia timer resolution. The Linux scheduler needs no raise, so these change nothing;
// they keep count of their calls so that the callers' raise/restore pairing can be checked.
struct TimerCapabilities {
    std::uint32_t periodMin = 0;
    std::uint32_t periodMax = 0;
};

bool GetTimerCapabilities(TimerCapabilities& capabilities);
bool BeginTimerPeriod(std::uint32_t periodMs);
// Fails for a period that has no matching begin.
bool EndTimerPeriod(std::uint32_t periodMs);

struct TimerPeriodCalls {
    int begins = 0;
    int ends = 0;
    std::uint32_t lastPeriodMs = 0;
};

TimerPeriodCalls GetTimerPeriodCalls();
