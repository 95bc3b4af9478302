// Compiled with -mavx2 -mfma; only called when the processor probe reports AVX2 and FMA.
#include "quor/ColorMapAvx2.h"

namespace Quor::ColorMapAvx2 {

void MapFma(const ColorMap& map, const uint32_t* sampled, uint32_t* mapped, size_t groups)
{
    MapGroups(map, sampled, mapped, groups, FormGroupsFor<true>);
}

size_t MapByFormFma(
    const ColorMap& map, const uint32_t* sampled, uint32_t* mapped, size_t groups, uint32_t* listed)
{
    return FormGroupsFor<true>(map, sampled, mapped, groups, listed);
}

}  // namespace Quor::ColorMapAvx2
