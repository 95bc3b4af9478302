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

}  // namespace

ChunkFunction ReduceChunkAvx2(uint32_t power)
{
    return ByPower<ChunkFunction>(power, Chunk<2>, Chunk<4>, Chunk<8>);
}

SpanFunction ReduceSpanAvx2(uint32_t power)
{
    return ByPower<SpanFunction>(power, Spans<2, Chunk<2>>, Spans<4, Chunk<4>>, Spans<8, Chunk<8>>);
}

}  // namespace Reduction
}  // namespace Quor
