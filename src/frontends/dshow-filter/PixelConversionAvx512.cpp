#include "frontends/dshow-filter/PixelKernels.h"

#include <immintrin.h>

namespace PixelKernelsAvx512 {

namespace {

// The weights of a luma: blue, green and red, and what is added before the shift.
struct LumaWeights {
    int32_t blue, green, red, offset;
};

// 66 R + 129 G + 25 B + 128, plus 16 x 256 so that one shift gives Y.
constexpr LumaWeights kStudioLuma{25, 129, 66, 128 + 16 * 256};
// 77 R + 150 G + 29 B + 128: the full-range luma of the 8-bit picture.
constexpr LumaWeights kFullLuma{29, 150, 77, 128};

// The weighted sums of up to sixteen pixels (those the mask picks), shifted; the pixel's blue and
// red (and green and alpha) sit in the two 16-bit halves of its 32 bits.
inline void Luma16(
    const uint8_t* pixels, uint8_t* y, const LumaWeights& w = kStudioLuma, __mmask16 mask = 0xFFFF)
{
    const __m512i px
        = mask == 0xFFFF ? _mm512_loadu_si512(pixels) : _mm512_maskz_loadu_epi32(mask, pixels);
    const __m512i blueRed = _mm512_and_si512(px, _mm512_set1_epi32(0x00FF00FF));
    const __m512i greenAlpha = _mm512_srli_epi16(px, 8);
    const __m512i sum
        = _mm512_add_epi32(_mm512_madd_epi16(blueRed, _mm512_set1_epi32(w.red << 16 | w.blue)),
            _mm512_madd_epi16(greenAlpha, _mm512_set1_epi32(w.green)));
    const __m512i luma = _mm512_srli_epi32(_mm512_add_epi32(sum, _mm512_set1_epi32(w.offset)), 8);
    if (mask == 0xFFFF) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(y), _mm512_cvtepi32_epi8(luma));
    } else {
        // Only the last pixels are masked: a masked store across a page boundary is slow on
        // some processors.
        _mm512_mask_cvtepi32_storeu_epi8(y, mask, luma);
    }
}

// U and V of eight 2 x 2 blocks: the floor of the channel averages, then 112 B - 38 R - 74 G +
// 128 and 112 R - 94 G - 18 B + 128, plus 128 x 256 so that one shift gives the value.
inline void Chroma8(const uint8_t* row0, const uint8_t* row1, uint8_t* u, uint8_t* v)
{
    // Each pair of pixels' bytes regrouped channel by channel, so that adding neighbours sums a
    // channel across the pair.
    const __m512i pairs = _mm512_broadcast_i32x4(
        _mm_setr_epi8(0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15));
    const __m512i ones = _mm512_set1_epi8(1);
    const __m512i top = _mm512_shuffle_epi8(_mm512_loadu_si512(row0), pairs);
    const __m512i bottom = _mm512_shuffle_epi8(_mm512_loadu_si512(row1), pairs);
    const __m512i averages = _mm512_srli_epi16(
        _mm512_add_epi16(_mm512_maddubs_epi16(top, ones), _mm512_maddubs_epi16(bottom, ones)), 2);
    const __m512i uWeights = _mm512_set1_epi64(
        static_cast<int64_t>(uint64_t{0} << 48 | uint64_t{static_cast<uint16_t>(-38)} << 32
            | uint64_t{static_cast<uint16_t>(-74)} << 16 | 112));
    const __m512i vWeights = _mm512_set1_epi64(static_cast<int64_t>(uint64_t{112} << 32
        | uint64_t{static_cast<uint16_t>(-94)} << 16 | uint64_t{static_cast<uint16_t>(-18)}));
    const __m512i offset = _mm512_set1_epi32(128 + 128 * 256);
    const __m512i uTerms = _mm512_madd_epi16(averages, uWeights);
    const __m512i vTerms = _mm512_madd_epi16(averages, vWeights);
    // Each block's two terms summed in the low 32 bits of its 64; the high ones are dropped.
    const __m512i uValue = _mm512_srli_epi32(
        _mm512_add_epi32(_mm512_add_epi32(uTerms, _mm512_srli_epi64(uTerms, 32)), offset), 8);
    const __m512i vValue = _mm512_srli_epi32(
        _mm512_add_epi32(_mm512_add_epi32(vTerms, _mm512_srli_epi64(vTerms, 32)), offset), 8);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(u), _mm512_cvtepi64_epi8(uValue));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(v), _mm512_cvtepi64_epi8(vValue));
}

}  // namespace

int32_t I420Blocks(const uint8_t* row0, const uint8_t* row1, uint8_t* y0, uint8_t* y1, uint8_t* u,
    uint8_t* v, int32_t width)
{
    const int32_t columns = width / 32 * 32;
    for (int32_t x = 0; x < columns; x += 32) {
        Luma16(row0 + 4 * x, y0 + x);
        Luma16(row0 + 4 * x + 64, y0 + x + 16);
        Luma16(row1 + 4 * x, y1 + x);
        Luma16(row1 + 4 * x + 64, y1 + x + 16);
        Chroma8(row0 + 4 * x, row1 + 4 * x, u + x / 2, v + x / 2);
        Chroma8(row0 + 4 * x + 64, row1 + 4 * x + 64, u + x / 2 + 8, v + x / 2 + 8);
    }
    return columns;
}

