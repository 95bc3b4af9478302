#pragma once

#include "base/WorkerThread.h"

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>

// Runs an action on a thread of its own once a wait has passed, so that a long wait holds back
// no other work (a wait in the event queue would hold every later event). A new wait replaces the
// pending one; Cancel drops it.
class DelayedCall {
public:
    explicit DelayedCall(std::function<void()> action);
    ~DelayedCall();
    DelayedCall(const DelayedCall&) = delete;
    DelayedCall& operator=(const DelayedCall&) = delete;

    void After(std::chrono::milliseconds wait);
    void Cancel();
    // A wait is pending: its action has not begun.
    bool Pending() const;
    // Ends the thread before what the action uses goes; a pending wait is dropped.
    void Stop();

private:
    void Run();

    const std::function<void()> action_;
    mutable std::mutex mutex_;
    std::optional<ThreadSignal::Clock::time_point> due_;
    WorkerThread worker_;
};
