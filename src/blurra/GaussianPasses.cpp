#include "blurra/GaussianPasses.h"

namespace Quor::GaussianPasses {
namespace {

constexpr uint16_t kOffset = 0x8000;

}  // namespace

void Columns(const uint8_t* const* rows, const GaussianKernel& kernel, size_t from, size_t to,
    uint16_t* out, bool avx2)
{
    if (avx2) {
        ColumnsAvx2(rows, kernel, from, to, out);
        return;
    }
    const uint8_t* centre = rows[kernel.reach()];
    for (size_t i = from; i < to; ++i) {
        uint32_t sum = uint32_t(kernel.centre()) * centre[i];
        for (const GaussianKernel::Tap& tap : kernel.sides()) {
            sum += uint32_t(tap.weight)
                * (uint32_t(rows[kernel.reach() - tap.distance][i])
                    + rows[kernel.reach() + tap.distance][i]);
        }
        out[i] = uint16_t(sum ^ kOffset);
    }
}

void Rows(const uint16_t* in, size_t stride, const GaussianKernel& kernel, size_t from, size_t to,
    uint8_t* out, bool avx2)
{
    if (avx2) {
        RowsAvx2(in, stride, kernel, from, to, out);
        return;
    }
    for (size_t i = from; i < to; ++i) {
        uint32_t sum = uint32_t(kernel.centre()) * uint16_t(in[i] ^ kOffset);
        for (const GaussianKernel::Tap& tap : kernel.sides()) {
            const size_t shift = size_t(tap.distance) * stride;
            sum += uint32_t(tap.weight)
                * (uint32_t(uint16_t(in[i - shift] ^ kOffset)) + uint16_t(in[i + shift] ^ kOffset));
        }
        out[i] = uint8_t((sum + 0x8000) >> 16);
    }
}

}  // namespace Quor::GaussianPasses
