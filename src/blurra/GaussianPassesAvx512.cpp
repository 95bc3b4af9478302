// Compiled with AVX-512 F, BW, VL, VBMI and VNNI; only called when the processor reports them.
#include "blurra/GaussianPasses.h"

#include <immintrin.h>

namespace Quor::GaussianPasses {
namespace {

// Bytes per vector of pixels: the column pass's step.
constexpr size_t kBlock = 64;
// 32-bit sums per vector: the row pass's step.
constexpr size_t kLanes = 16;

// The first `count` bits set, `count` at most 64.
__mmask64 FirstBits(size_t count)
{
    return count >= 64 ? ~__mmask64{0} : (__mmask64{1} << count) - 1;
}

// Column sums of `Blocks` x 64 values from i on, as the AVX2 pass computes them, in twice its
// width. A tail block loads and stores only the values `tail` selects.
template <int Blocks>
void ColumnsAt(const uint8_t* const* rows, const GaussianKernel& kernel, size_t i, uint16_t* out,
    __mmask64 tail = ~__mmask64{0})
{
    const int reach = kernel.reach();
    const __m512i zero = _mm512_setzero_si512();
    const __m512i centreWeight = _mm512_set1_epi16(short(kernel.centre()));
    // Unpacking works within 128-bit quarters: `low` holds values 0-7 of each 16, `high` 8-15.
    __m512i low[Blocks];
    __m512i high[Blocks];
#pragma GCC unroll 4
    for (int b = 0; b < Blocks; ++b) {
        const __m512i centre = _mm512_maskz_loadu_epi8(tail, rows[reach] + i + b * kBlock);
        low[b] = _mm512_mullo_epi16(_mm512_unpacklo_epi8(centre, zero), centreWeight);
        high[b] = _mm512_mullo_epi16(_mm512_unpackhi_epi8(centre, zero), centreWeight);
    }
    for (const GaussianKernel::Tap& tap : kernel.sides()) {
        const uint8_t* before = rows[reach - tap.distance] + i;
        const uint8_t* after = rows[reach + tap.distance] + i;
        const __m512i weights = _mm512_set1_epi8(char(tap.weight));
#pragma GCC unroll 4
        for (int b = 0; b < Blocks; ++b) {
            const __m512i first = _mm512_maskz_loadu_epi8(tail, before + b * kBlock);
            const __m512i second = _mm512_maskz_loadu_epi8(tail, after + b * kBlock);
            low[b] = _mm512_add_epi16(
                low[b], _mm512_maddubs_epi16(_mm512_unpacklo_epi8(first, second), weights));
            high[b] = _mm512_add_epi16(
                high[b], _mm512_maddubs_epi16(_mm512_unpackhi_epi8(first, second), weights));
        }
    }
    const __m512i offset = _mm512_set1_epi16(short(0x8000));
    // The quarters back in order, in 64-bit units: low and high of quarters 0 and 1, then 2, 3.
    const __m512i firstOrder = _mm512_setr_epi64(0, 1, 8, 9, 2, 3, 10, 11);
    const __m512i secondOrder = _mm512_setr_epi64(4, 5, 12, 13, 6, 7, 14, 15);
#pragma GCC unroll 4
    for (int b = 0; b < Blocks; ++b) {
        const __m512i firstHalf = _mm512_permutex2var_epi64(low[b], firstOrder, high[b]);
        const __m512i secondHalf = _mm512_permutex2var_epi64(low[b], secondOrder, high[b]);
        uint16_t* target = out + i + b * kBlock;
        _mm512_mask_storeu_epi16(target, __mmask32(tail), _mm512_xor_si512(firstHalf, offset));
        _mm512_mask_storeu_epi16(
            target + kBlock / 2, __mmask32(tail >> 32), _mm512_xor_si512(secondHalf, offset));
    }
}

// Row sums of `Blocks` x 16 values from i on, in 32-bit lanes: each pair of neighbouring taps
// goes through one signed multiply-add of the paired offset sums; the offsets come back as one
// constant, `bias`, with the rounding.
template <int Blocks>
void RowsAt(const uint32_t* pairs, ptrdiff_t stride, const GaussianKernel& kernel, int32_t bias,
    size_t i, uint8_t* out, __mmask16 tail = __mmask16(0xFFFF))
{
    __m512i sums[Blocks];
#pragma GCC unroll 8
    for (int b = 0; b < Blocks; ++b)
        sums[b] = _mm512_set1_epi32(bias);
    for (const GaussianKernel::TapPair& pair : kernel.pairs()) {
        const uint32_t* first = pairs + ptrdiff_t(i) + pair.distance * stride;
        const __m512i weights = _mm512_set1_epi32(int32_t(pair.weights));
#pragma GCC unroll 8
        for (int b = 0; b < Blocks; ++b) {
            sums[b] = _mm512_dpwssd_epi32(
                sums[b], _mm512_maskz_loadu_epi32(tail, first + b * kLanes), weights);
        }
    }
#pragma GCC unroll 8
    for (int b = 0; b < Blocks; ++b) {
        _mm512_mask_cvtepi32_storeu_epi8(
            out + i + b * kLanes, tail, _mm512_maskz_srli_epi32(tail, sums[b], 16));
    }
}

}  // namespace

void ColumnsAvx512(
    const uint8_t* const* rows, const GaussianKernel& kernel, size_t from, size_t to, uint16_t* out)
{
    size_t i = from;
    for (; i + 2 * kBlock <= to; i += 2 * kBlock)
        ColumnsAt<2>(rows, kernel, i, out);
    for (; i + kBlock <= to; i += kBlock)
        ColumnsAt<1>(rows, kernel, i, out);
    if (i < to)
        ColumnsAt<1>(rows, kernel, i, out, FirstBits(to - i));
}

void PairNeighboursAvx512(const uint16_t* sums, size_t stride, size_t count, uint32_t* pairs)
{
    // Words 0-15 of each source interleaved, then words 16-31.
    const __m512i firstOrder = _mm512_setr_epi32(0x00200000, 0x00210001, 0x00220002, 0x00230003,
        0x00240004, 0x00250005, 0x00260006, 0x00270007, 0x00280008, 0x00290009, 0x002A000A,
        0x002B000B, 0x002C000C, 0x002D000D, 0x002E000E, 0x002F000F);
    const __m512i secondOrder = _mm512_add_epi16(firstOrder, _mm512_set1_epi16(16));
    for (size_t i = 0; i < count; i += 2 * kLanes) {
        const __mmask32 tail = __mmask32(FirstBits(count - i));
        const __m512i here = _mm512_maskz_loadu_epi16(tail, sums + i);
        const __m512i next = _mm512_maskz_loadu_epi16(tail, sums + i + stride);
        _mm512_mask_storeu_epi32(
            pairs + i, __mmask16(tail), _mm512_permutex2var_epi16(here, firstOrder, next));
        _mm512_mask_storeu_epi32(pairs + i + kLanes, __mmask16(tail >> 16),
            _mm512_permutex2var_epi16(here, secondOrder, next));
    }
}

void RowsAvx512(const uint32_t* pairs, size_t stride, const GaussianKernel& kernel, size_t from,
    size_t to, uint8_t* out)
{
    // The offset of 32768 on each column sum, times the weights' 256, plus the rounding half.
    const int32_t bias = (1 << 23) + (1 << 15);
    const ptrdiff_t step = ptrdiff_t(stride);
    size_t i = from;
    // Eight sums in flight hide the multiply-add's latency.
    for (; i + 8 * kLanes <= to; i += 8 * kLanes)
        RowsAt<8>(pairs, step, kernel, bias, i, out);
    for (; i + kLanes <= to; i += kLanes)
        RowsAt<1>(pairs, step, kernel, bias, i, out);
    if (i < to)
        RowsAt<1>(pairs, step, kernel, bias, i, out, __mmask16(FirstBits(to - i)));
}

}  // namespace Quor::GaussianPasses
