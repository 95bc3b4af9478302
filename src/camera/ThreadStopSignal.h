#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

// The running flag of a worker thread whose pauses end early when it is told to stop, so that
// destroying a camera never waits out a one-second sleep.
class ThreadStopSignal {
public:
    bool IsRunning() const
    {
        std::lock_guard lock(mutex_);
        return running_;
    }

    void Stop()
    {
        {
            std::lock_guard lock(mutex_);
            running_ = false;
        }
        wake_.notify_all();
    }

    // False when the thread was told to stop.
    bool SleepUntil(std::chrono::steady_clock::time_point deadline)
    {
        std::unique_lock lock(mutex_);
        return !wake_.wait_until(lock, deadline, [this] { return !running_; });
    }

    bool SleepFor(std::chrono::milliseconds duration)
    {
        return SleepUntil(std::chrono::steady_clock::now() + duration);
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool running_ = true;
};
