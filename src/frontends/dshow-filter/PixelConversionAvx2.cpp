#include "frontends/dshow-filter/PixelKernels.h"

#include <immintrin.h>

namespace PixelKernelsAvx2 {

namespace {

// The weights of a luma: blue, green and red, and what is added before the shift.
struct LumaWeights {
    int32_t blue, green, red, offset;
};

// 66 R + 129 G + 25 B + 128, plus 16 x 256 so that one shift gives Y.
constexpr LumaWeights kStudioLuma{25, 129, 66, 128 + 16 * 256};
// 77 R + 150 G + 29 B + 128: the full-range luma of the 8-bit picture.
constexpr LumaWeights kFullLuma{29, 150, 77, 128};

// The weighted sums of eight pixels, shifted; the pixel's blue and red (and green and alpha) sit
// in the two 16-bit halves of its 32 bits.
inline __m256i Luma8(const uint8_t* pixels, const LumaWeights& w)
{
    const __m256i px = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pixels));
    const __m256i blueRed = _mm256_and_si256(px, _mm256_set1_epi32(0x00FF00FF));
    const __m256i greenAlpha = _mm256_srli_epi16(px, 8);
    const __m256i sum
        = _mm256_add_epi32(_mm256_madd_epi16(blueRed, _mm256_set1_epi32(w.red << 16 | w.blue)),
            _mm256_madd_epi16(greenAlpha, _mm256_set1_epi32(w.green)));
    return _mm256_srli_epi32(_mm256_add_epi32(sum, _mm256_set1_epi32(w.offset)), 8);
}

inline void Luma32(const uint8_t* row, uint8_t* y, const LumaWeights& w = kStudioLuma)
{
    const __m256i low = _mm256_packus_epi32(Luma8(row, w), Luma8(row + 32, w));
    const __m256i high = _mm256_packus_epi32(Luma8(row + 64, w), Luma8(row + 96, w));
    const __m256i bytes = _mm256_permutevar8x32_epi32(
        _mm256_packus_epi16(low, high), _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(y), bytes);
}

// The floor of the four pixels' channel averages of four 2 x 2 blocks, as 16-bit blue, green,
// red and alpha per 64 bits.
inline __m256i BlockAverages4(const uint8_t* row0, const uint8_t* row1)
{
    // Each pair of pixels' bytes regrouped channel by channel, so that adding neighbours sums a
    // channel across the pair.
    const __m256i pairs = _mm256_setr_epi8(0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15, 0,
        4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15);
    const __m256i ones = _mm256_set1_epi8(1);
    const __m256i top
        = _mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(row0)), pairs);
    const __m256i bottom
        = _mm256_shuffle_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(row1)), pairs);
    const __m256i sum
        = _mm256_add_epi16(_mm256_maddubs_epi16(top, ones), _mm256_maddubs_epi16(bottom, ones));
    return _mm256_srli_epi16(sum, 2);
}

// 112 B - 38 R - 74 G + 128 and 112 R - 94 G - 18 B + 128, plus 128 x 256 so that one shift gives
// U and V, of eight blocks, in the order the two halves of a horizontal add leave them.
inline void Chroma8(const uint8_t* row0, const uint8_t* row1, __m256i& u, __m256i& v)
{
    const __m256i first = BlockAverages4(row0, row1);
    const __m256i second = BlockAverages4(row0 + 32, row1 + 32);
    const __m256i uWeights
        = _mm256_setr_epi16(112, -74, -38, 0, 112, -74, -38, 0, 112, -74, -38, 0, 112, -74, -38, 0);
    const __m256i vWeights
        = _mm256_setr_epi16(-18, -94, 112, 0, -18, -94, 112, 0, -18, -94, 112, 0, -18, -94, 112, 0);
    const __m256i offset = _mm256_set1_epi32(128 + 128 * 256);
    u = _mm256_srli_epi32(_mm256_add_epi32(_mm256_hadd_epi32(_mm256_madd_epi16(first, uWeights),
                                               _mm256_madd_epi16(second, uWeights)),
                              offset),
        8);
    v = _mm256_srli_epi32(_mm256_add_epi32(_mm256_hadd_epi32(_mm256_madd_epi16(first, vWeights),
                                               _mm256_madd_epi16(second, vWeights)),
                              offset),
        8);
}

// Sixteen blocks: their U values to u, their V values to v.
inline void Chroma16(const uint8_t* row0, const uint8_t* row1, uint8_t* u, uint8_t* v)
{
    __m256i u0, v0, u1, v1;
    Chroma8(row0, row1, u0, v0);
    Chroma8(row0 + 64, row1 + 64, u1, v1);
    // Blocks 0 1 4 5 8 9 12 13 of both planes in the low half, 2 3 6 7 10 11 14 15 in the high.
    const __m256i mixed
        = _mm256_packus_epi16(_mm256_packus_epi32(u0, u1), _mm256_packus_epi32(v0, v1));
    const __m256i planes
        = _mm256_permutevar8x32_epi32(mixed, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
    const __m256i ordered = _mm256_shuffle_epi8(planes,
        _mm256_setr_epi8(0, 1, 4, 5, 2, 3, 6, 7, 8, 9, 12, 13, 10, 11, 14, 15, 0, 1, 4, 5, 2, 3, 6,
            7, 8, 9, 12, 13, 10, 11, 14, 15));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(u), _mm256_castsi256_si128(ordered));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(v), _mm256_extracti128_si256(ordered, 1));
}

}  // namespace

