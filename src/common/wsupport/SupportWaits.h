#pragma once

#include "common/wsupport/WaitEvent.h"

#include <cstdint>
#include <span>

// Waits for one event or for a stop event, whichever comes first: 0 when either was set
// (stoppedByStop tells which), kWaitTimeout when neither was within timeoutMs.
std::uint32_t waitStopAware(
    WaitEvent& event, WaitEvent* stop, std::uint32_t timeoutMs, bool* stoppedByStop);

// A wait in slices of at most 100 ms that looks at an abort event before each slice, so that an
// abort ends even a wait without a time limit within 100 ms. An abort gives kWaitTimeout with
// aborted set; a slice that ends on an event gives its result (the index for wait-any) with
// aborted clear; the time used up gives kWaitTimeout with aborted clear (never with kInfinite).
std::uint32_t waitSliced(WaitEvent* abort, std::span<WaitEvent* const> events, bool waitAll,
    std::uint32_t timeoutMs, bool* aborted);
