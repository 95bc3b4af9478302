#pragma once

// For the vector units and their tests only: the colour map over groups of eight pixels, compiled
// once with AVX2 and once with AVX2 and FMA; the AVX-512 unit takes its exact fallback and its
// two passes from here too. Everything here but the entry points has internal linkage, so that
// no unit links code another compiled for its own instruction set.
#include "quor/ColorMap.h"

#include <cstddef>
#include <cstdint>
#include <immintrin.h>

namespace Quor {

namespace ColorMapAvx2 {

// The most groups of eight pixels one call maps.
inline constexpr size_t kMaxGroups = 32;

// Maps groups · 8 pixels of `sampled` (32-byte aligned) into `mapped`, alpha kept: the same bytes
// as ColorMap::Apply. Fma needs a processor with FMA as well as AVX2.
void Map(const ColorMap& map, const uint32_t* sampled, uint32_t* mapped, size_t groups);
void MapFma(const ColorMap& map, const uint32_t* sampled, uint32_t* mapped, size_t groups);

// The first of Map's two passes alone, for a map whose linear form is usable: every group by the
// form, and into `listed` (kMaxGroups entries) each group with lanes near a truncation boundary as
// its index | its lanes << 8; returns how many it listed. No lane but those listed may differ
// from ColorMap::Apply.
size_t MapByForm(const ColorMap& map, const uint32_t* sampled, uint32_t* mapped, size_t groups,
    uint32_t* listed);
size_t MapByFormFma(const ColorMap& map, const uint32_t* sampled, uint32_t* mapped, size_t groups,
    uint32_t* listed);

}  // namespace ColorMapAvx2

namespace {

// One pixel by the double terms: the three channel terms load as one vector each, so the four
// lanes compute blue, green, red (and an unused fourth) in the same order as the scalar form.
inline uint32_t MapPixelExactly(uint32_t p, const ColorMap& map)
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

// a·b + c, fused or rounded twice.
template <bool kFma>
__attribute__((always_inline)) inline __m256 MulAdd(__m256 a, __m256 b, __m256 c)
{
    if constexpr (kFma) {
        return _mm256_fmadd_ps(a, b, c);
    } else {
        return _mm256_add_ps(_mm256_mul_ps(a, b), c);
    }
}

// The linear form's constants, broadcast once per call.
struct FormVectors {
    __m256 blue[3];
    __m256 green[3];
    __m256 red[3];
    __m256 offset;
    // The saturation coefficient negated.
    __m256 desaturation;
    // Two windows in the low 16 bits of each lane, 0 in the upper ones.
    __m256i twoWindows;

