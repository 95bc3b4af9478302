#pragma once

#include "libmp-sim/SimdForm.h"

#include <vector>

namespace libmpsim {

// Bilinear scaling of a mask (one float per pixel, rows packed) with half-pixel centres, as
// OpenCV's bilinear resize samples: destination pixel d sits at (d + 0.5) x source / destination
// - 0.5 in the source, edges held. Each source row a destination row needs is scaled along once,
// a + f x (b - a) from two neighbours, and each destination value is the same between two such
// rows: a constant mask stays exactly constant. The values can differ from OpenCV's resize in
// the last bits (it weighs a x (1 - f) + b x f). The floats are the same in every SimdForm.
void ScaleMask(const float* values, int valuesWidth, int valuesHeight, float* destination,
    int width, int height, SimdForm form);

// Where each destination pixel of one axis samples: between source `first` and first + 1, at
// `weight` from first (0 at the edges).
struct BilinearTaps {
    std::vector<int> first;
    std::vector<float> weight;

    BilinearTaps(int source, int destination);
};

// One source row scaled along to the destination's width, from pixel `from` on; the row is padded
// with its last value to at least source + 32 floats. The plain form, the AVX2 form, which needs
// every 8 neighbouring destination pixels to sample within 15 source pixels, and the AVX-512 form,
// which needs every 16 to sample within 31 (downscaling by about two or more does not).
void ScaleRowPlain(const float* row, const BilinearTaps& columns, int from, float* destination);
void ScaleRowAvx2(const float* row, const BilinearTaps& columns, float* destination);
void ScaleRowAvx512(const float* row, const BilinearTaps& columns, float* destination);
// The values between two scaled rows, at `weight` from `top`, from value `from` on: the plain
// form, the AVX2 form and the AVX-512 form.
void BlendRowsPlain(
    const float* top, const float* bottom, float weight, int from, int count, float* destination);
void BlendRowsAvx2(
    const float* top, const float* bottom, float weight, int count, float* destination);
void BlendRowsAvx512(
    const float* top, const float* bottom, float weight, int count, float* destination);

}  // namespace libmpsim
