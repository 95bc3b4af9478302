#pragma once

#include "quor/SpanSet.h"

#include <cstdint>

namespace Quor {

// The span kernels. Each samples the layer's source with the four bilinear taps of the plan and
// copies or blends the result into the output row; the colour-map forms pass blue, green and red
// through the context's map. The AVX2 forms give the same bytes as the scalar ones.
namespace BlendKernel {
// Copy (kBlend false) or blend, with or without the colour map; all spans of the row.
template <bool kBlend, bool kMapped>
void Spans(const KernelContext& context, const uint32_t* source, uint32_t* row,
    const SampleTaps& taps, const uint32_t* weights, const Span* spans, size_t count);

// One sampled pixel from its four taps and weight word (byte k weighs tap k).
inline uint32_t Sample(uint32_t t0, uint32_t t1, uint32_t t2, uint32_t t3, uint32_t weights);
// Blue, green and red to floor((d·(255 - a) + s·a) / 256), alpha to floor((d.a·(255 - a) + 255·a) / 256).
inline uint32_t BlendPixel(uint32_t destination, uint32_t sample);
}  // namespace BlendKernel

namespace BlendKernelAvx2 {
// The same kernels, eight pixels per step. They compute the weights of `weights`, the table row
// of taps.weightIndex, instead of loading them.
template <bool kBlend, bool kMapped>
void Spans(const KernelContext& context, const uint32_t* source, uint32_t* row,
    const SampleTaps& taps, const uint32_t* weights, const Span* spans, size_t count);
}  // namespace BlendKernelAvx2

// Every x of every span becomes opaque black.
void OpaqueFillKernel(const KernelContext&, const uint32_t*, uint32_t*, const SampleTaps&,
    const uint32_t*, const Span*, size_t);

// Fills the context's kernel table from whether it holds a colour map.
void RegisterKernels(KernelContext& context);

namespace BlendKernel {

// Four 8-bit channels spread into the 16-bit lanes of one word.
inline uint64_t Spread(uint32_t p)
{
    uint64_t v = p;
    v = (v | (v << 16)) & 0x0000FFFF0000FFFFull;
    return (v | (v << 8)) & 0x00FF00FF00FF00FFull;
}

// The high byte of each 16-bit lane, packed back into four channels.
inline uint32_t PackHigh(uint64_t v)
{
    v = (v >> 8) & 0x00FF00FF00FF00FFull;
    v = (v | (v >> 8)) & 0x0000FFFF0000FFFFull;
    return static_cast<uint32_t>(v | (v >> 16));
}

inline uint32_t Sample(uint32_t t0, uint32_t t1, uint32_t t2, uint32_t t3, uint32_t weights)
{
    const uint64_t sum = Spread(t0) * (weights & 0xFF) + Spread(t1) * ((weights >> 8) & 0xFF)
        + Spread(t2) * ((weights >> 16) & 0xFF) + Spread(t3) * (weights >> 24);
    return PackHigh(sum);
}

inline uint32_t BlendPixel(uint32_t destination, uint32_t sample)
{
    const uint32_t a = sample >> 24;
    return PackHigh(Spread(destination) * (255 - a) + Spread(sample | 0xFF000000u) * a);
}

}  // namespace BlendKernel

}  // namespace Quor
