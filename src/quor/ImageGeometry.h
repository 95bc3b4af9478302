#pragma once

#include <cstdint>

// The shape of one frame: four unsigned 32-bit values in this order (the blur library reads
// them through the same declaration).
struct ImageGeometry {
    uint32_t bytesPerRow = 0;
    uint32_t bytesPerPixel = 0;
    uint32_t width = 0;
    uint32_t height = 0;

    // A BGRA frame of width x height pixels with tightly packed rows.
    static constexpr ImageGeometry Bgra(uint32_t width, uint32_t height)
    {
        return ImageGeometry{width * 4u, 4u, width, height};
    }

    constexpr uint64_t ByteSize() const { return uint64_t{bytesPerRow} * height; }
    constexpr uint64_t PixelCount() const { return uint64_t{width} * height; }
    constexpr bool IsEmpty() const { return ByteSize() == 0; }
    // One row holding at least `width` bytes: a block of raw (compressed) data.
    constexpr bool IsRawBlock() const { return height == 1 && bytesPerRow >= width; }

    constexpr bool operator==(const ImageGeometry&) const = default;
};
