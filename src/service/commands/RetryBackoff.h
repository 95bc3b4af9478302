#pragma once

#include <chrono>
#include <cstdint>

// The waits between the tries of something that keeps failing, such as a camera another program
// holds: the first wait after the first failure, twice the last wait after each further one, never
// more than the longest; Reset starts over, for a camera plugged again.
class RetryBackoff {
public:
    RetryBackoff(std::chrono::milliseconds first, std::chrono::milliseconds longest);

    // Counts a failed try and gives the wait before the next one.
    std::chrono::milliseconds Failed();
    // The failed tries since the start or the last Reset.
    int32_t Failures() const { return failures_; }
    void Reset();

private:
    const std::chrono::milliseconds first_;
    const std::chrono::milliseconds longest_;
    std::chrono::milliseconds next_;
    int32_t failures_ = 0;
};
