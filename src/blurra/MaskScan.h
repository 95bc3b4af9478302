#pragma once

#include <cstddef>

namespace Quor {

// Where a person mask's row changes between the person (a value above `high`) and the
// background (any other value, NaN included).
namespace MaskScan {

// The first i in [from, to) whose value is on the other side of `high` from `person`, or `to`.
size_t NextEdge(const float* values, size_t from, size_t to, float high, bool person, bool avx2);

size_t NextEdgeAvx2(const float* values, size_t from, size_t to, float high, bool person);

}  // namespace MaskScan
}  // namespace Quor
