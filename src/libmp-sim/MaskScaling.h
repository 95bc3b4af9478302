#pragma once

#include <vector>

namespace libmpsim {

// Bilinear scaling of a mask (one float per pixel, rows packed) with half-pixel centres, as
// OpenCV's bilinear resize samples: destination pixel d sits at (d + 0.5) x source / destination
// - 0.5 in the source, edges held. Each value is a + f x (b - a) from its two neighbours along a
// row, after the same between the two source rows: a constant mask stays exactly constant. The
// values can differ from OpenCV's resize in the last bits (it weighs a x (1 - f) + b x f, in
// another order). With `avx512` the rows go through AVX-512 F (the processor must have it) in
// the same arithmetic: the floats are the same either way.
void ScaleMask(const float* values, int valuesWidth, int valuesHeight, float* destination,
    int width, int height, bool avx512);

// Whether this processor runs the AVX-512 form.
bool MaskScalingHasAvx512();

// Where each destination pixel of one axis samples: between source `first` and first + 1, at
// `weight` from first (0 at the edges).
struct BilinearTaps {
    std::vector<int> first;
    std::vector<float> weight;

    BilinearTaps(int source, int destination);
};

// One destination row from the row between the two source rows (`line`, padded with its last
// value to at least source + 32 floats): the plain form and the AVX-512 form, which needs every
// 16 neighbouring destination pixels to sample within 31 source pixels.
void ScaleLinePlain(const float* line, const BilinearTaps& columns, float* destination);
void ScaleLineAvx512(const float* line, const BilinearTaps& columns, float* destination);
// The row between two source rows, at `weight` from `top`: the plain and the AVX-512 form.
void BlendRowsPlain(const float* top, const float* bottom, float weight, int count, float* line);
void BlendRowsAvx512(const float* top, const float* bottom, float weight, int count, float* line);

}  // namespace libmpsim
