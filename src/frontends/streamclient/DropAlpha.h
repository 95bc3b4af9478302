#pragma once

#include "quor/VectorWidth.h"

#include <cstdint>

// The blue, green and red bytes of count 4-byte pixels, packed three bytes a pixel; nothing is
// written past the last pixel's three bytes.
void DropAlpha(const uint8_t* in, uint8_t* out, uint64_t count);
// The same in the given form; every form the processor runs gives the same bytes.
void DropAlpha(const uint8_t* in, uint8_t* out, uint64_t count, Quor::VectorWidth vectorWidth);

// The vector forms: each packs the pixels as far as whole vectors go and returns how many.
namespace DropAlphaAvx2 {
uint64_t Pack(const uint8_t* in, uint8_t* out, uint64_t count);
}  // namespace DropAlphaAvx2
namespace DropAlphaAvx512 {
uint64_t Pack(const uint8_t* in, uint8_t* out, uint64_t count);
}  // namespace DropAlphaAvx512
