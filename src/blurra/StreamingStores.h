#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace Quor {

// Frames larger than the cache that a pass writes and does not read back go out with streaming
// stores, which skip reading each line in before it is overwritten and leave the cache to the
// rows still in use. Such stores need aligned addresses and a store fence before anyone else
// reads the frame.

// How many four-byte pixels from `out` on come before the first address aligned to `alignment`
// bytes, at most `pixels`; all of them when no pixel boundary is aligned.
inline size_t PixelsBeforeAlignment(const uint8_t* out, size_t pixels, size_t alignment)
{
    const uintptr_t address = reinterpret_cast<uintptr_t>(out);
    if (address % 4 != 0)
        return pixels;
    return std::min(pixels, size_t((alignment - address % alignment) % alignment / 4));
}

}  // namespace Quor
