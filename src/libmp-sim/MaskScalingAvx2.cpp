// Compiled with -mavx2 and without contracting multiplies and adds, so that each value is rounded
// as the plain form rounds it; only called when the processor reports AVX2.
#include "libmp-sim/MaskScaling.h"

#include <immintrin.h>

namespace libmpsim {
namespace {

constexpr int kLanes = 8;

__m256 Between(__m256 a, __m256 b, __m256 weight)
{
    return _mm256_add_ps(a, _mm256_mul_ps(weight, _mm256_sub_ps(b, a)));
}

// The floats at `indexes` (0 to 15) of the window low, high.
__m256 Pick(__m256 low, __m256 high, __m256i indexes)
{
    const __m256 fromHigh = _mm256_castsi256_ps(_mm256_cmpgt_epi32(indexes, _mm256_set1_epi32(7)));
    return _mm256_blendv_ps(
        _mm256_permutevar8x32_ps(low, indexes), _mm256_permutevar8x32_ps(high, indexes), fromHigh);
}

}  // namespace

void ScaleRowAvx2(const float* row, const BilinearTaps& columns, float* destination)
{
    const int count = int(columns.first.size());
    const __m256i next = _mm256_set1_epi32(1);
    int x = 0;
    for (; x + kLanes <= count; x += kLanes) {
        const int base = columns.first[size_t(x)];
        const __m256i first = _mm256_sub_epi32(
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(&columns.first[size_t(x)])),
            _mm256_set1_epi32(base));
        const __m256 low = _mm256_loadu_ps(row + base);
        const __m256 high = _mm256_loadu_ps(row + base + kLanes);
        const __m256 a = Pick(low, high, first);
        const __m256 b = Pick(low, high, _mm256_add_epi32(first, next));
        _mm256_storeu_ps(
            destination + x, Between(a, b, _mm256_loadu_ps(&columns.weight[size_t(x)])));
    }
    ScaleRowPlain(row, columns, x, destination);
}

void BlendRowsAvx2(
    const float* top, const float* bottom, float weight, int count, float* destination)
{
    const __m256 w = _mm256_set1_ps(weight);
    int i = 0;
    for (; i + kLanes <= count; i += kLanes) {
        _mm256_storeu_ps(
            destination + i, Between(_mm256_loadu_ps(top + i), _mm256_loadu_ps(bottom + i), w));
    }
    BlendRowsPlain(top, bottom, weight, i, count, destination);
}

}  // namespace libmpsim
