#pragma once

#include "base/FrameLimits.h"

#include <cstdint>

// Caps for sizes that arrive from files, sockets and devices; checked in 64 bits before any
// allocation so that a bad header can neither overflow nor exhaust memory.
namespace ImageLimits {
inline constexpr uint64_t kMaxDimension = kMaxFrameDimension;
inline constexpr uint64_t kMaxFrameBytes = uint64_t{1} << 30;
// Image files that the user interface names are not read above this size.
inline constexpr uint64_t kMaxImageFileBytes = uint64_t{256} << 20;

// True for a width and height that are positive, within kMaxDimension and whose BGRA frame
// fits kMaxFrameBytes.
constexpr bool IsValidBgraSize(int64_t width, int64_t height)
{
    return width > 0 && height > 0 && uint64_t(width) <= kMaxDimension
        && uint64_t(height) <= kMaxDimension
        && uint64_t(width) * uint64_t(height) * 4 <= kMaxFrameBytes;
}

// A baseline or progressive JPEG spends at least one bit on every 8 x 8 block it holds, so it
// cannot hold more than 512 pixels per byte; a header claiming more is not believed.
inline constexpr uint64_t kMaxJpegPixelsPerByte = 512;

// True for a JPEG header's width and height that are a valid frame and that `bytes` of JPEG
// data can hold; checked before any pixels are allocated for them.
constexpr bool IsPlausibleJpegSize(int64_t width, int64_t height, uint64_t bytes)
{
    return IsValidBgraSize(width, height)
        && uint64_t(width) * uint64_t(height) <= bytes * kMaxJpegPixelsPerByte;
}
}  // namespace ImageLimits
