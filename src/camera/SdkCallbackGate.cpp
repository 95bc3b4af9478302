#include "camera/SdkCallbackGate.h"

#include <unordered_map>

namespace {

// The callbacks the current thread is in, per camera: a camera closed from inside one of its own
// callbacks does not wait for that one.
thread_local std::unordered_map<Camera*, int> tInside;

}  // namespace

SdkCallbackGate& SdkCallbackGate::Instance()
{
    static SdkCallbackGate gate;
    return gate;
}

void SdkCallbackGate::Open(Camera* camera)
{
    std::lock_guard lock(mutex_);
    open_.try_emplace(camera, 0);
}

void SdkCallbackGate::Close(Camera* camera)
{
    std::unique_lock lock(mutex_);
    const auto own = tInside.find(camera);
    const int mine = own != tInside.end() ? own->second : 0;
    left_.wait(lock, [&] {
        const auto found = open_.find(camera);
        return found == open_.end() || found->second <= mine;
    });
    open_.erase(camera);
}

SdkCallbackGate::Pass::Pass(SdkCallbackGate& gate, Camera* camera)
    : gate_(gate)
    , camera_(camera)
{
    std::lock_guard lock(gate_.mutex_);
    const auto found = gate_.open_.find(camera_);
    if (found == gate_.open_.end()) {
        return;
    }
    ++found->second;
    ++tInside[camera_];
    entered_ = true;
}

SdkCallbackGate::Pass::~Pass()
{
    if (!entered_) {
        return;
    }
    std::lock_guard lock(gate_.mutex_);
    if (--tInside[camera_] == 0) {
        tInside.erase(camera_);
    }
    // A camera closed from inside this callback is no longer listed.
    if (const auto found = gate_.open_.find(camera_);
        found != gate_.open_.end() && found->second > 0) {
        --found->second;
    }
    gate_.left_.notify_all();
}
