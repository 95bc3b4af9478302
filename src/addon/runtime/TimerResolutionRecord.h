#pragma once

#include "platform/TimerResolution.h"

#include <cstdint>

// The timer resolution the module raised at load, restored at unload.
struct TimerResolutionRecord {
    std::uint32_t period = 0;
    bool raised = false;
};

// Asks the timer for its capabilities through the query; when it answers, raises the resolution
// to the device's minimum period (at least 1 ms, at most the device's maximum) and marks the
// record raised when the timer took it. A failed query leaves the record as it was.
void RaiseTimerResolution(TimerResolutionRecord& record, bool (*query)(TimerCapabilities&));

// Ends the raised period, and clears the mark when the timer took the end.
void RestoreTimerResolution(TimerResolutionRecord& record);
