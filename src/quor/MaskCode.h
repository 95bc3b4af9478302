#pragma once

#include <cstdint>

namespace Quor {

// One byte per source pixel of a layer, or the combination of several.
enum MaskCode : uint8_t {
    MASK_PARTIAL = 0,
    MASK_CLEAR = 1,
    MASK_UNSET = 4,
    MASK_OPAQUE_FILL = 127,
    MASK_BLEND_FILL = 128,
    MASK_OPAQUE = 255,
};

// Symmetric: 4 is neutral, 128 absorbs, equal codes stay, a mixture of clear, partial and opaque
// is partial, a whole-layer code next to a per-pixel code is 128 unless both are opaque.
uint8_t CombineMaskCodes(uint8_t a, uint8_t b);

// The combined code of the 2 x 2 source pixels around (x, y); the mask is width bytes per row.
uint8_t SampleMaskCode(const uint8_t* mask, uint32_t width, uint32_t height, double x, double y);

}  // namespace Quor
