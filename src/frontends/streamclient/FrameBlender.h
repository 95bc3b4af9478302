#pragma once

#include "quor/VectorWidth.h"

#include <array>
#include <cstdint>

// The blend of a cross-fade. It keeps its look-up table with it, so that blending a frame
// allocates nothing.
class FrameBlender {
public:
    // One step of a cross-fade: blue, green and red of every pixel of the current frame become
    // trunc(current x r) + trunc(previous x (1 - r)), capped at 255; alpha keeps the current
    // value. r near 0 shows the previous frame, near 1 the current one. Nothing when a pointer is
    // null.
    void BlendFrames(uint8_t* current, const uint8_t* previous, double r, int32_t frameSize,
        int32_t bytesPerPixel);
    // The same in the given form; every form the processor runs gives the same bytes.
    void BlendFrames(uint8_t* current, const uint8_t* previous, double r, int32_t frameSize,
        int32_t bytesPerPixel, Quor::VectorWidth vectorWidth);

private:
    // The new byte for every pair of current and previous byte, for the r of the last blend.
    std::array<uint8_t, 256 * 256> sums_{};
};
