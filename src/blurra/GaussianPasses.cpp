#include "blurra/GaussianPasses.h"

#include <algorithm>

namespace Quor::GaussianPasses {
namespace {

constexpr uint16_t kOffset = 0x8000;
// The plain passes work through a row in chunks of this many values, one tap at a time over a
// chunk's sums: loops of a fixed length over contiguous values, which the compiler vectorises
// with the instructions every x86-64 processor has.
constexpr size_t kChunk = 256;

uint32_t Unoffset(uint16_t sum)
{
    return uint16_t(sum ^ kOffset);
}

}  // namespace

void Columns(const uint8_t* const* rows, const GaussianKernel& kernel, size_t from, size_t to,
    uint16_t* out, bool avx2)
{
    if (avx2) {
        ColumnsAvx2(rows, kernel, from, to, out);
        return;
    }
    const int reach = kernel.reach();
    const uint16_t centre = kernel.centre();
    for (size_t start = from; start < to; start += kChunk) {
        const size_t count = std::min(kChunk, to - start);
        // Sums of bytes fit 16 bits: no lane wraps.
        uint16_t* sums = out + start;
        const uint8_t* middle = rows[reach] + start;
        for (size_t k = 0; k < count; ++k)
            sums[k] = uint16_t(centre * middle[k]);
        for (const GaussianKernel::Tap& tap : kernel.sides()) {
            const uint8_t* before = rows[reach - tap.distance] + start;
            const uint8_t* after = rows[reach + tap.distance] + start;
            for (size_t k = 0; k < count; ++k)
                sums[k] = uint16_t(sums[k] + tap.weight * (before[k] + after[k]));
        }
        for (size_t k = 0; k < count; ++k)
            sums[k] ^= kOffset;
    }
}

void Rows(const uint16_t* in, size_t stride, const GaussianKernel& kernel, size_t from, size_t to,
    uint8_t* out, bool avx2)
{
    if (avx2) {
        RowsAvx2(in, stride, kernel, from, to, out);
        return;
    }
    uint32_t sums[kChunk];
    for (size_t start = from; start < to; start += kChunk) {
        const size_t count = std::min(kChunk, to - start);
        const uint16_t* middle = in + start;
        for (size_t k = 0; k < count; ++k)
            sums[k] = kernel.centre() * Unoffset(middle[k]);
        for (const GaussianKernel::Tap& tap : kernel.sides()) {
            const size_t shift = size_t(tap.distance) * stride;
            const uint16_t* before = middle - shift;
            const uint16_t* after = middle + shift;
            for (size_t k = 0; k < count; ++k)
                sums[k] += tap.weight * (Unoffset(before[k]) + Unoffset(after[k]));
        }
        for (size_t k = 0; k < count; ++k)
            out[start + k] = uint8_t((sums[k] + 0x8000) >> 16);
    }
}

}  // namespace Quor::GaussianPasses
