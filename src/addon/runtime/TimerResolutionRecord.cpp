/*
 * Raises the timer resolution and later ends it with the same period, which the record carries
 * between the two calls.
 */
#include "addon/runtime/TimerResolutionRecord.h"

#include <algorithm>

void RaiseTimerResolution(TimerResolutionRecord& record, bool (*query)(TimerCapabilities&))
{
    TimerCapabilities capabilities;
    if (!query(capabilities)) {
        return;
    }
    record.period = std::max<std::uint32_t>(capabilities.periodMin, 1);
    if (capabilities.periodMax < record.period) {
        record.period = capabilities.periodMax;
    }
    if (BeginTimerPeriod(record.period)) {
        record.raised = true;
    }
}

void RestoreTimerResolution(TimerResolutionRecord& record)
{
    // The mark stays set when the end fails, so another call tries again; after a success it does
    // nothing.
    if (record.raised && EndTimerPeriod(record.period)) {
        record.raised = false;
    }
}
