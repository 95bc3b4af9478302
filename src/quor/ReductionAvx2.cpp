// Compiled with -mavx2; only called when the processor probe reports AVX2.
#include "quor/Reduction.h"

#include <immintrin.h>

namespace Quor {
namespace Reduction {

namespace {

inline __m256i Row(const uint32_t* p)
{
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// The pairwise tree of rounded-up averages over n rows of 8 pixels.
inline __m256i Rows(const uint32_t* p, uint32_t stride, uint32_t n)
{
    if (n == 2) {
        return _mm256_avg_epu8(Row(p), Row(p + stride));
    }
    const uint32_t half = n / 2;
    return _mm256_avg_epu8(
        Rows(p, stride, half), Rows(p + static_cast<uint64_t>(half) * stride, stride, half));
}

template <uint32_t kF> void Chunk(const uint32_t* source, uint32_t stride, uint32_t* out)
{
    const __m256i rows = Rows(source, stride, kF);
    // Neighbours 0 and 1, 2 and 3, ...: even pixels to the low half, odd ones to the high half.
    const __m256i split
        = _mm256_permutevar8x32_epi32(rows, _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7));
    __m128i v = _mm_avg_epu8(_mm256_castsi256_si128(split), _mm256_extracti128_si256(split, 1));
    if constexpr (kF == 2) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), v);
        return;
    }
    v = _mm_shuffle_epi32(v, _MM_SHUFFLE(3, 1, 2, 0));
    v = _mm_avg_epu8(v, _mm_srli_si128(v, 8));
    if constexpr (kF == 4) {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out), v);
        return;
    }
    v = _mm_avg_epu8(v, _mm_srli_si128(v, 4));
    *out = static_cast<uint32_t>(_mm_cvtsi128_si32(v));
}

// Two neighbouring chunks of two rows at once, as Chunk<2> averages each: the rows' averages of
// 16 pixels, then the even pixels with the odd ones, in chunk order.
inline void TwoChunksOfTwoRows(const uint32_t* source, uint32_t stride, uint32_t* out)
{
    const __m256i a = _mm256_avg_epu8(Row(source), Row(source + stride));
    const __m256i b = _mm256_avg_epu8(Row(source + 8), Row(source + 8 + stride));
    const __m256 af = _mm256_castsi256_ps(a);
    const __m256 bf = _mm256_castsi256_ps(b);
    // Lane by lane: pixels 0 2 of a, 0 2 of b, then 4 6 of a, 4 6 of b; and the odd ones.
    const __m256i even = _mm256_castps_si256(_mm256_shuffle_ps(af, bf, 0x88));
    const __m256i odd = _mm256_castps_si256(_mm256_shuffle_ps(af, bf, 0xDD));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out),
        _mm256_permute4x64_epi64(_mm256_avg_epu8(even, odd), 0xD8));
}

// The chunks of a span as Spans<kF, Chunk<kF>> averages them, fetching the next block row's kF
// rows meanwhile, one cache line of each per two chunks: a frame read row by row in blocks of
// rows is read several streams at a time, which the processor's own prefetching follows too
// late at each new block row. Prefetches past the frame's end fault nothing.
template <uint32_t kF>
void SpansAhead(const uint32_t* source, uint32_t stride, uint32_t* out, uint32_t chunks)
{
    const uint64_t ahead = uint64_t{kF} * stride;
    for (uint32_t c = 0; c < chunks; ++c) {
        const uint32_t* p = source + 8 * static_cast<uint64_t>(c);
        if (c % 2 == 0) {
            for (uint32_t r = 0; r < kF; ++r) {
                _mm_prefetch(
                    reinterpret_cast<const char*>(p + ahead + uint64_t{r} * stride), _MM_HINT_T0);
            }
        }
        if constexpr (kF == 2) {
            if (c + 1 < chunks) {
                TwoChunksOfTwoRows(p, stride, out + c * 4);
                ++c;
                continue;
            }
        }
        Chunk<kF>(p, stride, out + c * (8 / kF));
    }
}

}  // namespace

ChunkFunction ReduceChunkAvx2(uint32_t power)
{
    return ByPower<ChunkFunction>(power, Chunk<2>, Chunk<4>, Chunk<8>);
}

SpanFunction ReduceSpanAvx2(uint32_t power)
{
    return ByPower<SpanFunction>(power, SpansAhead<2>, SpansAhead<4>, SpansAhead<8>);
}

}  // namespace Reduction
}  // namespace Quor
