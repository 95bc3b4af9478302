#include "frontends/streamclient/DropAlpha.h"

#include <immintrin.h>

namespace DropAlphaAvx512 {

uint64_t Pack(const uint8_t* in, uint8_t* out, uint64_t count)
{
    // Sixteen pixels a step: each quarter's twelve colour bytes packed, the quarters joined into
    // 48 bytes. The last pixels go the same way with masked loads and stores, so nothing is
    // touched past the end; only they are masked, as a masked store across a page boundary is
    // slow on some processors.
    const __m512i pack = _mm512_broadcast_i32x4(
        _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1));
    const __m512i join = _mm512_setr_epi32(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, 15, 15, 15, 15);
    const auto packed = [&](__m512i pixels) {
        return _mm512_permutexvar_epi32(join, _mm512_shuffle_epi8(pixels, pack));
    };
    uint64_t i = 0;
    for (; i + 16 <= count; i += 16) {
        const __m512i colours = packed(_mm512_loadu_si512(in + 4 * i));
        _mm256_storeu_si256(
            reinterpret_cast<__m256i*>(out + 3 * i), _mm512_castsi512_si256(colours));
        _mm_storeu_si128(
            reinterpret_cast<__m128i*>(out + 3 * i + 32), _mm512_extracti32x4_epi32(colours, 2));
    }
    if (i < count) {
        const uint64_t n = count - i;
        const auto pixelMask = static_cast<__mmask16>((uint32_t{1} << n) - 1);
        const __mmask64 byteMask = (uint64_t{1} << (3 * n)) - 1;
        _mm512_mask_storeu_epi8(
            out + 3 * i, byteMask, packed(_mm512_maskz_loadu_epi32(pixelMask, in + 4 * i)));
    }
    return count;
}

}  // namespace DropAlphaAvx512
