// Compiled with -mavx2; only called when the processor reports AVX2.
#include "blurra/GaussianPasses.h"

#include <immintrin.h>

namespace Quor::GaussianPasses {
namespace {

// Sums per vector of 16-bit lanes: the row pass's step.
constexpr size_t kLanes = 16;
// Bytes per vector of pixels: the column pass's step.
constexpr size_t kBlock = 32;

__m256i LoadBlock(const uint8_t* p)
{
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

__m256i LoadWords(const uint16_t* p)
{
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// The block loops below are unrolled so that their sums stay in registers.

// Column sums of `Blocks` x 32 values from i on. Each pair of mirrored rows goes through one
// multiply-add of their bytes side by side with the tap's weight twice: no side weight exceeds
// 64, so 2 x 255 x 64 never saturates its 16-bit sums, and no whole sum exceeds 255 x 256, so
// 16-bit lanes hold them (added with wrapping, unsigned).
template <int Blocks>
void ColumnsAt(const uint8_t* const* rows, const GaussianKernel& kernel, size_t i, uint16_t* out)
{
    const int reach = kernel.reach();
    const __m256i zero = _mm256_setzero_si256();
    const __m256i centreWeight = _mm256_set1_epi16(short(kernel.centre()));
    // Unpacking works within 128-bit halves: `low` holds values 0-7 and 16-23 of each block,
    // `high` values 8-15 and 24-31.
    __m256i low[Blocks];
    __m256i high[Blocks];
#pragma GCC unroll 4
    for (int b = 0; b < Blocks; ++b) {
        const __m256i centre = LoadBlock(rows[reach] + i + b * kBlock);
        low[b] = _mm256_mullo_epi16(_mm256_unpacklo_epi8(centre, zero), centreWeight);
        high[b] = _mm256_mullo_epi16(_mm256_unpackhi_epi8(centre, zero), centreWeight);
    }
    for (const GaussianKernel::Tap& tap : kernel.sides()) {
        const uint8_t* before = rows[reach - tap.distance] + i;
        const uint8_t* after = rows[reach + tap.distance] + i;
        const __m256i weights = _mm256_set1_epi8(char(tap.weight));
#pragma GCC unroll 4
        for (int b = 0; b < Blocks; ++b) {
            const __m256i first = LoadBlock(before + b * kBlock);
            const __m256i second = LoadBlock(after + b * kBlock);
            low[b] = _mm256_add_epi16(
                low[b], _mm256_maddubs_epi16(_mm256_unpacklo_epi8(first, second), weights));
            high[b] = _mm256_add_epi16(
                high[b], _mm256_maddubs_epi16(_mm256_unpackhi_epi8(first, second), weights));
        }
    }
    const __m256i offset = _mm256_set1_epi16(short(0x8000));
#pragma GCC unroll 4
    for (int b = 0; b < Blocks; ++b) {
        const __m256i firstHalf = _mm256_permute2x128_si256(low[b], high[b], 0x20);
        const __m256i secondHalf = _mm256_permute2x128_si256(low[b], high[b], 0x31);
        uint16_t* target = out + i + b * kBlock;
        _mm256_storeu_si256(
            reinterpret_cast<__m256i*>(target), _mm256_xor_si256(firstHalf, offset));
        _mm256_storeu_si256(
            reinterpret_cast<__m256i*>(target + kLanes), _mm256_xor_si256(secondHalf, offset));
    }
}

// Row sums of `Blocks` x 16 values from i on, in 32-bit lanes: each pair of mirrored taps goes
// through one signed multiply-add of the offset column sums; the offsets come back as one
// constant, `bias`, with the rounding.
template <int Blocks>
void RowsAt(const uint16_t* in, size_t stride, const GaussianKernel& kernel, int32_t bias, size_t i,
    uint8_t* out)
{
    const __m256i zero = _mm256_setzero_si256();
    const __m256i centreWeight = _mm256_set1_epi32(kernel.centre());
    __m256i low[Blocks];
    __m256i high[Blocks];
#pragma GCC unroll 4
    for (int b = 0; b < Blocks; ++b) {
        const __m256i centre = LoadWords(in + i + b * kLanes);
        low[b] = _mm256_madd_epi16(_mm256_unpacklo_epi16(centre, zero), centreWeight);
        high[b] = _mm256_madd_epi16(_mm256_unpackhi_epi16(centre, zero), centreWeight);
    }
    for (const GaussianKernel::Tap& tap : kernel.sides()) {
        const size_t shift = size_t(tap.distance) * stride;
        const uint16_t* before = in + i - shift;
        const uint16_t* after = in + i + shift;
        const __m256i weights = _mm256_set1_epi32(int32_t(tap.weight) * 0x10001);
#pragma GCC unroll 4
        for (int b = 0; b < Blocks; ++b) {
            const __m256i first = LoadWords(before + b * kLanes);
            const __m256i second = LoadWords(after + b * kLanes);
            low[b] = _mm256_add_epi32(
                low[b], _mm256_madd_epi16(_mm256_unpacklo_epi16(first, second), weights));
            high[b] = _mm256_add_epi32(
                high[b], _mm256_madd_epi16(_mm256_unpackhi_epi16(first, second), weights));
        }
    }
    const __m256i rounding = _mm256_set1_epi32(bias);
#pragma GCC unroll 4
    for (int b = 0; b < Blocks; ++b) {
        const __m256i lowBytes = _mm256_srli_epi32(_mm256_add_epi32(low[b], rounding), 16);
        const __m256i highBytes = _mm256_srli_epi32(_mm256_add_epi32(high[b], rounding), 16);
        // Both packs work within 128-bit halves, which undoes the unpacks' order; the permute
        // joins the halves' eight bytes each.
        const __m256i words = _mm256_packus_epi32(lowBytes, highBytes);
        const __m256i bytes = _mm256_permute4x64_epi64(_mm256_packus_epi16(words, words), 0x08);
        _mm_storeu_si128(
            reinterpret_cast<__m128i*>(out + i + b * kLanes), _mm256_castsi256_si128(bytes));
    }
}

}  // namespace

void ColumnsAvx2(
    const uint8_t* const* rows, const GaussianKernel& kernel, size_t from, size_t to, uint16_t* out)
{
    if (to - from < kBlock) {
        Columns(rows, kernel, from, to, out, false);
        return;
    }
    size_t i = from;
    for (; i + 2 * kBlock <= to; i += 2 * kBlock)
        ColumnsAt<2>(rows, kernel, i, out);
    for (; i + kBlock <= to; i += kBlock)
        ColumnsAt<1>(rows, kernel, i, out);
    // The last block again, overlapping: the same sums land in the same places.
    if (i < to)
        ColumnsAt<1>(rows, kernel, to - kBlock, out);
}

void RowsAvx2(const uint16_t* in, size_t stride, const GaussianKernel& kernel, size_t from,
    size_t to, uint8_t* out)
{
    if (to - from < kLanes) {
        Rows(in, stride, kernel, from, to, out, false);
        return;
    }
    // The offset of 32768 on each column sum, times the weights' 256, plus the rounding half.
    const int32_t bias = (1 << 23) + (1 << 15);
    size_t i = from;
    for (; i + 4 * kLanes <= to; i += 4 * kLanes)
        RowsAt<4>(in, stride, kernel, bias, i, out);
    for (; i + kLanes <= to; i += kLanes)
        RowsAt<1>(in, stride, kernel, bias, i, out);
    if (i < to)
        RowsAt<1>(in, stride, kernel, bias, to - kLanes, out);
}

}  // namespace Quor::GaussianPasses
