// Compiled with -mavx512f -mavx512bw; only called when the processor reports both.
#include "libmp-sim/ImageHalving.h"

#include <immintrin.h>

namespace libmpsim {
namespace {

// Each channel summed over 2 x 2 pixels, 16 source pixels of two rows in, 8 sums of four 16-bit
// channels out: within each 128-bit lane the two pixel pairs' bytes of one channel are put side
// by side, so that one multiply-add of bytes by 1 sums a pair.
__m512i PairSums(const uint8_t* top, const uint8_t* bottom)
{
    // Bytes 0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15 of each lane.
    const __m512i order = _mm512_setr4_epi32(0x05010400, 0x07030602, 0x0D090C08, 0x0F0B0E0A);
    const __m512i ones = _mm512_set1_epi8(1);
    const __m512i upper
        = _mm512_maddubs_epi16(_mm512_shuffle_epi8(_mm512_loadu_si512(top), order), ones);
    const __m512i lower
        = _mm512_maddubs_epi16(_mm512_shuffle_epi8(_mm512_loadu_si512(bottom), order), ones);
    return _mm512_add_epi16(upper, lower);
}

// (sum + 2) / 4 in each 16-bit channel.
__m512i Quarter(__m512i sums)
{
    return _mm512_srli_epi16(_mm512_add_epi16(sums, _mm512_set1_epi16(2)), 2);
}

// Thirty-two 16-bit channels as bytes (the zero-masked form: GCC 12 warns of the plain one's
// undefined source).
__m256i Bytes(__m512i channels)
{
    return _mm512_maskz_cvtepi16_epi8(__mmask32(~0u), channels);
}

}  // namespace

// 16 pixels halved once from 32 of two rows.
void HalveOnceAvx512(const uint8_t* top, size_t stride, uint8_t* destination)
{
    for (int half = 0; half < 2; ++half) {
        const uint8_t* from = top + half * 64;
        const __m512i halved = Quarter(PairSums(from, from + stride));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(destination + half * 32), Bytes(halved));
    }
}

// 16 pixels halved twice from 64 of four rows. After the first halving each 128-bit lane holds two
// neighbouring pixels, whose sum with the row below is the second halving's, in the lane's lower
// 64 bits; those are gathered, eight from two registers.
void HalveTwiceAvx512(const uint8_t* top, size_t stride, uint8_t* destination)
{
    __m512i twice[4];
    for (int part = 0; part < 4; ++part) {
        const uint8_t* from = top + part * 64;
        const __m512i upper = Quarter(PairSums(from, from + stride));
        const __m512i lower = Quarter(PairSums(from + 2 * stride, from + 3 * stride));
        const __m512i columns = _mm512_add_epi16(upper, lower);
        twice[part] = Quarter(_mm512_add_epi16(columns, _mm512_bsrli_epi128(columns, 8)));
    }
    const __m512i lowerHalves = _mm512_setr_epi64(0, 2, 4, 6, 8, 10, 12, 14);
    for (int half = 0; half < 2; ++half) {
        const __m512i pixels
            = _mm512_permutex2var_epi64(twice[2 * half], lowerHalves, twice[2 * half + 1]);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(destination + half * 32), Bytes(pixels));
    }
}

}  // namespace libmpsim
