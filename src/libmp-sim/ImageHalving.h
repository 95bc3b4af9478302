#pragma once

#include "libmp-sim/SimdForm.h"

#include <climits>
#include <cstddef>
#include <cstdint>

namespace libmpsim {

// Halvings of SRGBA images, rows packed. One halving averages each channel over 2 x 2 pixels,
// rounded half up ((a + b + c + d + 2) / 4), on the grid of width / 2 x height / 2 pixels (an odd
// last column or row is left out); two halvings do that twice, rounding after each, in one pass
// over the source. For even sides a halving gives what OpenCV's bilinear resize to half the size
// gives. The bytes are the same in every SimdForm.

// How many halvings keep both sides at least `side` pixels long; none for kWholeImages.
int HalvingsDownTo(int width, int height, int side);
inline constexpr int kWholeImages = INT_MAX;
inline constexpr int kMostHalvingsAtOnce = 2;

// Writes the image halved `halvings` times (1 up to kMostHalvingsAtOnce): width >> halvings x
// height >> halvings pixels.
void HalveImage(const uint8_t* source, int width, int height, int halvings, uint8_t* destination,
    SimdForm form);

// Pixels [from, to) of one destination row from the source rows that start at `source` (`stride`
// bytes apart), in the plain form; and one step of the AVX2 form (8 destination pixels) and of the
// AVX-512 form (16), halving once or twice.
void HalveRowPlain(
    const uint8_t* source, size_t stride, int halvings, int from, int to, uint8_t* destination);
void HalveOnceAvx2(const uint8_t* source, size_t stride, uint8_t* destination);
void HalveTwiceAvx2(const uint8_t* source, size_t stride, uint8_t* destination);
void HalveOnceAvx512(const uint8_t* source, size_t stride, uint8_t* destination);
void HalveTwiceAvx512(const uint8_t* source, size_t stride, uint8_t* destination);

}  // namespace libmpsim
