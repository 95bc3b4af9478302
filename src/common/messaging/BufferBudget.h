#pragma once

#include <cstddef>
#include <mutex>

// The bytes that the buffers of one listener's requests may hold together. Requests take from it
// on the listener's thread and may give back on the handler's. No limit: every take succeeds.
class BufferBudget {
public:
    // 0: no limit.
    explicit BufferBudget(size_t limit)
        : limit_(limit)
    { }

    // False, taking nothing, when the bytes would exceed the limit.
    bool Take(size_t bytes)
    {
        const std::lock_guard lock(mutex_);
        if (limit_ != 0 && bytes > limit_ - held_) {
            return false;
        }
        held_ += bytes;
        return true;
    }
    void Give(size_t bytes)
    {
        const std::lock_guard lock(mutex_);
        held_ -= bytes;
    }
    size_t Held()
    {
        const std::lock_guard lock(mutex_);
        return held_;
    }

private:
    const size_t limit_;
    std::mutex mutex_;
    size_t held_ = 0;
};
