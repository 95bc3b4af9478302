#include "frontends/dshow-filter/FrameStamper.h"

FrameStamper::Times FrameStamper::Stamp(const TimeSource& streamTime, const Pause& pause)
{
    Times times;
    int64_t t = streamTime();
    bool early = t > 0 && t < previousEnd_;
    if (early) {
        t = WaitWhileEarly(t, streamTime, pause);
        // A pause that overslept past the end this sample would get (a loaded machine) leaves
        // the graph late: the sample is stamped as a late one, so that it never ends before it
        // starts.
        early = t < previousEnd_ + frameLength_;
    }
    if (early) {
        times.start = t;
        times.end = previousEnd_ + frameLength_;
        previousEnd_ = times.end;
    } else {
        times.start = t;
        times.end = t + frameLength_;
        if (t > previousEnd_ - frameLength_) {
            previousEnd_ += frameLength_;
        } else {
            times.end = t + frameLength_ / 2;
            previousEnd_ = times.end;
        }
    }
    if (previousEnd_ < 0) {
        previousEnd_ = 0;
    }
    return times;
}

void FrameStamper::WaitForTurn(const TimeSource& streamTime, const Pause& pause) const
{
    WaitWhileEarly(streamTime(), streamTime, pause);
}

int64_t FrameStamper::WaitWhileEarly(
    int64_t t, const TimeSource& streamTime, const Pause& pause) const
{
    // A clock that goes away while the sample waits (t back at 0) ends the wait.
    while (t > 0 && t < previousEnd_) {
        pause();
        t = streamTime();
    }
    return t;
}
