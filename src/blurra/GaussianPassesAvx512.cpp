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

// 64 column sums from the unpacked halves of a block (`low` holds values 0-7 of each 16, `high`
// 8-15), offset by 32768, those `tail` selects.
void StoreSums(__m512i low, __m512i high, uint16_t* target, __mmask64 tail)
{
    const __m512i offset = _mm512_set1_epi16(short(0x8000));
    // The quarters back in order, in 64-bit units: low and high of quarters 0 and 1, then 2, 3.
    const __m512i firstHalf
        = _mm512_permutex2var_epi64(low, _mm512_setr_epi64(0, 1, 8, 9, 2, 3, 10, 11), high);
    const __m512i secondHalf
        = _mm512_permutex2var_epi64(low, _mm512_setr_epi64(4, 5, 12, 13, 6, 7, 14, 15), high);
    _mm512_mask_storeu_epi16(target, __mmask32(tail), _mm512_xor_si512(firstHalf, offset));
    _mm512_mask_storeu_epi16(
        target + kBlock / 2, __mmask32(tail >> 32), _mm512_xor_si512(secondHalf, offset));
}

// Column sums of four output rows, 64 values from i on (those `tail` selects): each pair of
// neighbouring frame rows goes through one multiply-add of their bytes side by side per output
// row, with that row's two weights (no two neighbouring weights sum above 127, and no whole sum
// exceeds 255 x 256, as in the other passes).
void FourRowsAt(const uint8_t* const* rows, const GaussianKernel& kernel, size_t i,
    uint16_t* const* out, __mmask64 tail)
{
    constexpr int kRows = 4;
    __m512i low[kRows];
    __m512i high[kRows];
#pragma GCC unroll 4
    for (int k = 0; k < kRows; ++k) {
        low[k] = _mm512_setzero_si512();
        high[k] = _mm512_setzero_si512();
    }
    for (const GaussianKernel::FourRowPair& pair : kernel.fourRowPairs()) {
        const __m512i first = _mm512_maskz_loadu_epi8(tail, rows[pair.row] + i);
        const __m512i second = _mm512_maskz_loadu_epi8(tail, rows[pair.row + 1] + i);
        const __m512i firstHalves = _mm512_unpacklo_epi8(first, second);
        const __m512i secondHalves = _mm512_unpackhi_epi8(first, second);
#pragma GCC unroll 4
        for (int k = 0; k < kRows; ++k) {
            const __m512i weights = _mm512_set1_epi32(int32_t(pair.weights[size_t(k)]));
            low[k] = _mm512_add_epi16(low[k], _mm512_maddubs_epi16(firstHalves, weights));
            high[k] = _mm512_add_epi16(high[k], _mm512_maddubs_epi16(secondHalves, weights));
        }
    }
#pragma GCC unroll 4
    for (int k = 0; k < kRows; ++k)
        StoreSums(low[k], high[k], out[k] + i, tail);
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

void ColumnsFourAvx512(const uint8_t* const* rows, const GaussianKernel& kernel, size_t from,
    size_t to, uint16_t* const* out)
{
    for (size_t i = from; i < to; i += kBlock)
        FourRowsAt(rows, kernel, i, out, FirstBits(to - i));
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
