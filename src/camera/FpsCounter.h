#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

// Counts frames for a once-a-second rate line: each call counts one frame, and once more than a
// second has passed since the last line it hands back the count and starts over.
class FpsCounter {
public:
    std::optional<int32_t> Count()
    {
        ++count_;
        const std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now();
        if (now - last_ <= std::chrono::milliseconds(1000)) {
            return std::nullopt;
        }
        const int32_t count = count_;
        count_ = 0;
        last_ = now;
        return count;
    }

private:
    int32_t count_ = 0;
    std::chrono::steady_clock::time_point last_ = std::chrono::steady_clock::now();
};