    explicit FormVectors(const ColorMap::LinearForm& l)
    {
        for (int j = 0; j < 3; ++j) {
            blue[j] = _mm256_set1_ps(l.blue[j]);
            green[j] = _mm256_set1_ps(l.green[j]);
            red[j] = _mm256_set1_ps(l.red[j]);
        }
        offset = _mm256_set1_ps(l.offset);
        desaturation = _mm256_set1_ps(-l.saturation);
        twoWindows = _mm256_set1_epi32(2 * l.window);
    }
};

// Channel j of eight pixels by the linear form, in whole units with the window added, from the
// offset less the saturation term that the three channels share. A diagonal form's other two
// products are exactly 0 and would add nothing: they are left out.
template <bool kFma, bool kDiagonal, int j>
__attribute__((always_inline)) inline __m256i FormUnits(
    const FormVectors& f, __m256 b, __m256 g, __m256 r, __m256 shared)
{
    if constexpr (kDiagonal) {
        if constexpr (j == 0) {
            return _mm256_cvtps_epi32(MulAdd<kFma>(f.blue[0], b, shared));
        } else if constexpr (j == 1) {
            return _mm256_cvtps_epi32(MulAdd<kFma>(f.green[1], g, shared));
        } else {
            return _mm256_cvtps_epi32(MulAdd<kFma>(f.red[2], r, shared));
        }
    }
    return _mm256_cvtps_epi32(
        MulAdd<kFma>(f.red[j], r, MulAdd<kFma>(f.green[j], g, MulAdd<kFma>(f.blue[j], b, shared))));
}

// The groups one step of FormGroups maps together.
inline constexpr int kGroupsPerStep = 4;

// N groups of eight pixels by the linear form. Each channel's whole part is its upper 16 bits: two
// channels interleave as 16-bit lanes and red packs unshifted, so a saturating pack clamps the
// whole parts to 0 .. 255 (red's in the odd bytes of the pack's upper half), a shuffle puts them in
// pixel order and alpha is kept. `near[k]` is non-zero in each lane of s[k] with a channel whose
// units end in fewer than two windows: there the form may truncate otherwise than the double
// terms. Each step is taken for all N groups before the next, so that the processor, which holds
// only a few steps' worth of waiting operations, finds N independent ones among them instead of
// one long chain.
template <bool kFma, bool kDiagonal, int N>
__attribute__((always_inline)) inline void MapSteps(
    const FormVectors& f, const __m256i (&s)[N], __m256i (&out)[N], __m256i (&near)[N])
{
    const __m256i pickGreen = _mm256_setr_epi8(1, -1, -1, -1, 5, -1, -1, -1, 9, -1, -1, -1, 13, -1,
        -1, -1, 1, -1, -1, -1, 5, -1, -1, -1, 9, -1, -1, -1, 13, -1, -1, -1);
    const __m256i pickRed = _mm256_setr_epi8(2, -1, -1, -1, 6, -1, -1, -1, 10, -1, -1, -1, 14, -1,
        -1, -1, 2, -1, -1, -1, 6, -1, -1, -1, 10, -1, -1, -1, 14, -1, -1, -1);
    const __m256i inPixelOrder = _mm256_setr_epi8(0, 1, 9, -1, 2, 3, 11, -1, 4, 5, 13, -1, 6, 7, 15,
        -1, 0, 1, 9, -1, 2, 3, 11, -1, 4, 5, 13, -1, 6, 7, 15, -1);
    __m256 b[N];
    __m256 g[N];
    __m256 r[N];
    __m256 shared[N];
    __m256i blue[N];
    __m256i green[N];
    __m256i red[N];
#pragma GCC unroll 4
    for (int k = 0; k < N; ++k) {
        b[k] = _mm256_cvtepi32_ps(_mm256_and_si256(s[k], _mm256_set1_epi32(0xFF)));
        g[k] = _mm256_cvtepi32_ps(_mm256_shuffle_epi8(s[k], pickGreen));
        r[k] = _mm256_cvtepi32_ps(_mm256_shuffle_epi8(s[k], pickRed));
    }
#pragma GCC unroll 4
    for (int k = 0; k < N; ++k) {
        shared[k] = MulAdd<kFma>(
            f.desaturation, _mm256_max_ps(_mm256_max_ps(b[k], g[k]), r[k]), f.offset);
    }
#pragma GCC unroll 4
    for (int k = 0; k < N; ++k) {
        blue[k] = FormUnits<kFma, kDiagonal, 0>(f, b[k], g[k], r[k], shared[k]);
        green[k] = FormUnits<kFma, kDiagonal, 1>(f, b[k], g[k], r[k], shared[k]);
        red[k] = FormUnits<kFma, kDiagonal, 2>(f, b[k], g[k], r[k], shared[k]);
    }
#pragma GCC unroll 4
    for (int k = 0; k < N; ++k) {
        // The low 16 bits of each lane end as the smallest fraction of its three channels; the
        // saturating difference leaves the upper 16 bits 0.
        near[k] = _mm256_subs_epu16(
            f.twoWindows, _mm256_min_epu16(_mm256_min_epu16(blue[k], green[k]), red[k]));
        const __m256i blueGreen
            = _mm256_blend_epi16(_mm256_srli_epi32(blue[k], 16), green[k], 0xAA);
        const __m256i ordered
            = _mm256_shuffle_epi8(_mm256_packus_epi16(blueGreen, red[k]), inPixelOrder);
        out[k]
            = _mm256_blendv_epi8(ordered, s[k], _mm256_set1_epi32(static_cast<int>(0xFF000000u)));
    }
}

// N groups from group j on through MapSteps, their near lanes into nearLanes[j ..] and ORed into
// `any`.
template <bool kFma, bool kDiagonal, int N>
__attribute__((always_inline)) inline void MapStep(const FormVectors& f, const uint32_t* sampled,
    uint32_t* mapped, size_t j, __m256i* nearLanes, __m256i& any)
{
    __m256i s[N];
    __m256i out[N];
    __m256i near[N];
#pragma GCC unroll 4
    for (int k = 0; k < N; ++k) {
        s[k] = _mm256_load_si256(reinterpret_cast<const __m256i*>(sampled + (j + k) * 8));
    }
    MapSteps<kFma, kDiagonal, N>(f, s, out, near);
#pragma GCC unroll 4
    for (int k = 0; k < N; ++k) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(mapped + (j + k) * 8), out[k]);
        nearLanes[j + k] = near[k];
        any = _mm256_or_si256(any, near[k]);
    }
}

