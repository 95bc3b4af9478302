/*
 * Sleeps a wait in shrinking steps, and works out what is left of a period.
 */
#include "addon/preview/WaitForFrameTime.h"

#include <thread>

void WaitForFrameTime(std::chrono::milliseconds wait)
{
    using std::chrono::milliseconds;
    while (wait > milliseconds(0)) {
        // A wait of 10 ms sleeps 5, 2, 1, 1 and 1; without the floor, 1 / 2 gives 0 and the loop
        // would not end.
        const milliseconds step = std::max(milliseconds(1), wait / 2);
        std::this_thread::sleep_for(step);
        wait -= step;
    }
}

std::chrono::milliseconds RemainingWait(
    std::chrono::milliseconds period, std::chrono::steady_clock::duration spent)
{
    const auto whole = std::chrono::duration_cast<std::chrono::milliseconds>(spent);
    return std::max(std::chrono::milliseconds(1), period - whole);
}
