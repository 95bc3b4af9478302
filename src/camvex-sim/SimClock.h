#pragma once

// The simulator's time: the steady clock, or a manual one that only the control command
// "advance" moves, so that tests can step through frames without waiting.

#include <chrono>
#include <cstdint>

namespace camvexsim {

class SimClock {
public:
    explicit SimClock(bool manual)
        : manual_(manual)
        , start_(std::chrono::steady_clock::now())
    { }

    bool Manual() const { return manual_; }

    int64_t NowNs() const
    {
        if (manual_)
            return manualNs_;
        return std::chrono::duration_cast<std::chrono::nanoseconds>(
            std::chrono::steady_clock::now() - start_)
            .count();
    }

    void Advance(int64_t milliseconds) { manualNs_ += milliseconds * 1000000; }

    // A time of this clock on the steady clock (CLOCK_MONOTONIC), which other processes share:
    // the simulator's start plus the time.
    int64_t SteadyNs(int64_t ns) const
    {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(start_.time_since_epoch())
                   .count()
            + ns;
    }

private:
    bool manual_;
    std::chrono::steady_clock::time_point start_;
    int64_t manualNs_ = 0;
};

}  // namespace camvexsim
