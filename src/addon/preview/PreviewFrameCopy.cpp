#include "addon/preview/PreviewFrameCopy.h"

#include "addon/preview/PreviewFrameCopyAvx2.h"

#include <cstring>
#include <emmintrin.h>

namespace {

// Green stays, red and blue change places, alpha becomes 255: on one little-endian pixel word.
uint32_t OpaqueRgba(uint32_t bgra)
{
    return (bgra & 0x0000FF00u) | ((bgra >> 16) & 0xFFu) | ((bgra & 0xFFu) << 16) | 0xFF000000u;
}

}  // namespace

void CopyBgraToOpaqueRgba(const uint8_t* bgra, uint8_t* rgba, uint64_t pixelCount)
{
    CopyBgraToOpaqueRgba(bgra, rgba, pixelCount, Quor::BestVectorWidth());
}

void CopyBgraToOpaqueRgba(
    const uint8_t* bgra, uint8_t* rgba, uint64_t pixelCount, Quor::VectorWidth width)
{
    uint64_t index = width == Quor::VectorWidth::Plain
        ? 0
        : PreviewFrameCopyAvx2::CopyBgraToOpaqueRgba(bgra, rgba, pixelCount);
    // The rest with the same word arithmetic four pixels at a time, in SSE2, which every x86-64
    // processor has.
    const __m128i green = _mm_set1_epi32(0x0000FF00);
    const __m128i low = _mm_set1_epi32(0x000000FF);
    const __m128i alpha = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    for (; index + 4 <= pixelCount; index += 4) {
        const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bgra + index * 4));
        const __m128i red = _mm_and_si128(_mm_srli_epi32(pixels, 16), low);
        const __m128i blue = _mm_slli_epi32(_mm_and_si128(pixels, low), 16);
        const __m128i out = _mm_or_si128(
            _mm_or_si128(_mm_and_si128(pixels, green), alpha), _mm_or_si128(red, blue));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(rgba + index * 4), out);
    }
    for (; index < pixelCount; ++index) {
        uint32_t pixel = 0;
        std::memcpy(&pixel, bgra + index * 4, 4);
        pixel = OpaqueRgba(pixel);
        std::memcpy(rgba + index * 4, &pixel, 4);
    }
}
