// Compiled with -mavx2; only called when the processor probe reports AVX2.
#include "quor/BlendKernel.h"
#include "quor/ColorMapAvx2.h"
#include "quor/ColorMapAvx512.h"

#include <algorithm>
#include <immintrin.h>

namespace Quor {

namespace {

inline __m256i Shuffle(int a, int b, int c, int d)
{
    return _mm256_setr_epi8(a, a + 1, a, a + 1, a, a + 1, a, a + 1, b, b + 1, b, b + 1, b, b + 1, b,
        b + 1, c, c + 1, c, c + 1, c, c + 1, c, c + 1, d, d + 1, d, d + 1, d, d + 1, d, d + 1);
}

// Weighted sums of one interleaved pair of taps per channel: the taps arrive offset by -128 (their
// top bit flipped) to be the signed factors, so the weights need not be split, and as a pair's two
// weights add up to at most 256 their sum cannot saturate. Each 16-bit lane holds
// Σ w·t - 128·Σ w.
inline __m256i Weighted(__m256i taps01, __m256i taps23, __m256i w, __m256i pick01, __m256i pick23)
{
    return _mm256_add_epi16(_mm256_maddubs_epi16(_mm256_shuffle_epi8(w, pick01), taps01),
        _mm256_maddubs_epi16(_mm256_shuffle_epi8(w, pick23), taps23));
}

// Eight pixels at eight offsets, loaded one by one: faster than the gather instruction on
// processors that microcode it, and the same values.
inline __m256i Gather8(const int* base, const uint32_t* o)
{
    return _mm256_setr_epi32(base[o[0]], base[o[1]], base[o[2]], base[o[3]], base[o[4]], base[o[5]],
        base[o[6]], base[o[7]]);
}

// Eight pixels at the group's offsets from `window`, which holds 16 pixels, or 24 for kWide; bit 31
// of an offset selects the second eight, bit 30 the third.
template <bool kWide>
__attribute__((always_inline)) inline __m256i Pick(const int* window, __m256i offsets)
{
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(window));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(window + 8));
    __m256 taps = _mm256_blendv_ps(_mm256_castsi256_ps(_mm256_permutevar8x32_epi32(a, offsets)),
        _mm256_castsi256_ps(_mm256_permutevar8x32_epi32(b, offsets)), _mm256_castsi256_ps(offsets));
    if constexpr (kWide) {
        const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(window + 16));
        taps = _mm256_blendv_ps(taps, _mm256_castsi256_ps(_mm256_permutevar8x32_epi32(c, offsets)),
            _mm256_castsi256_ps(_mm256_slli_epi32(offsets, 1)));
    }
    return _mm256_castps_si256(taps);
}

// The bilinear weights of one row for eight columns, computed rather than looked up: with
// P = i·r for column weight index i and row weight index r, and Q = P / 256 rounded to nearest
// (halves down), the table's largest-remainder rounding gives Q, r - Q, i - Q and 256 - r - i + Q,
// but Q + 1, r - Q, i - Q - 1, 256 - r - i + Q when the remainder is exactly one half. As one
// 32-bit word that is Q·0x00FEFF01 + i·0xFF010000 + r·2^8 + (256 - r)·2^24, plus 0xFFFF0001 for a
// half. Index 0 has weights 32, 32, 32, 32 instead, which only `halfWeights` columns hold.
struct RowWeights {
    __m256i r;
    __m256i rowTerm;

    explicit RowWeights(uint32_t index)
        : r(_mm256_set1_epi32(static_cast<int>(index)))
        , rowTerm(_mm256_set1_epi32(static_cast<int>((index << 8) + ((256 - index) << 24))))
    { }

    __attribute__((always_inline)) __m256i At(const uint32_t* weight, bool halfWeights) const
    {
        const __m256i i = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(weight));
        // Both factors are below 256, so the 16-bit product is whole and the upper half stays 0.
        const __m256i p = _mm256_mullo_epi16(i, r);
        const __m256i q = _mm256_srli_epi32(_mm256_add_epi32(p, _mm256_set1_epi32(127)), 8);
        const __m256i half = _mm256_cmpeq_epi32(
            _mm256_and_si256(p, _mm256_set1_epi32(0xFF)), _mm256_set1_epi32(128));
        __m256i w = _mm256_add_epi32(
            _mm256_add_epi32(_mm256_mullo_epi32(q, _mm256_set1_epi32(0x00FEFF01)),
                _mm256_mullo_epi32(i, _mm256_set1_epi32(static_cast<int>(0xFF010000u)))),
            _mm256_add_epi32(
                rowTerm, _mm256_and_si256(half, _mm256_set1_epi32(static_cast<int>(0xFFFF0001u)))));
        if (halfWeights) {
            w = _mm256_blendv_epi8(
                w, _mm256_set1_epi32(0x20202020), _mm256_cmpeq_epi32(i, _mm256_setzero_si256()));
        }
        return w;
    }
};

