#pragma once

#include <cstdint>

// The AVX2 form of the preview conversion, for processors that report AVX2.
namespace PreviewFrameCopyAvx2 {
// Converts as many whole vector steps of pixels as the count holds; returns how many pixels it
// wrote.
uint64_t CopyBgraToOpaqueRgba(const uint8_t* bgra, uint8_t* rgba, uint64_t pixelCount);
}  // namespace PreviewFrameCopyAvx2
