#include "frontends/dshow-filter/FrameStamper.h"

FrameStamper::Times FrameStamper::Stamp(const TimeSource& streamTime, const Pause& pause)
{
    Times times;
    int64_t t = streamTime();
    bool early = t > 0 && t < previousEnd_;
    if (early) {
        // A clock that goes away while the sample waits (t back at 0) ends the wait.
        while (t > 0 && t < previousEnd_) {
            pause();
            t = streamTime();
        }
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