// Every group through MapSteps, kGroupsPerStep at a time and the rest one by one, then the groups
// with lanes near a boundary listed: they are rare, so one test of them all mostly ends the call,
// and the mapping's steps are left without the listing's work between them.
template <bool kFma, bool kDiagonal>
inline size_t FormGroups(
    const ColorMap& map, const uint32_t* sampled, uint32_t* mapped, size_t groups, uint32_t* listed)
{
    const FormVectors f(map.Linear());
    __m256i nearLanes[ColorMapAvx2::kMaxGroups];
    __m256i any = _mm256_setzero_si256();
    size_t j = 0;
    for (; j + kGroupsPerStep <= groups; j += kGroupsPerStep) {
        MapStep<kFma, kDiagonal, kGroupsPerStep>(f, sampled, mapped, j, nearLanes, any);
    }
    for (; j < groups; ++j) {
        MapStep<kFma, kDiagonal, 1>(f, sampled, mapped, j, nearLanes, any);
    }
    if (_mm256_testz_si256(any, any)) {
        return 0;
    }
    size_t count = 0;
    for (j = 0; j < groups; ++j) {
        const uint32_t lanes = 0xFFu
            ^ static_cast<uint32_t>(_mm256_movemask_ps(
                _mm256_castsi256_ps(_mm256_cmpeq_epi32(nearLanes[j], _mm256_setzero_si256()))));
        if (lanes != 0) {
            listed[count++] = static_cast<uint32_t>(j) | lanes << 8;
        }
    }
    return count;
}

// FormGroups for the map's form: the diagonal one where the form is diagonal.
template <bool kFma>
inline size_t FormGroupsFor(
    const ColorMap& map, const uint32_t* sampled, uint32_t* mapped, size_t groups, uint32_t* listed)
{
    return map.Linear().diagonal ? FormGroups<kFma, true>(map, sampled, mapped, groups, listed)
                                 : FormGroups<kFma, false>(map, sampled, mapped, groups, listed);
}

// Every group by the linear form `formGroups` (FormGroupsFor or a wider unit's equal), then the
// listed pixels through the double terms.
template <class FormPass>
__attribute__((always_inline)) inline void MapGroups(const ColorMap& map, const uint32_t* sampled,
    uint32_t* mapped, size_t groups, FormPass formGroups)
{
    if (!map.Linear().usable) {
        for (size_t i = 0; i < groups * 8; ++i) {
            mapped[i] = MapPixelExactly(sampled[i], map);
        }
        return;
    }
    uint32_t listed[ColorMapAvx2::kMaxGroups];
    const size_t count = formGroups(map, sampled, mapped, groups, listed);
    for (size_t k = 0; k < count; ++k) {
        const size_t j = listed[k] & 0xFF;
        for (uint32_t lanes = listed[k] >> 8; lanes != 0; lanes &= lanes - 1) {
            const size_t i = j * 8 + static_cast<size_t>(__builtin_ctz(lanes));
            mapped[i] = MapPixelExactly(sampled[i], map);
        }
    }
}

}  // namespace

}  // namespace Quor
