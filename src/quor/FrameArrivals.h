#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class FrameArrivals;

// The side of a render thread that begins its turn when a source it shows has a new frame: the
// sources it follows and what a frame of one of them does. Sources hold it weakly, so it may go
// before them; it may also outlive the sources it names, which it only compares, never reaches.
class FrameFollower {
public:
    explicit FrameFollower(std::function<void()> onFrame);

    // From now on frames of these sources run the wake-up, frames of any other do not. The
    // caller then adds the follower to each source's arrivals.
    void Follow(std::vector<const FrameArrivals*> sources);
    // No wake-up runs any more once it returns: the owner closes it before it goes.
    void Close();
    // A frame of `from`: runs the wake-up when it follows `from`; false when it does not (or is
    // closed), so that the source drops it.
    bool Arrived(const FrameArrivals* from);

private:
    std::mutex mutex_;
    std::function<void()> onFrame_;
    std::vector<const FrameArrivals*> sources_;
    bool closed_ = false;
};

// A frame source's side: tells the render threads that follow it of each new frame.
class FrameArrivals {
public:
    // Adds the follower unless it is there already.
    void Add(const std::shared_ptr<FrameFollower>& follower);
    // Called by the source once a new frame is in place; followers that have gone or no longer
    // follow the source are dropped.
    void Announce();

private:
    std::mutex mutex_;
    std::vector<std::weak_ptr<FrameFollower>> followers_;
};
