// Compiled with -mavx2; only called when the processor probe reports AVX2.
#include "quor/ColorMapAvx2.h"

namespace Quor::ColorMapAvx2 {

void Map(const ColorMap& map, const uint32_t* sampled, uint32_t* mapped, size_t groups)
{
    MapGroups<false>(map, sampled, mapped, groups);
}

}  // namespace Quor::ColorMapAvx2
