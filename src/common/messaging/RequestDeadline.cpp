#include "common/messaging/RequestDeadline.h"

#include "common/messaging/CommandRequest.h"
#include "common/messaging/MessagePort.h"

#include <algorithm>

namespace {

// How long the watcher sleeps once it has woken the requests, until a new deadline.
constexpr std::chrono::minutes kIdleWatch{10};

}  // namespace

RequestDeadline::~RequestDeadline()
{
    watcher_.Stop();
}

bool RequestDeadline::Request(MessagePort& port, const std::string& command)
{
    if (!Begin(port)) {
        return false;
    }
    const bool delivered = RequestSucceeds(port, command);
    End(port);
    return delivered;
}

void RequestDeadline::Limit(Clock::time_point deadline)
{
    {
        const std::lock_guard lock(mutex_);
        deadline_ = deadline;
    }
    if (!watcher_.Start([this] { Watch(); })) {
        watcher_.Signal().Notify();
    }
}

bool RequestDeadline::Begin(MessagePort& port)
{
    const std::lock_guard lock(mutex_);
    if (deadline_) {
        const auto left
            = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline_ - Clock::now());
        if (left.count() <= 0) {
            return false;
        }
        port.SetReplyTimeout(std::min(left, MessagePort::kDefaultReplyTimeout));
    }
    inFlight_.push_back(&port);
    return true;
}

void RequestDeadline::End(MessagePort& port)
{
    const std::lock_guard lock(mutex_);
    std::erase(inFlight_, &port);
}

void RequestDeadline::Watch()
{
    ThreadSignal& signal = watcher_.Signal();
    while (signal.IsRunning()) {
        std::unique_lock lock(mutex_);
        // The deadline is read and acted on under one lock: a request that begins after a later
        // deadline replaced a passed one is never woken by the passed one.
        const Clock::time_point deadline = *deadline_;
        if (Clock::now() < deadline) {
            lock.unlock();
            // A new deadline wakes the wait early.
            signal.WaitForNotice(deadline);
            continue;
        }
        // A request that began before the deadline was set still waits on its own time-out.
        for (MessagePort* port : inFlight_) {
            port->Interrupt();
        }
        lock.unlock();
        signal.WaitForNotice(Clock::now() + kIdleWatch);
    }
}