int64_t BlendRows(
    const uint8_t* top, const uint8_t* bottom, int32_t weight, uint16_t* column, int64_t count)
{
    const __m512i topWeight = _mm512_set1_epi16(static_cast<int16_t>(256 - weight));
    const __m512i bottomWeight = _mm512_set1_epi16(static_cast<int16_t>(weight));
    int64_t i = 0;
    for (; i + 32 <= count; i += 32) {
        const __m512i a
            = _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(top + i)));
        const __m512i b = _mm512_cvtepu8_epi16(
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bottom + i)));
        _mm512_storeu_si512(column + i,
            _mm512_add_epi16(
                _mm512_mullo_epi16(a, topWeight), _mm512_mullo_epi16(b, bottomWeight)));
    }
    return i;
}

int32_t StretchRow(const uint16_t* column, const int32_t* index, const uint32_t* weights,
    uint8_t* out, int32_t width)
{
    // Each pixel's left and right column values paired channel by channel and, offset by 32768
    // to fit the signed multiply-add, weighted; the weights sum to 256, so the offset takes
    // 32768 x 256 off every sum, which the rounding term gives back.
    const __m512i pairs = _mm512_broadcast_i32x4(
        _mm_setr_epi8(0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15));
    const __m512i spread = _mm512_setr_epi32(0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3);
    const auto at = [column](int32_t i) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(column + 4 * int64_t{i}));
    };
    int32_t x = 0;
    for (; x + 4 <= width; x += 4) {
        __m512i four = _mm512_castsi128_si512(at(index[x]));
        four = _mm512_inserti32x4(four, at(index[x + 1]), 1);
        four = _mm512_inserti32x4(four, at(index[x + 2]), 2);
        four = _mm512_inserti32x4(four, at(index[x + 3]), 3);
        const __m512i signedValues
            = _mm512_xor_si512(_mm512_shuffle_epi8(four, pairs), _mm512_set1_epi16(-32768));
        const __m512i w = _mm512_permutexvar_epi32(spread,
            _mm512_castsi128_si512(_mm_loadu_si128(reinterpret_cast<const __m128i*>(weights + x))));
        const __m512i sums = _mm512_srli_epi32(_mm512_add_epi32(_mm512_madd_epi16(signedValues, w),
                                                   _mm512_set1_epi32(32768 * 256 + 32768)),
            16);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * x), _mm512_cvtepi32_epi8(sums));
    }
    return x;
}

int32_t GreyRow(const uint8_t* row, uint8_t* out, int32_t width)
{
    // The loads and stores are masked, so the last pixels go the same way.
    for (int32_t x = 0; x < width; x += 16) {
        const int32_t n = width - x < 16 ? width - x : 16;
        Luma16(row + 4 * x, out + x, kFullLuma, static_cast<__mmask16>((1u << n) - 1));
    }
    return width;
}

namespace {

// Up to sixteen pixels (those the mask picks) to their words.
template <const Rgb16Layout& layout>
inline void Rgb16Words(const uint8_t* pixels, uint8_t* out, __mmask16 mask)
{
    const __m512i px
        = mask == 0xFFFF ? _mm512_loadu_si512(pixels) : _mm512_maskz_loadu_epi32(mask, pixels);
    const __m512i red = _mm512_and_si512(_mm512_srli_epi32(px, layout.redShift),
        _mm512_set1_epi32(static_cast<int>(layout.redMask)));
    const __m512i green = _mm512_and_si512(_mm512_srli_epi32(px, layout.greenShift),
        _mm512_set1_epi32(static_cast<int>(layout.greenMask)));
    const __m512i blue = _mm512_and_si512(_mm512_srli_epi32(px, 3), _mm512_set1_epi32(0x001F));
    // Red, green and blue occupy disjoint bits: one three-way OR (0xFE) joins them.
    const __m512i words = _mm512_ternarylogic_epi32(red, green, blue, 0xFE);
    if (mask == 0xFFFF) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm512_cvtepi32_epi16(words));
    } else {
        // Only the last pixels are masked: a masked store across a page boundary is slow on
        // some processors.
        _mm512_mask_cvtepi32_storeu_epi16(out, mask, words);
    }
}

}  // namespace

template <const Rgb16Layout& layout>
int32_t Rgb16Row(const uint8_t* row, uint8_t* out, int32_t width)
{
    int32_t x = 0;
    for (; x + 16 <= width; x += 16) {
        Rgb16Words<layout>(row + 4 * x, out + 2 * x, 0xFFFF);
    }
    if (x < width) {
        Rgb16Words<layout>(
            row + 4 * x, out + 2 * x, static_cast<__mmask16>((1u << (width - x)) - 1));
    }
    return width;
}

template int32_t Rgb16Row<kRgb565>(const uint8_t* row, uint8_t* out, int32_t width);
template int32_t Rgb16Row<kRgb555>(const uint8_t* row, uint8_t* out, int32_t width);

}  // namespace PixelKernelsAvx512
