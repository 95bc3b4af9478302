// Compiled with -mavx2; only called when the processor reports AVX2.
#include "blurra/ChannelShuffle.h"
#include "blurra/StreamingStores.h"

#include <immintrin.h>

namespace Quor::ChannelShuffle {

void SwapRedBlueAvx2(const uint8_t* in, size_t pixels, uint8_t* out)
{
    const __m256i order = _mm256_setr_epi8(2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15, 2,
        1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15);
    size_t i = PixelsBeforeAlignment(out, pixels, sizeof(__m256i));
    SwapRedBlue(in, i, out, SimdLevel::Plain);
    for (; i + 8 <= pixels; i += 8) {
        const __m256i block = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i * 4));
        _mm256_stream_si256(
            reinterpret_cast<__m256i*>(out + i * 4), _mm256_shuffle_epi8(block, order));
    }
    _mm_sfence();
    SwapRedBlue(in + i * 4, pixels - i, out + i * 4, SimdLevel::Plain);
}

void BgraToBgrAvx2(const uint8_t* in, size_t pixels, uint8_t* out)
{
    // Each half's four pixels to its first 12 bytes, then the halves' 12 bytes side by side.
    const __m256i order = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1,
        0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    const __m256i join = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7);
    size_t i = 0;
    // Each store writes 32 bytes of which 24 are pixels: it stops while 8 more bytes fit.
    for (; i + 11 <= pixels; i += 8) {
        const __m256i block = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i * 4));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i * 3),
            _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(block, order), join));
    }
    BgraToBgr(in + i * 4, pixels - i, out + i * 3, SimdLevel::Plain);
}

}  // namespace Quor::ChannelShuffle
