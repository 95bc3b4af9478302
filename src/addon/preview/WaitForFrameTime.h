#pragma once

#include <chrono>

// Sleeps the wait in halving steps of at least 1 ms, so that a coarse timer overshoots by at
// most one short step.
void WaitForFrameTime(std::chrono::milliseconds wait);

// What is left of a delivery period after `spent`, in whole milliseconds, at least 1 ms.
std::chrono::milliseconds RemainingWait(
    std::chrono::milliseconds period, std::chrono::steady_clock::duration spent);
