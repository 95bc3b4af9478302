// Compiled with AVX-512 F and BW, FMA and BMI2; only called when the processor probe reports them.
#include "quor/ColorMapAvx512.h"

#include "quor/ColorMapAvx2.h"

#include <immintrin.h>

namespace Quor {

namespace {

// The linear form's constants, broadcast once per call.
struct WideFormVectors {
    __m512 blue[3];
    __m512 green[3];
    __m512 red[3];
    __m512 offset;
    // The saturation coefficient negated.
    __m512 desaturation;
    __m512i twoWindows;

    // Each constant broadcast by name rather than in a loop, which the compiler would leave
    // on the stack to be reloaded in every step.
    explicit WideFormVectors(const ColorMap::LinearForm& l)
        : blue{_mm512_set1_ps(l.blue[0]), _mm512_set1_ps(l.blue[1]), _mm512_set1_ps(l.blue[2])}
        , green{_mm512_set1_ps(l.green[0]), _mm512_set1_ps(l.green[1]), _mm512_set1_ps(l.green[2])}
        , red{_mm512_set1_ps(l.red[0]), _mm512_set1_ps(l.red[1]), _mm512_set1_ps(l.red[2])}
        , offset(_mm512_set1_ps(l.offset))
        , desaturation(_mm512_set1_ps(-l.saturation))
        , twoWindows(_mm512_set1_epi16(static_cast<short>(2 * l.window)))
    { }
};

// Channel j of sixteen pixels in whole units, as FormUnits<true, j>.
template <int j>
__attribute__((always_inline)) inline __m512i WideFormUnits(
    const WideFormVectors& f, __m512 b, __m512 g, __m512 r, __m512 shared)
{
    return _mm512_cvtps_epi32(_mm512_fmadd_ps(
        f.red[j], r, _mm512_fmadd_ps(f.green[j], g, _mm512_fmadd_ps(f.blue[j], b, shared))));
}

// N vectors of sixteen pixels by the linear form: lane for lane the operations of MapSteps<true, N>,
// rounded alike, so its error bound holds here too. `near[k]` gets a bit per pixel of s[k] with a
// channel whose units end in fewer than two windows. The upper 16 bits of each channel pack as
// there; the shuffle into pixel order keeps alpha through its mask. Each step is taken for all N
// vectors before the next, so that the processor, which holds only a few steps' worth of waiting
// operations, finds N independent ones among them instead of one long chain.
template <int N>
__attribute__((always_inline)) inline void MapVectors(
    const WideFormVectors& f, const __m512i (&s)[N], __m512i (&out)[N], uint32_t (&near)[N])
{
    const __m512i pickGreen
        = _mm512_set4_epi32(static_cast<int>(0xFFFFFF0Du), static_cast<int>(0xFFFFFF09u),
            static_cast<int>(0xFFFFFF05u), static_cast<int>(0xFFFFFF01u));
    const __m512i pickRed
        = _mm512_set4_epi32(static_cast<int>(0xFFFFFF0Eu), static_cast<int>(0xFFFFFF0Au),
            static_cast<int>(0xFFFFFF06u), static_cast<int>(0xFFFFFF02u));
    // Word 2i + 1 (the whole part) of blue to word 2i, that of green to word 2i + 1.
    const __m512i wholeParts = _mm512_set_epi16(63, 31, 61, 29, 59, 27, 57, 25, 55, 23, 53, 21, 51,
        19, 49, 17, 47, 15, 45, 13, 43, 11, 41, 9, 39, 7, 37, 5, 35, 3, 33, 1);
    __m512 b[N];
    __m512 g[N];
    __m512 r[N];
    __m512 shared[N];
    __m512i blue[N];
    __m512i green[N];
    __m512i red[N];
#pragma GCC unroll 4
    for (int k = 0; k < N; ++k) {
        b[k] = _mm512_cvtepi32_ps(_mm512_and_si512(s[k], _mm512_set1_epi32(0xFF)));
        g[k] = _mm512_cvtepi32_ps(_mm512_shuffle_epi8(s[k], pickGreen));
        r[k] = _mm512_cvtepi32_ps(_mm512_shuffle_epi8(s[k], pickRed));
    }
#pragma GCC unroll 4
    for (int k = 0; k < N; ++k) {
        shared[k] = _mm512_fmadd_ps(
            f.desaturation, _mm512_max_ps(_mm512_max_ps(b[k], g[k]), r[k]), f.offset);
    }
#pragma GCC unroll 4
    for (int k = 0; k < N; ++k) {
        blue[k] = WideFormUnits<0>(f, b[k], g[k], r[k], shared[k]);
        green[k] = WideFormUnits<1>(f, b[k], g[k], r[k], shared[k]);
        red[k] = WideFormUnits<2>(f, b[k], g[k], r[k], shared[k]);
    }
#pragma GCC unroll 4
    for (int k = 0; k < N; ++k) {
        // The low 16 bits of each lane end as the smallest fraction of its three channels; only
        // those (the even 16-bit lanes) are compared.
        const __m512i nearest = _mm512_min_epu16(_mm512_min_epu16(blue[k], green[k]), red[k]);
        near[k] = _pext_u32(
            _mm512_mask_cmplt_epu16_mask(0x55555555u, nearest, f.twoWindows), 0x55555555u);
        const __m512i blueGreen = _mm512_permutex2var_epi16(blue[k], wholeParts, green[k]);
        // Red packs unshifted: its upper 16 bits land in the odd bytes of the pack's upper half.
        const __m512i channels = _mm512_packus_epi16(blueGreen, red[k]);
        out[k] = _mm512_mask_shuffle_epi8(s[k], 0x7777777777777777ull, channels,
            _mm512_set4_epi32(0x000F0706, 0x000D0504, 0x000B0302, 0x00090100));
    }
}

// N vectors of sixteen pixels from group j on, the last one's `lanes` only; each vector's lanes
// near a boundary go to nearLanes[its first group / 2].
template <int N>
__attribute__((always_inline)) inline void MapRun(const WideFormVectors& f, const uint32_t* sampled,
    uint32_t* mapped, size_t j, __mmask16 lanes, uint16_t* nearLanes)
{
    __m512i s[N];
    __m512i out[N];
    uint32_t near[N];
#pragma GCC unroll 4
    for (int k = 0; k < N; ++k) {
        s[k] = _mm512_maskz_loadu_epi32(k + 1 < N ? 0xFFFF : lanes, sampled + (j + 2 * k) * 8);
    }
    MapVectors<N>(f, s, out, near);
#pragma GCC unroll 4
    for (int k = 0; k < N; ++k) {
        const __mmask16 used = k + 1 < N ? 0xFFFF : lanes;
        _mm512_mask_storeu_epi32(mapped + (j + 2 * k) * 8, used, out[k]);
        nearLanes[(j + 2 * k) / 2] = static_cast<uint16_t>(near[k] & used);
    }
}

// Every group through MapVectors, four groups (two vectors) at a time, then two, then one, then
// the groups with lanes near a boundary listed as FormGroups lists them. They are listed after
// the mapping, with a branch per vector: they are rare, so the branch is seldom taken, and the
// mapping's steps are left without the listing's work between them.
size_t WideFormGroups(
    const ColorMap& map, const uint32_t* sampled, uint32_t* mapped, size_t groups, uint32_t* listed)
{
    const WideFormVectors f(map.Linear());
    uint16_t nearLanes[ColorMapAvx2::kMaxGroups / 2];
    size_t j = 0;
    for (; j + 4 <= groups; j += 4) {
        MapRun<2>(f, sampled, mapped, j, 0xFFFF, nearLanes);
    }
    if (j + 2 <= groups) {
        MapRun<1>(f, sampled, mapped, j, 0xFFFF, nearLanes);
        j += 2;
    }
    if (j < groups) {
        MapRun<1>(f, sampled, mapped, j, 0x00FF, nearLanes);
    }
    size_t count = 0;
    for (size_t v = 0; v < (groups + 1) / 2; ++v) {
        const uint32_t n = nearLanes[v];
        if (n == 0) {
            continue;
        }
        if ((n & 0xFF) != 0) {
            listed[count++] = static_cast<uint32_t>(2 * v) | (n & 0xFF) << 8;
        }
        if ((n >> 8) != 0) {
            listed[count++] = static_cast<uint32_t>(2 * v + 1) | (n >> 8) << 8;
        }
    }
    return count;
}

}  // namespace

namespace ColorMapAvx512 {

void Map(const ColorMap& map, const uint32_t* sampled, uint32_t* mapped, size_t groups)
{
    MapGroups(map, sampled, mapped, groups, WideFormGroups);
}

size_t MapByForm(
    const ColorMap& map, const uint32_t* sampled, uint32_t* mapped, size_t groups, uint32_t* listed)
{
    return WideFormGroups(map, sampled, mapped, groups, listed);
}

}  // namespace ColorMapAvx512

}  // namespace Quor
