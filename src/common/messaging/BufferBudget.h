#pragma once

#include <cstddef>

// The bytes that the buffers of one listener's requests may hold together; used by the listener's
// own thread only. No limit: every take succeeds.
class BufferBudget {
public:
    // 0: no limit.
    explicit BufferBudget(size_t limit)
        : limit_(limit)
    { }

    // False, taking nothing, when the bytes would exceed the limit.
    bool Take(size_t bytes)
    {
        if (limit_ != 0 && bytes > limit_ - held_) {
            return false;
        }
        held_ += bytes;
        return true;
    }
    void Give(size_t bytes) { held_ -= bytes; }
    size_t Held() const { return held_; }

private:
    const size_t limit_;
    size_t held_ = 0;
};
