// Compiled with -mavx2; only called when the processor probe reports AVX2.
#include "quor/BlendKernel.h"
#include "quor/ColorMap.h"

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
// are the source at the row record's two offsets, so the column offsets index them directly, and
// `readable` pixels may be read from either, and `ahead` pixels on from them lie the next row's
// taps when that is not 0. Where the group's taps lie within a window of 16 or
// 24 pixels, as those of a layer that is scaled but not turned do, they come from two or three
// whole vectors of the rows instead of 32 single loads: the same pixels.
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

// The colour map per pixel: the three channel terms load as one vector each, so the four lanes
// compute blue, green, red (and an unused fourth) in the same order as the scalar form.
inline uint32_t MapPixel(uint32_t p, const ColorMap& map)
{
    const uint32_t b = p & 0xFF;
    const uint32_t g = (p >> 8) & 0xFF;
    const uint32_t r = (p >> 16) & 0xFF;
    const uint32_t brightest = b > g ? (b > r ? b : r) : (g > r ? g : r);
    __m256d v = _mm256_add_pd(
        _mm256_load_pd(map.BlueTerms()[b].out), _mm256_load_pd(map.GreenTerms()[g].out));
    v = _mm256_add_pd(v, _mm256_load_pd(map.RedTerms()[r].out));
    v = _mm256_sub_pd(v, _mm256_broadcast_sd(map.SaturationTerms() + brightest));
    v = _mm256_min_pd(_mm256_max_pd(v, _mm256_setzero_pd()), _mm256_set1_pd(255.0));
    const __m128i channels = _mm256_cvttpd_epi32(v);
    const __m128i packed = _mm_shuffle_epi8(
        channels, _mm_setr_epi8(0, 4, 8, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1));
    return static_cast<uint32_t>(_mm_cvtsi128_si32(packed)) | (p & 0xFF000000u);
}

// Output channel j of eight pixels by the map's linear form, in whole units; `near` gathers the
// lanes within the form's window of a multiple of 4096, where the form may truncate otherwise than
// the double terms.
template <int j>
__attribute__((always_inline)) inline __m256i MapChannel(
    const ColorMap::LinearForm& l, __m256 b, __m256 g, __m256 r, __m256 sat, __m256i& near)
{
    const __m256 v = _mm256_sub_ps(
        _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(_mm256_set1_ps(l.blue[j]), b),
                          _mm256_mul_ps(_mm256_set1_ps(l.green[j]), g)),
            _mm256_add_ps(_mm256_mul_ps(_mm256_set1_ps(l.red[j]), r), _mm256_set1_ps(l.offset[j]))),
        sat);
    const __m256i units = _mm256_cvtps_epi32(v);
    const __m256i window = _mm256_set1_epi32(l.window);
    const __m256i fraction = _mm256_and_si256(
        _mm256_add_epi32(units, window), _mm256_set1_epi32((1 << ColorMap::kFractionBits) - 1));
    near = _mm256_or_si256(near, _mm256_cmpgt_epi32(_mm256_add_epi32(window, window), fraction));
    return _mm256_srai_epi32(units, ColorMap::kFractionBits);
}

// The lanes set in `exact` of eight pixels through MapPixel, the others kept from `out`.
__attribute__((noinline)) __m256i MapLanes(__m256i s, __m256i out, int exact, const ColorMap& map)
{
    alignas(32) uint32_t in[8];
    alignas(32) uint32_t pixels[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(in), s);
    _mm256_store_si256(reinterpret_cast<__m256i*>(pixels), out);
    for (; exact != 0; exact &= exact - 1) {
        const int lane = __builtin_ctz(static_cast<unsigned>(exact));
        pixels[lane] = MapPixel(in[lane], map);
    }
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(pixels));
}

