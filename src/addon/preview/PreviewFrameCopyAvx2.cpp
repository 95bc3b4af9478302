// Compiled with -mavx2; only called when the processor reports AVX2.
#include "addon/preview/PreviewFrameCopyAvx2.h"

#include <immintrin.h>

namespace PreviewFrameCopyAvx2 {

namespace {

// Red and blue change places within each pixel; the alpha byte is then set by the OR.
inline __m256i OpaqueRgba(__m256i bgra)
{
    const __m256i order = _mm256_setr_epi8(2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15, 2,
        1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15);
    const __m256i alpha = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
    return _mm256_or_si256(_mm256_shuffle_epi8(bgra, order), alpha);
}

inline void Convert(const uint8_t* bgra, uint8_t* rgba)
{
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(rgba),
        OpaqueRgba(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(bgra))));
}

}  // namespace

uint64_t CopyBgraToOpaqueRgba(const uint8_t* bgra, uint8_t* rgba, uint64_t pixelCount)
{
    // Sixteen pixels per step, two loads in flight, then at most one step of eight.
    uint64_t index = 0;
    for (; index + 16 <= pixelCount; index += 16) {
        const auto* in = reinterpret_cast<const __m256i*>(bgra + index * 4);
        auto* out = reinterpret_cast<__m256i*>(rgba + index * 4);
        const __m256i first = OpaqueRgba(_mm256_loadu_si256(in));
        const __m256i second = OpaqueRgba(_mm256_loadu_si256(in + 1));
        _mm256_storeu_si256(out, first);
        _mm256_storeu_si256(out + 1, second);
    }
    if (index + 8 <= pixelCount) {
        Convert(bgra + index * 4, rgba + index * 4);
        index += 8;
    }
    return index;
}

}  // namespace PreviewFrameCopyAvx2
