#include "frontends/streamclient/DropAlpha.h"

#include <immintrin.h>

namespace DropAlphaAvx2 {

uint64_t Pack(const uint8_t* in, uint8_t* out, uint64_t count)
{
    // Eight pixels a step: each half's twelve colour bytes packed, the halves joined into 24
    // bytes, and 32 stored; the 8 beyond are overwritten by the next step, so a step runs only
    // while 8 bytes of pixels follow it.
    const __m256i pack = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1, 0,
        1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    const __m256i join = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7);
    uint64_t i = 0;
    for (; i + 11 <= count; i += 8) {
        const __m256i pixels = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + 4 * i));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 3 * i),
            _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(pixels, pack), join));
    }
    return i;
}

}  // namespace DropAlphaAvx2