// Eight sampled pixels of the columns of group g with their weights `w`; rowFirst and rowSecond
// are the source at the row record's two offsets, so the column offsets index them directly;
// `readable` pixels may be read from either, and `ahead` pixels on from them lie the next row's
// taps unless that is 0. Where the group's taps lie within a window of 16 or 24 pixels, as those
// of a layer that is scaled but not turned do, they come from two or three whole vectors of the
// rows instead of 32 single loads: the same pixels.
__attribute__((always_inline)) inline __m256i Sample8(const int* rowFirst, const int* rowSecond,
    const KernelColumns& c, uint32_t g, __m256i w, uint64_t readable, int64_t ahead)
{
    const uint32_t base = c.groupBase[g];
    const uint32_t window = c.groupWindow[g];
    const uint32_t* offsets = c.groupTaps + size_t{g} * 16;
    __m256i t0;
    __m256i t1;
    __m256i t2;
    __m256i t3;
    if (window != 0 && uint64_t{base} + window <= readable) {
        // The next row's taps, which the source rows' own prefetching starts too late for: at
        // each new row it must find the stream again.
        if (ahead != 0 && int64_t{base} + ahead + window <= static_cast<int64_t>(readable)) {
            _mm_prefetch(reinterpret_cast<const char*>(rowFirst + base + ahead), _MM_HINT_T0);
            _mm_prefetch(reinterpret_cast<const char*>(rowSecond + base + ahead), _MM_HINT_T0);
        }
        const __m256i f = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(offsets));
        const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(offsets + 8));
        if (window == 16) {
            t0 = Pick<false>(rowFirst + base, f);
            t1 = Pick<false>(rowFirst + base, s);
            t2 = Pick<false>(rowSecond + base, f);
            t3 = Pick<false>(rowSecond + base, s);
        } else {
            t0 = Pick<true>(rowFirst + base, f);
            t1 = Pick<true>(rowFirst + base, s);
            t2 = Pick<true>(rowSecond + base, f);
            t3 = Pick<true>(rowSecond + base, s);
        }
    } else {
        const uint32_t* first = c.first + size_t{g} * 8;
        const uint32_t* second = c.second + size_t{g} * 8;
        t0 = Gather8(rowFirst, first);
        t1 = Gather8(rowFirst, second);
        t2 = Gather8(rowSecond, first);
        t3 = Gather8(rowSecond, second);
    }
    const __m256i sign = _mm256_set1_epi8(static_cast<char>(0x80));
    t0 = _mm256_xor_si256(t0, sign);
    t1 = _mm256_xor_si256(t1, sign);
    t2 = _mm256_xor_si256(t2, sign);
    t3 = _mm256_xor_si256(t3, sign);
    const __m256i low = Weighted(_mm256_unpacklo_epi8(t0, t1), _mm256_unpacklo_epi8(t2, t3), w,
        Shuffle(0, 4, 0, 4), Shuffle(2, 6, 2, 6));
    const __m256i high = Weighted(_mm256_unpackhi_epi8(t0, t1), _mm256_unpackhi_epi8(t2, t3), w,
        Shuffle(8, 12, 8, 12), Shuffle(10, 14, 10, 14));
    // Weights summing to 256 leave Σ w·t - 32768, so the high byte, read as signed, is
    // floor(Σ w·t / 256) - 128.
    __m256i sample = _mm256_xor_si256(
        _mm256_packs_epi16(_mm256_srai_epi16(low, 8), _mm256_srai_epi16(high, 8)), sign);
    if (c.halfWeights) {
        // Weights summing to 128 leave Σ w·t - 16384: 64 too much after the same steps.
        const __m256i half = _mm256_cmpeq_epi32(w, _mm256_set1_epi32(0x20202020));
        sample = _mm256_sub_epi8(sample, _mm256_and_si256(half, _mm256_set1_epi8(64)));
    }
    return sample;
}

