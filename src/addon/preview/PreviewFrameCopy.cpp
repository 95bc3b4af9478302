#include "addon/preview/PreviewFrameCopy.h"

#include <cstring>

void CopyBgraToOpaqueRgba(
    const uint8_t* __restrict bgra, uint8_t* __restrict rgba, uint64_t pixelCount)
{
    // Whole pixels as little-endian words, a form the compiler turns into vector shuffles.
    for (uint64_t index = 0; index < pixelCount; ++index) {
        uint32_t pixel = 0;
        std::memcpy(&pixel, bgra + index * 4, 4);
        pixel = (pixel & 0x0000FF00u) | ((pixel >> 16) & 0xFFu) | ((pixel & 0xFFu) << 16)
            | 0xFF000000u;
        std::memcpy(rgba + index * 4, &pixel, 4);
    }
}
