#pragma once

// For the colour-mapped AVX2 kernels and their tests only: the colour map over sixteen pixels at
// once, for processors with AVX-512 F and BW.
#include "quor/ColorMap.h"

#include <cstddef>
#include <cstdint>

namespace Quor::ColorMapAvx512 {

// As ColorMapAvx2::MapFma: groups · 8 pixels of `sampled` into `mapped`, the same bytes as
// ColorMap::Apply.
void Map(const ColorMap& map, const uint32_t* sampled, uint32_t* mapped, size_t groups);

// As ColorMapAvx2::MapByFormFma, the fallback left out: the same groups listed the same way.
size_t MapByForm(const ColorMap& map, const uint32_t* sampled, uint32_t* mapped, size_t groups,
    uint32_t* listed);

}  // namespace Quor::ColorMapAvx512
