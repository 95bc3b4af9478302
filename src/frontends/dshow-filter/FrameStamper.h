#pragma once

#include <cstdint>
#include <functional>

// The time stamps of the filter's samples, paced to one frame length L on the graph's stream
// time t: a sample that comes before the previous end P waits until t reaches P and ends at
// P + L; a late one starts at t, and P moves on by one frame length only, so the next early
// sample waits again. A wait that oversleeps past P + L makes the sample a late one.
class FrameStamper {
public:
    struct Times {
        int64_t start = 0;
        int64_t end = 0;
    };
    using TimeSource = std::function<int64_t()>;
    using Pause = std::function<void()>;

    void SetFrameLength(int64_t length) { frameLength_ = length; }
    int64_t FrameLength() const { return frameLength_; }
    void SetPreviousEnd(int64_t end) { previousEnd_ = end; }
    int64_t PreviousEnd() const { return previousEnd_; }

    // Reads the stream time (0 without a clock), calling pause between readings while it
    // waits.
    Times Stamp(const TimeSource& streamTime, const Pause& pause);
    // The wait of an early sample alone (while 0 < t < P), taken before the sample's frame is
    // fetched: the frame is then the newest when the sample goes out, rather than one held
    // through the wait, and one that comes after the wait is taken as it comes.
    void WaitForTurn(const TimeSource& streamTime, const Pause& pause) const;

private:
    // From the reading t on; returns the last reading.
    int64_t WaitWhileEarly(int64_t t, const TimeSource& streamTime, const Pause& pause) const;

    int64_t frameLength_ = 0;
    int64_t previousEnd_ = 0;
};