inline __m256i Blend8(__m256i d, __m256i s)
{
    const __m256i zero = _mm256_setzero_si256();
    const __m256i full = _mm256_or_si256(s, _mm256_set1_epi32(static_cast<int>(0xFF000000u)));
    const __m256i pickLow = _mm256_setr_epi8(3, -1, 3, -1, 3, -1, 3, -1, 7, -1, 7, -1, 7, -1, 7, -1,
        3, -1, 3, -1, 3, -1, 3, -1, 7, -1, 7, -1, 7, -1, 7, -1);
    const __m256i pickHigh = _mm256_setr_epi8(11, -1, 11, -1, 11, -1, 11, -1, 15, -1, 15, -1, 15,
        -1, 15, -1, 11, -1, 11, -1, 11, -1, 11, -1, 15, -1, 15, -1, 15, -1, 15, -1);
    const __m256i max = _mm256_set1_epi16(255);
    const __m256i aLow = _mm256_shuffle_epi8(s, pickLow);
    const __m256i aHigh = _mm256_shuffle_epi8(s, pickHigh);
    const __m256i low = _mm256_add_epi16(
        _mm256_mullo_epi16(_mm256_unpacklo_epi8(d, zero), _mm256_sub_epi16(max, aLow)),
        _mm256_mullo_epi16(_mm256_unpacklo_epi8(full, zero), aLow));
    const __m256i high = _mm256_add_epi16(
        _mm256_mullo_epi16(_mm256_unpackhi_epi8(d, zero), _mm256_sub_epi16(max, aHigh)),
        _mm256_mullo_epi16(_mm256_unpackhi_epi8(full, zero), aHigh));
    return _mm256_packus_epi16(_mm256_srli_epi16(low, 8), _mm256_srli_epi16(high, 8));
}

// What drawing one row needs besides the group.
struct RowSampler {
    const int* rowFirst;
    const int* rowSecond;
    // A copy, so that the compiler need not reload it after every store into the row.
    KernelColumns columns;
    RowWeights weights;
    // The row's weights for every column when the plan keeps them, else null.
    const uint32_t* keptWeights;
    uint64_t readable;
    int64_t ahead;

    RowSampler(const KernelContext& context, const uint32_t* source, const SampleTaps& taps)
        : rowFirst(reinterpret_cast<const int*>(source + taps.offset[0]))
        , rowSecond(reinterpret_cast<const int*>(source + taps.offset[2]))
        , columns(context.columns)
        , weights(taps.weightIndex)
        , keptWeights(
              columns.weightRows != nullptr ? columns.weightRows[taps.weightIndex] : nullptr)
    {
        const uint32_t furthest = std::max(taps.offset[0], taps.offset[2]);
        const uint32_t nearest = std::min(taps.offset[0], taps.offset[2]);
        readable = columns.sourcePixels > furthest ? columns.sourcePixels - furthest : 0;
        ahead = nearest + columns.nextRow >= 0 ? columns.nextRow : 0;
    }

    __attribute__((always_inline)) __m256i Sample(uint32_t g) const
    {
        const __m256i w = keptWeights != nullptr
            ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(keptWeights + size_t{g} * 8))
            : weights.At(columns.weight + size_t{g} * 8, columns.halfWeights);
        return Sample8(rowFirst, rowSecond, columns, g, w, readable, ahead);
    }
};

// Eight pixels into group g of the row, copied or blended; `mask` holds the lanes to draw unless
// the whole group is.
template <bool kBlend>
__attribute__((always_inline)) inline void Put8(
    uint32_t* row, uint32_t g, __m256i s, __m256i mask, bool whole)
{
    int* out = reinterpret_cast<int*>(row + size_t{g} * 8);
    if constexpr (kBlend) {
        const __m256i d = whole ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(out))
                                : _mm256_maskload_epi32(out, mask);
        s = Blend8(d, s);
    }
    if (whole) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), s);
    } else {
        _mm256_maskstore_epi32(out, mask, s);
    }
}

// The groups of one span: the lanes of its first and last group that lie inside it.
struct SpanGroups {
    uint32_t first;
    uint32_t last;
    __m256i head;
    __m256i tail;
    bool headWhole;
    bool tailWhole;

