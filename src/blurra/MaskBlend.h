#pragma once

#include <cstddef>
#include <cstdint>

namespace Quor {

// The two ways a person mask turns into an output, over `pixels` packed BGRA pixels. Below `low`
// a mask value is background, above `high` the person; in between t = (m - low) / (high - low).
// With `avx2` the pixels go eight at a time through AVX2 (the processor must have it), in the
// same arithmetic: the bytes are the same either way.

// Colour bytes: the input's above `high`, the blurred frame's (three bytes per pixel, BGR) below
// `low` (and for NaN), else input x t (single precision) + blurred x (1 - t) (double precision),
// truncated. Alpha stays the input's.
void BlendBlurredBackground(const uint8_t* input, const uint8_t* blurred, const float* mask,
    uint8_t* output, size_t pixels, float low, float high, bool avx2);

// Colour bytes stay the input's; alpha becomes t x 255 (single precision) held to 0..255 (0 for
// NaN) and truncated.
void WriteRemovalAlpha(const uint8_t* input, const float* mask, uint8_t* output, size_t pixels,
    float low, float high, bool avx2);

// The AVX2 forms.
void BlendBlurredBackgroundAvx2(const uint8_t* input, const uint8_t* blurred, const float* mask,
    uint8_t* output, size_t pixels, float low, float high);
void WriteRemovalAlphaAvx2(
    const uint8_t* input, const float* mask, uint8_t* output, size_t pixels, float low, float high);

}  // namespace Quor
