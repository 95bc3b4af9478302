// Compiled with -mavx2; only called when the processor reports AVX2.
#include "libmp-sim/ImageHalving.h"

#include <immintrin.h>

namespace libmpsim {
namespace {

// Each channel summed over 2 x 2 pixels, 8 source pixels of two rows in, 4 sums of four 16-bit
// channels out: within each 128-bit lane the two pixel pairs' bytes of one channel are put side
// by side, so that one multiply-add of bytes by 1 sums a pair.
__m256i PairSums(const uint8_t* top, const uint8_t* bottom)
{
    const __m256i order = _mm256_setr_epi8(0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15, 0,
        4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15);
    const __m256i ones = _mm256_set1_epi8(1);
    const __m256i upper = _mm256_maddubs_epi16(
        _mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(top)), order),
        ones);
    const __m256i lower = _mm256_maddubs_epi16(
        _mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(bottom)), order),
        ones);
    return _mm256_add_epi16(upper, lower);
}

// (sum + 2) / 4 in each 16-bit channel.
__m256i Quarter(__m256i sums)
{
    return _mm256_srli_epi16(_mm256_add_epi16(sums, _mm256_set1_epi16(2)), 2);
}

}  // namespace

// 8 pixels halved once from 16 of two rows. Packing works within lanes, which leaves the four
// pairs of pixels in the order 0, 2, 1, 3.
void HalveOnceAvx2(const uint8_t* top, size_t stride, uint8_t* destination)
{
    const __m256i first = Quarter(PairSums(top, top + stride));
    const __m256i second = Quarter(PairSums(top + 32, top + 32 + stride));
    const __m256i pixels
        = _mm256_permute4x64_epi64(_mm256_packus_epi16(first, second), _MM_SHUFFLE(3, 1, 2, 0));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(destination), pixels);
}

// 8 pixels halved twice from 32 of four rows. After the first halving each 128-bit lane holds two
// neighbouring pixels, whose sum with the row below is the second halving's, in the lane's lower
// 64 bits; unpacking and packing leave the pixels in the order 0, 2, 4, 6, 1, 3, 5, 7.
void HalveTwiceAvx2(const uint8_t* top, size_t stride, uint8_t* destination)
{
    __m256i twice[4];
    for (int part = 0; part < 4; ++part) {
        const uint8_t* from = top + part * 32;
        const __m256i upper = Quarter(PairSums(from, from + stride));
        const __m256i lower = Quarter(PairSums(from + 2 * stride, from + 3 * stride));
        const __m256i columns = _mm256_add_epi16(upper, lower);
        twice[part] = Quarter(_mm256_add_epi16(columns, _mm256_bsrli_epi128(columns, 8)));
    }
    const __m256i packed = _mm256_packus_epi16(
        _mm256_unpacklo_epi64(twice[0], twice[1]), _mm256_unpacklo_epi64(twice[2], twice[3]));
    const __m256i pixels
        = _mm256_permutevar8x32_epi32(packed, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(destination), pixels);
}

}  // namespace libmpsim
