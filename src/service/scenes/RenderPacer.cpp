#include "service/scenes/RenderPacer.h"

#include <algorithm>
#include <utility>

namespace {

constexpr std::chrono::milliseconds kLeastPause{1};
// A source that delivered within this many periods still paces the scene.
constexpr int kDeliveringPeriods = 2;

}  // namespace

RenderPacer::Plan RenderPacer::PlanTurn(Clock::time_point start, Clock::time_point now,
    std::chrono::milliseconds period, const Deliveries& deliveries)
{
    Plan plan;
    plan.notBefore = std::max(start + period, now + kLeastPause);
    // A source much slower or faster than the scene (or two sources whose frames interleave)
    // leaves the scene on its own tick, at its own rate.
    const bool delivering = deliveries.last
        && plan.notBefore - *deliveries.last < kDeliveringPeriods * period
        && deliveries.interval >= period * 3 / 4 && deliveries.interval <= period * 3 / 2;
    plan.latest = delivering ? plan.notBefore + period / 2 : plan.notBefore;
    return plan;
}

RenderPacer::RenderPacer(Now now)
    : now_(std::move(now))
{ }

void RenderPacer::Start()
{
    std::lock_guard lock(mutex_);
    running_ = true;
    framePending_ = false;
    deliveries_ = {};
}

void RenderPacer::Stop()
{
    {
        std::lock_guard lock(mutex_);
        running_ = false;
    }
    wake_.notify_all();
}

void RenderPacer::SourceFrame()
{
    {
        std::lock_guard lock(mutex_);
        framePending_ = true;
        const Clock::time_point now = now_();
        if (deliveries_.last) {
            const Clock::duration since = now - *deliveries_.last;
            deliveries_.interval = deliveries_.interval == Clock::duration::zero()
                ? since
                : (deliveries_.interval * 3 + since) / 4;
        }
        deliveries_.last = now;
    }
    wake_.notify_all();
}

RenderPacer::Turn RenderPacer::WaitForTurn(
    Clock::time_point start, std::chrono::milliseconds period)
{
    std::unique_lock lock(mutex_);
    Plan plan = PlanTurn(start, now_(), period, deliveries_);
    if (!WaitLocked(lock, plan.notBefore, [] { return false; })) {
        return Turn::Stopped;
    }
    // A frame that waited for the frame's time for more than a quarter period is passed over:
    // the turn begins with the next one, so that the scene shows frames as they come again
    // instead of each one late by the same phase.
    const bool delivering = plan.latest > plan.notBefore;
    if (delivering && framePending_ && now_() - *deliveries_.last > period / 4) {
        framePending_ = false;
        plan.latest = now_() + period;
    }
    if (!WaitLocked(lock, plan.latest, [this] { return framePending_; })) {
        return Turn::Stopped;
    }
    return std::exchange(framePending_, false) ? Turn::Frame : Turn::Tick;
}

bool RenderPacer::WaitLocked(std::unique_lock<std::mutex>& lock, Clock::time_point deadline,
    const std::function<bool()>& done)
{
    // The deadline is on the pacer's clock; the waits are real, and end early for a stop or a
    // frame.
    for (Clock::time_point now = now_(); running_ && !done() && now < deadline; now = now_()) {
        wake_.wait_for(lock, deadline - now);
    }
    return running_;
}
