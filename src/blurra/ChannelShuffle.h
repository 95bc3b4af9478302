#pragma once

#include "blurra/SimdLevel.h"

#include <cstddef>
#include <cstdint>

namespace Quor {

// Byte reorderings of packed BGRA pixels, with the vector instructions `simd` names (the
// processor must have them); the bytes are the same at every level.
namespace ChannelShuffle {

// `pixels` BGRA pixels as RGBA: bytes 0 and 2 of each exchanged.
void SwapRedBlue(const uint8_t* in, size_t pixels, uint8_t* out, SimdLevel simd);

// `pixels` BGRA pixels as BGR, three bytes each: alpha left out.
void BgraToBgr(const uint8_t* in, size_t pixels, uint8_t* out, SimdLevel simd);

// The vector forms.
void SwapRedBlueAvx2(const uint8_t* in, size_t pixels, uint8_t* out);
void BgraToBgrAvx2(const uint8_t* in, size_t pixels, uint8_t* out);
void SwapRedBlueAvx512(const uint8_t* in, size_t pixels, uint8_t* out);
void BgraToBgrAvx512(const uint8_t* in, size_t pixels, uint8_t* out);

}  // namespace ChannelShuffle
}  // namespace Quor
