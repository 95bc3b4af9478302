#pragma once

#include "quor/VectorWidth.h"

#include <cstdint>

// The pixels of a preview frame for JavaScript: each BGRA pixel of the source written as red,
// green, blue and alpha 255 to the destination (which must not overlap it), in the widest form
// this processor runs.
void CopyBgraToOpaqueRgba(const uint8_t* bgra, uint8_t* rgba, uint64_t pixelCount);
// The same in a form this processor runs; AVX2 and wider take the AVX2 form. Every form gives
// the same bytes.
void CopyBgraToOpaqueRgba(
    const uint8_t* bgra, uint8_t* rgba, uint64_t pixelCount, Quor::VectorWidth width);
