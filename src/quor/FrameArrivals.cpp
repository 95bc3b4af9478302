#include "quor/FrameArrivals.h"

#include <algorithm>
#include <utility>

FrameFollower::FrameFollower(std::function<void()> onFrame)
    : onFrame_(std::move(onFrame))
{ }

void FrameFollower::Follow(std::vector<const FrameArrivals*> sources)
{
    std::lock_guard lock(mutex_);
    sources_ = std::move(sources);
}

void FrameFollower::Close()
{
    std::lock_guard lock(mutex_);
    closed_ = true;
    sources_.clear();
}

bool FrameFollower::Arrived(const FrameArrivals* from)
{
    // Held while the wake-up runs, so that Close waits for one that has begun.
    std::lock_guard lock(mutex_);
    if (closed_ || std::find(sources_.begin(), sources_.end(), from) == sources_.end()) {
        return false;
    }
    onFrame_();
    return true;
}

void FrameArrivals::Add(const std::shared_ptr<FrameFollower>& follower)
{
    std::lock_guard lock(mutex_);
    std::erase_if(followers_, [](const auto& weak) { return weak.expired(); });
    const bool present = std::any_of(followers_.begin(), followers_.end(),
        [&](const auto& weak) { return weak.lock() == follower; });
    if (!present) {
        followers_.push_back(follower);
    }
}

void FrameArrivals::Announce()
{
    // Held across the calls, so that a follower added while a frame is told is not dropped by a
    // test made before it followed this source.
    std::lock_guard lock(mutex_);
    std::erase_if(followers_, [this](const auto& weak) {
        const std::shared_ptr<FrameFollower> follower = weak.lock();
        return follower == nullptr || !follower->Arrived(this);
    });
}
