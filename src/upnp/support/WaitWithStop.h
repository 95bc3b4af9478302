#pragma once

#include "common/wsupport/WaitEvent.h"

#include <cstdint>
#include <span>

namespace upnp {

// Waits for the first of a stop event (none: only the handle) and one handle: 0 when either was
// set, stopped telling whether it was the stop event; kWaitTimeout on the time-out; kWaitFailed
// without a handle. lastError is 0, 258 (time-out) or 6 (no handle).
std::uint32_t waitWithStop(WaitEvent* stop, WaitEvent* handle, std::uint32_t timeoutMs,
    bool* stopped, std::uint32_t* lastError);

// The same for a set of handles. For wait-any the index of the first set handle, counted from 0;
// for wait-all 0 once every handle is set. A set stop event gives 0 with stopped set; the time-out
// kWaitTimeout with error 258; no handle or more than 64 kWaitFailed with error 87.
std::uint32_t waitMultipleWithStop(WaitEvent* stop, std::span<WaitEvent* const> handles,
    bool waitAll, std::uint32_t timeoutMs, bool* stopped, std::uint32_t* error);

}  // namespace upnp