    explicit SpanGroups(const Span& span)
        : first(span.first / 8u)
        , last(span.last / 8u)
    {
        const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
        const int from = span.first % 8;
        const int to = span.last % 8;
        head = _mm256_cmpgt_epi32(lanes, _mm256_set1_epi32(from - 1));
        tail = _mm256_cmpgt_epi32(_mm256_set1_epi32(to + 1), lanes);
        headWhole = from == 0;
        tailWhole = to == 7;
    }

    // Whether the span covers all of group g.
    bool Whole(uint32_t g) const
    {
        return !((g == first && !headWhole) || (g == last && !tailWhole));
    }

    template <bool kBlend>
    __attribute__((always_inline)) void Put(uint32_t* row, uint32_t g, __m256i s) const
    {
        const __m256i all = _mm256_set1_epi32(-1);
        if (!Whole(g)) {
            const __m256i mask = _mm256_and_si256(g == first ? head : all, g == last ? tail : all);
            Put8<kBlend>(row, g, s, mask, false);
        } else {
            Put8<kBlend>(row, g, s, all, true);
        }
    }
};

}  // namespace

namespace BlendKernelAvx2 {

template <bool kBlend, bool kMapped>
void Spans(const KernelContext& context, const uint32_t* source, uint32_t* row,
    const SampleTaps& taps, const uint32_t*, const Span* spans, size_t count)
{
    const RowSampler sampler(context, source, taps);
    if constexpr (!kMapped) {
        for (size_t i = 0; i < count; ++i) {
            const SpanGroups groups(spans[i]);
            for (uint32_t g = groups.first; g <= groups.last; ++g) {
                groups.Put<kBlend>(row, g, sampler.Sample(g));
            }
        }
    } else {
        // Sampled and mapped a chunk at a time: the map's long chain of arithmetic, one after
        // the sampling's in the same loop, kept too few groups in flight. The chunk's output is
        // fetched while it is sampled, so that its stores, all at the end, need not wait for it.
        const auto map = context.colorMapUnit == ColorMapUnit::Avx512 ? ColorMapAvx512::Map
            : context.colorMapUnit == ColorMapUnit::Avx2Fma           ? ColorMapAvx2::MapFma
                                                                      : ColorMapAvx2::Map;
        // Aligned for the 64-byte vectors of the AVX-512 unit.
        alignas(64) uint32_t sampled[ColorMapAvx2::kMaxGroups * 8];
        alignas(64) uint32_t mapped[ColorMapAvx2::kMaxGroups * 8];
        for (size_t i = 0; i < count; ++i) {
            const SpanGroups groups(spans[i]);
            for (uint32_t chunk = groups.first; chunk <= groups.last;
                 chunk += ColorMapAvx2::kMaxGroups) {
                const uint32_t n
                    = std::min<uint32_t>(groups.last - chunk + 1, ColorMapAvx2::kMaxGroups);
                for (uint32_t j = 0; j < n; ++j) {
                    _mm256_store_si256(
                        reinterpret_cast<__m256i*>(sampled + j * 8), sampler.Sample(chunk + j));
                    _mm_prefetch(
                        reinterpret_cast<const char*>(row + size_t{chunk + j} * 8), _MM_HINT_T0);
                }
                // A copy of whole groups maps straight into the row.
                if (!kBlend && groups.Whole(chunk) && groups.Whole(chunk + n - 1)) {
                    map(*context.colorMap, sampled, row + size_t{chunk} * 8, n);
                    continue;
                }
                map(*context.colorMap, sampled, mapped, n);
                for (uint32_t j = 0; j < n; ++j) {
                    groups.Put<kBlend>(row, chunk + j,
                        _mm256_load_si256(reinterpret_cast<const __m256i*>(mapped + j * 8)));
                }
            }
        }
    }
}

template void Spans<false, false>(const KernelContext&, const uint32_t*, uint32_t*,
    const SampleTaps&, const uint32_t*, const Span*, size_t);
template void Spans<false, true>(const KernelContext&, const uint32_t*, uint32_t*,
    const SampleTaps&, const uint32_t*, const Span*, size_t);
template void Spans<true, false>(const KernelContext&, const uint32_t*, uint32_t*,
    const SampleTaps&, const uint32_t*, const Span*, size_t);
template void Spans<true, true>(const KernelContext&, const uint32_t*, uint32_t*, const SampleTaps&,
    const uint32_t*, const Span*, size_t);

}  // namespace BlendKernelAvx2

}  // namespace Quor
