#pragma once

#include <cstdint>

// The pixels of a preview frame for JavaScript: each BGRA pixel of the source written as red,
// green, blue and alpha 255 to the destination (which must not overlap it).
void CopyBgraToOpaqueRgba(const uint8_t* bgra, uint8_t* rgba, uint64_t pixelCount);
