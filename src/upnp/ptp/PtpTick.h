#pragma once

#include <chrono>
#include <cstdint>

// Milliseconds since an arbitrary start, wrapping at 32 bits as a Windows tick count does.
inline std::uint32_t ptpTickCount()
{
    return static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
}
