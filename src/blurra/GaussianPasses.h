#pragma once

#include "blurra/GaussianKernel.h"

#include <cstddef>
#include <cstdint>

namespace Quor {

// The two passes of a separable 8-bit Gaussian, in exact integer arithmetic. The column pass
// runs first: its sums of bytes fit 16 bits (at most 255 x 256), and they are stored offset by
// 32768, as signed 16-bit values, which is what the row pass's multiply-adds take.
namespace GaussianPasses {

// For i in [from, to): out[i] = sum over d in [-reach, reach] of weight(d) x rows[reach + d][i],
// offset by 32768.
void Columns(const uint8_t* const* rows, const GaussianKernel& kernel, size_t from, size_t to,
    uint16_t* out, bool avx2);

// For i in [from, to): out[i] = (sum over d of weight(d) x in[i + d x stride] + 32768) / 65536,
// with `in` the column pass's offset sums.
void Rows(const uint16_t* in, size_t stride, const GaussianKernel& kernel, size_t from, size_t to,
    uint8_t* out, bool avx2);

// The same passes with AVX2, for processors that have it.
void ColumnsAvx2(const uint8_t* const* rows, const GaussianKernel& kernel, size_t from, size_t to,
    uint16_t* out);
void RowsAvx2(const uint16_t* in, size_t stride, const GaussianKernel& kernel, size_t from,
    size_t to, uint8_t* out);

// The AVX-512 forms (F, BW, VL and VNNI), for processors that have them. The column pass gives
// the sums the other forms give, for four rows at once; the row pass takes them paired, each with
// the same channel's sum one pixel on, so that one multiply-add weighs two neighbouring taps
// without unpacking.
// The column sums of four consecutive output rows at once, as Columns gives each: rows[j] is the
// frame's row a reach above the first output row, plus j (reflected), for j in
// [0, 2 x reach + 4), and out[k] takes output row k's sums. Each pair of neighbouring frame rows
// is loaded and unpacked once for all four.
void ColumnsFourAvx512(const uint8_t* const* rows, const GaussianKernel& kernel, size_t from,
    size_t to, uint16_t* const* out);
// For i in [0, count): pairs[i] = sums[i] | sums[i + stride] << 16.
void PairNeighboursAvx512(const uint16_t* sums, size_t stride, size_t count, uint32_t* pairs);
// For i in [from, to): out[i] as Rows gives it, from `pairs` of the column pass's sums.
void RowsAvx512(const uint32_t* pairs, size_t stride, const GaussianKernel& kernel, size_t from,
    size_t to, uint8_t* out);

}  // namespace GaussianPasses
}  // namespace Quor