// Eight pixels through the map's linear form; the lanes with a channel too near a whole number
// for that form to truncate as the double terms do take MapPixel instead. Saturating packs clamp
// the channels to 0 .. 255, then each 128-bit half is turned from channel-major to pixel order.
__attribute__((always_inline)) inline __m256i Map8(__m256i s, const ColorMap& map)
{
    const ColorMap::LinearForm& l = map.Linear();
    const __m256i byte = _mm256_set1_epi32(0xFF);
    const __m256i bi = _mm256_and_si256(s, byte);
    const __m256i gi = _mm256_and_si256(_mm256_srli_epi32(s, 8), byte);
    const __m256i ri = _mm256_and_si256(_mm256_srli_epi32(s, 16), byte);
    const __m256 b = _mm256_cvtepi32_ps(bi);
    const __m256 g = _mm256_cvtepi32_ps(gi);
    const __m256 r = _mm256_cvtepi32_ps(ri);
    const __m256 sat = _mm256_mul_ps(_mm256_set1_ps(l.saturation),
        _mm256_cvtepi32_ps(_mm256_max_epi32(_mm256_max_epi32(bi, gi), ri)));
    __m256i near = _mm256_setzero_si256();
    const __m256i blue = MapChannel<0>(l, b, g, r, sat, near);
    const __m256i green = MapChannel<1>(l, b, g, r, sat, near);
    const __m256i red = MapChannel<2>(l, b, g, r, sat, near);
    const __m256i channels = _mm256_packus_epi16(
        _mm256_packs_epi32(blue, green), _mm256_packs_epi32(red, _mm256_srli_epi32(s, 24)));
    const __m256i out = _mm256_shuffle_epi8(channels,
        _mm256_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15, 0, 4, 8, 12, 1, 5, 9,
            13, 2, 6, 10, 14, 3, 7, 11, 15));
    const int exact = l.usable ? _mm256_movemask_ps(_mm256_castsi256_ps(near)) : 0xFF;
    return exact == 0 ? out : MapLanes(s, out, exact, map);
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

// Group g of the row; `mask` holds the lanes to draw unless the whole group is.
template <bool kBlend, bool kMapped>
__attribute__((always_inline)) inline void Draw8(const int* rowFirst, const int* rowSecond,
    uint32_t* row, uint32_t g, const KernelColumns& columns, const RowWeights& weights,
    const ColorMap* map, __m256i mask, bool whole, uint64_t readable, int64_t ahead)
{
    const __m256i w = weights.At(columns.weight + size_t{g} * 8, columns.halfWeights);
    __m256i s = Sample8(rowFirst, rowSecond, columns, g, w, readable, ahead);
    if constexpr (kMapped) {
        s = Map8(s, *map);
    }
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

}  // namespace

namespace BlendKernelAvx2 {

template <bool kBlend, bool kMapped>
void Spans(const KernelContext& context, const uint32_t* source, uint32_t* row,
    const SampleTaps& taps, const uint32_t*, const Span* spans, size_t count)
{
    // A copy, so that the compiler need not reload it after every store into the row.
    const KernelColumns columns = context.columns;
    const int* rowFirst = reinterpret_cast<const int*>(source + taps.offset[0]);
    const int* rowSecond = reinterpret_cast<const int*>(source + taps.offset[2]);
    const RowWeights weights(taps.weightIndex);
    const ColorMap* map = context.colorMap;
    const uint32_t furthest = taps.offset[0] > taps.offset[2] ? taps.offset[0] : taps.offset[2];
    const uint64_t readable = columns.sourcePixels > furthest ? columns.sourcePixels - furthest : 0;
    const uint32_t nearest = taps.offset[0] < taps.offset[2] ? taps.offset[0] : taps.offset[2];
    const int64_t ahead = nearest + columns.nextRow >= 0 ? columns.nextRow : 0;
    const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    // Lanes from..to - 1 of a group.
    const auto part = [&](uint32_t from, uint32_t to) {
        return _mm256_andnot_si256(
            _mm256_cmpgt_epi32(_mm256_set1_epi32(static_cast<int>(from)), lanes),
            _mm256_cmpgt_epi32(_mm256_set1_epi32(static_cast<int>(to)), lanes));
    };
    for (size_t i = 0; i < count; ++i) {
        uint32_t x = spans[i].first;
        const uint32_t end = static_cast<uint32_t>(spans[i].last) + 1;
        if (x % 8 != 0) {
            const uint32_t g = x / 8;
            const uint32_t stop = end < g * 8 + 8 ? end : g * 8 + 8;
            Draw8<kBlend, kMapped>(rowFirst, rowSecond, row, g, columns, weights, map,
                part(x - g * 8, stop - g * 8), false, readable, ahead);
            x = g * 8 + 8;
        }
        for (; x + 8 <= end; x += 8) {
            Draw8<kBlend, kMapped>(rowFirst, rowSecond, row, x / 8, columns, weights, map, lanes,
                true, readable, ahead);
        }
        if (x < end) {
            Draw8<kBlend, kMapped>(rowFirst, rowSecond, row, x / 8, columns, weights, map,
                part(0, end - x), false, readable, ahead);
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
