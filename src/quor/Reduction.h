#pragma once

#include <cstdint>

namespace Quor {

// Box averaging that fills the work buffers of layers shown at less than half size. Positions
// and strides are in 4-byte pixels.
namespace Reduction {

// Averages an 8-pixel-wide, f-row chunk into 8 / f pixels.
using ChunkFunction = void (*)(const uint32_t* source, uint32_t stride, uint32_t* out);
// Averages `chunks` such chunks side by side, the chunk function inlined: one call per span of a
// row rather than per 8 pixels.
using SpanFunction
    = void (*)(const uint32_t* source, uint32_t stride, uint32_t* out, uint32_t chunks);

// floor((a + b) / 2) in each byte.
inline uint32_t AvgDown(uint32_t a, uint32_t b)
{
    return (a & b) + (((a ^ b) >> 1) & 0x7F7F7F7Fu);
}

// Pairwise tree of AvgDown over n (a power of two, at least 2) pixels `stride` apart.
uint32_t AverageColumn(const uint32_t* p, uint32_t stride, uint32_t n);
// The n column averages of an n x n block, averaged in the same tree.
void AverageBlock(const uint32_t* p, uint32_t stride, uint32_t* out, uint32_t n);
// Per channel the truncated mean of a w x h rectangle.
void AverageRect(const uint32_t* p, uint32_t stride, uint32_t* out, uint32_t w, uint32_t h);

// The one of three functions for log2 f = 1, 2, 3; null for any other power. Internal to each
// unit, so that the AVX2 unit's copy is never the one the others call.
template <typename Function>
static inline Function ByPower(uint32_t power, Function f2, Function f4, Function f8)
{
    return power == 1 ? f2 : power == 2 ? f4 : power == 3 ? f8 : nullptr;
}

// The chunks of a span one after the other, each by Chunk<kF>. Internal to each unit.
template <uint32_t kF, void (*kChunk)(const uint32_t*, uint32_t, uint32_t*)>
static inline void Spans(const uint32_t* source, uint32_t stride, uint32_t* out, uint32_t chunks)
{
    for (uint32_t c = 0; c < chunks; ++c) {
        kChunk(source + 8 * static_cast<uint64_t>(c), stride, out + c * (8 / kF));
    }
}

// Chunk functions for f = 2, 4, 8 (by log2 f = 1, 2, 3); null for any other power.
ChunkFunction ReduceChunk(uint32_t power);
// The AVX2 forms round each pairwise average up, so a channel can come out one higher.
ChunkFunction ReduceChunkAvx2(uint32_t power);
// Span functions of the same chunks, for f = 2, 4, 8; null for any other power.
SpanFunction ReduceSpan(uint32_t power);
SpanFunction ReduceSpanAvx2(uint32_t power);

}  // namespace Reduction

}  // namespace Quor
