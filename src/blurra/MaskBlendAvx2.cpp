// Compiled with -mavx2; only called when the processor reports AVX2.
#include "blurra/MaskBlend.h"
#include "blurra/StreamingStores.h"

#include <immintrin.h>

namespace Quor {
namespace {

constexpr size_t kPixels = 8;

// Eight blurred BGR pixels as BGRA with zero alpha: pixels 0-3 from the first 16 bytes, 4-7 from
// the 16 bytes from byte 8 on (so that no byte past the eight pixels is read).
__m256i ExpandColours(const uint8_t* blurred)
{
    const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(blurred));
    const __m128i second = _mm_loadu_si128(reinterpret_cast<const __m128i*>(blurred + 8));
    const __m128i firstOrder = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    const __m128i secondOrder
        = _mm_setr_epi8(4, 5, 6, -1, 7, 8, 9, -1, 10, 11, 12, -1, 13, 14, 15, -1);
    return _mm256_set_m128i(
        _mm_shuffle_epi8(second, secondOrder), _mm_shuffle_epi8(first, firstOrder));
}

__m256i Channel(__m256i pixels, int channel)
{
    return _mm256_and_si256(_mm256_srli_epi32(pixels, 8 * channel), _mm256_set1_epi32(0xFF));
}

// input x t in single precision, plus blurred x (1 - t) in double precision, truncated, for
// eight pixels' colour bytes, as the plain loop computes each (alpha bytes 0).
__m256i Ramp(__m256i in, __m256i soft, __m256 t)
{
    const __m256d one = _mm256_set1_pd(1.0);
    const __m256d restLow = _mm256_sub_pd(one, _mm256_cvtps_pd(_mm256_castps256_ps128(t)));
    const __m256d restHigh = _mm256_sub_pd(one, _mm256_cvtps_pd(_mm256_extractf128_ps(t, 1)));
    __m256i out = _mm256_setzero_si256();
    for (int c = 0; c < 3; ++c) {
        const __m256 sharp = _mm256_mul_ps(_mm256_cvtepi32_ps(Channel(in, c)), t);
        const __m256i blurred = Channel(soft, c);
        const __m256d low = _mm256_add_pd(_mm256_cvtps_pd(_mm256_castps256_ps128(sharp)),
            _mm256_mul_pd(_mm256_cvtepi32_pd(_mm256_castsi256_si128(blurred)), restLow));
        const __m256d high = _mm256_add_pd(_mm256_cvtps_pd(_mm256_extractf128_ps(sharp, 1)),
            _mm256_mul_pd(_mm256_cvtepi32_pd(_mm256_extracti128_si256(blurred, 1)), restHigh));
        const __m256i bytes = _mm256_set_m128i(_mm256_cvttpd_epi32(high), _mm256_cvttpd_epi32(low));
        out = _mm256_or_si256(out, _mm256_slli_epi32(bytes, 8 * c));
    }
    return out;
}

}  // namespace

void BlendBlurredBackgroundAvx2(const uint8_t* input, const uint8_t* blurred, const float* mask,
    uint8_t* output, size_t pixels, float low, float high)
{
    const __m256 lowest = _mm256_set1_ps(low);
    const __m256 highest = _mm256_set1_ps(high);
    const __m256 range = _mm256_set1_ps(high - low);
    const __m256i alpha = _mm256_set1_epi32(int32_t(0xFF000000u));
    // The pixels up to the first aligned group of eight through the plain loop.
    size_t i = PixelsBeforeAlignment(output, pixels, sizeof(__m256i));
    BlendBlurredBackground(input, blurred, mask, output, i, low, high, false);
    for (; i + kPixels <= pixels; i += kPixels) {
        const __m256 m = _mm256_loadu_ps(mask + i);
        const __m256 person = _mm256_cmp_ps(m, highest, _CMP_GT_OQ);
        // Not at or above `low`: the background, NaN included.
        const __m256 background = _mm256_cmp_ps(m, lowest, _CMP_NGE_UQ);
        const __m256i in = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(input + i * 4));
        const __m256i inAlpha = _mm256_and_si256(in, alpha);
        const __m256i soft = ExpandColours(blurred + i * 3);
        __m256i out = _mm256_or_si256(soft, inAlpha);
        if (_mm256_movemask_ps(_mm256_or_ps(person, background)) != 0xFF) {
            // Some pixel on the ramp between the thresholds.
            const __m256 t = _mm256_div_ps(_mm256_sub_ps(m, lowest), range);
            const __m256i ramp = _mm256_or_si256(Ramp(in, soft, t), inAlpha);
            out = _mm256_castps_si256(
                _mm256_blendv_ps(_mm256_castsi256_ps(ramp), _mm256_castsi256_ps(out), background));
        }
        out = _mm256_castps_si256(
            _mm256_blendv_ps(_mm256_castsi256_ps(out), _mm256_castsi256_ps(in), person));
        _mm256_stream_si256(reinterpret_cast<__m256i*>(output + i * 4), out);
    }
    _mm_sfence();
    BlendBlurredBackground(
        input + i * 4, blurred + i * 3, mask + i, output + i * 4, pixels - i, low, high, false);
}

void WriteRemovalAlphaAvx2(
    const uint8_t* input, const float* mask, uint8_t* output, size_t pixels, float low, float high)
{
    const __m256 lowest = _mm256_set1_ps(low);
    const __m256 range = _mm256_set1_ps(high - low);
    const __m256 full = _mm256_set1_ps(255.0f);
    const __m256i colours = _mm256_set1_epi32(0x00FFFFFF);
    size_t i = 0;
    for (; i + kPixels <= pixels; i += kPixels) {
        const __m256 t = _mm256_div_ps(_mm256_sub_ps(_mm256_loadu_ps(mask + i), lowest), range);
        // max gives its second operand for NaN, so NaN becomes 0 as in the plain form.
        const __m256 held
            = _mm256_min_ps(_mm256_max_ps(_mm256_mul_ps(t, full), _mm256_setzero_ps()), full);
        const __m256i a = _mm256_slli_epi32(_mm256_cvttps_epi32(held), 24);
        const __m256i in = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(input + i * 4));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(output + i * 4),
            _mm256_or_si256(_mm256_and_si256(in, colours), a));
    }
    WriteRemovalAlpha(input + i * 4, mask + i, output + i * 4, pixels - i, low, high, false);
}

}  // namespace Quor