int32_t I420Blocks(const uint8_t* row0, const uint8_t* row1, uint8_t* y0, uint8_t* y1, uint8_t* u,
    uint8_t* v, int32_t width)
{
    const int32_t columns = width / 32 * 32;
    for (int32_t x = 0; x < columns; x += 32) {
        Luma32(row0 + 4 * x, y0 + x);
        Luma32(row1 + 4 * x, y1 + x);
        Chroma16(row0 + 4 * x, row1 + 4 * x, u + x / 2, v + x / 2);
    }
    return columns;
}

int64_t BlendRows(
    const uint8_t* top, const uint8_t* bottom, int32_t weight, uint16_t* column, int64_t count)
{
    const __m256i topWeight = _mm256_set1_epi16(static_cast<int16_t>(256 - weight));
    const __m256i bottomWeight = _mm256_set1_epi16(static_cast<int16_t>(weight));
    int64_t i = 0;
    for (; i + 16 <= count; i += 16) {
        const __m256i a
            = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(top + i)));
        const __m256i b
            = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(bottom + i)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(column + i),
            _mm256_add_epi16(
                _mm256_mullo_epi16(a, topWeight), _mm256_mullo_epi16(b, bottomWeight)));
    }
    return i;
}

namespace {

// Two output pixels' channels, before the shift: each pixel's left and right column values are
// paired channel by channel and, offset by 32768 to fit the signed multiply-add, weighted.
inline __m256i Stretch2(const uint16_t* column, const int32_t* index, const uint32_t* weights)
{
    const __m256i pairs = _mm256_setr_epi8(0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15, 0,
        1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15);
    const __m256i both = _mm256_setr_m128i(
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(column + 4 * int64_t{index[0]})),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(column + 4 * int64_t{index[1]})));
    const __m256i signedValues
        = _mm256_xor_si256(_mm256_shuffle_epi8(both, pairs), _mm256_set1_epi16(-32768));
    const __m256i w = _mm256_permutevar8x32_epi32(
        _mm256_castsi128_si256(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(weights))),
        _mm256_setr_epi32(0, 0, 0, 0, 1, 1, 1, 1));
    // The weights sum to 256: the offset takes 32768 x 256 off every sum, which the rounding
    // term gives back.
    return _mm256_srli_epi32(_mm256_add_epi32(_mm256_madd_epi16(signedValues, w),
                                 _mm256_set1_epi32(32768 * 256 + 32768)),
        16);
}

}  // namespace

int32_t StretchRow(const uint16_t* column, const int32_t* index, const uint32_t* weights,
    uint8_t* out, int32_t width)
{
    int32_t x = 0;
    for (; x + 4 <= width; x += 4) {
        const __m256i first = Stretch2(column, index + x, weights + x);
        const __m256i second = Stretch2(column, index + x + 2, weights + x + 2);
        const __m256i words = _mm256_packus_epi32(first, second);
        const __m256i bytes = _mm256_permutevar8x32_epi32(
            _mm256_packus_epi16(words, words), _mm256_setr_epi32(0, 4, 1, 5, 0, 4, 1, 5));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * x), _mm256_castsi256_si128(bytes));
    }
    return x;
}

int32_t GreyRow(const uint8_t* row, uint8_t* out, int32_t width)
{
    int32_t x = 0;
    for (; x + 32 <= width; x += 32) {
        Luma32(row + 4 * x, out + x, kFullLuma);
    }
    return x;
}

namespace {

// Eight pixels' words in the low 16 bits of their 32.
template <const Rgb16Layout& layout> inline __m256i Rgb16Words(const uint8_t* pixels)
{
    const __m256i px = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pixels));
    const __m256i red = _mm256_and_si256(_mm256_srli_epi32(px, layout.redShift),
        _mm256_set1_epi32(static_cast<int>(layout.redMask)));
    const __m256i green = _mm256_and_si256(_mm256_srli_epi32(px, layout.greenShift),
        _mm256_set1_epi32(static_cast<int>(layout.greenMask)));
    const __m256i blue = _mm256_and_si256(_mm256_srli_epi32(px, 3), _mm256_set1_epi32(0x001F));
    return _mm256_or_si256(_mm256_or_si256(red, green), blue);
}

}  // namespace

template <const Rgb16Layout& layout>
int32_t Rgb16Row(const uint8_t* row, uint8_t* out, int32_t width)
{
    int32_t x = 0;
    for (; x + 16 <= width; x += 16) {
        // The pack interleaves the two halves' lanes; the permute puts the words back in order.
        const __m256i words = _mm256_packus_epi32(
            Rgb16Words<layout>(row + 4 * x), Rgb16Words<layout>(row + 4 * x + 32));
        _mm256_storeu_si256(
            reinterpret_cast<__m256i*>(out + 2 * x), _mm256_permute4x64_epi64(words, 0xD8));
    }
    return x;
}

template int32_t Rgb16Row<kRgb565>(const uint8_t* row, uint8_t* out, int32_t width);
template int32_t Rgb16Row<kRgb555>(const uint8_t* row, uint8_t* out, int32_t width);

}  // namespace PixelKernelsAvx2
