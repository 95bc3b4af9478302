// Compiled with -mavx2; only called when the processor reports AVX2.
#include "blurra/MaskScan.h"

#include <immintrin.h>

namespace Quor::MaskScan {

size_t NextEdgeAvx2(const float* values, size_t from, size_t to, float high, bool person)
{
    const __m256 threshold = _mm256_set1_ps(high);
    // The ordered comparison is false for NaN, which thus counts as background.
    const int same = person ? 0xFF : 0;
    size_t i = from;
    for (; i + 8 <= to; i += 8) {
        const int above
            = _mm256_movemask_ps(_mm256_cmp_ps(_mm256_loadu_ps(values + i), threshold, _CMP_GT_OQ));
        if (above != same)
            return i + size_t(__builtin_ctz(unsigned(above ^ same)));
    }
    return NextEdge(values, i, to, high, person, false);
}

}  // namespace Quor::MaskScan
