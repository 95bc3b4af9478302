// Compiled with -mavx2; only called when the processor probe reports AVX2.
#include "quor/ColorMapAvx2.h"

namespace Quor::ColorMapAvx2 {

void Map(const ColorMap& map, const uint32_t* sampled, uint32_t* mapped, size_t groups)
{
    MapGroups(map, sampled, mapped, groups, FormGroupsFor<false>);
}

size_t MapByForm(
    const ColorMap& map, const uint32_t* sampled, uint32_t* mapped, size_t groups, uint32_t* listed)
{
    return FormGroupsFor<false>(map, sampled, mapped, groups, listed);
}

}  // namespace Quor::ColorMapAvx2
