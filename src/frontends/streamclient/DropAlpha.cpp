#include "frontends/streamclient/DropAlpha.h"

#include <cstring>

namespace {

// Four bytes at a time: each store's alpha byte is overwritten by the next pixel, and the last
// pixel is copied by its three bytes so that nothing lands past the end.
void DropAlphaPlain(const uint8_t* in, uint8_t* out, uint64_t count)
{
    for (uint64_t i = 0; i + 1 < count; ++i) {
        std::memcpy(out + 3 * i, in + 4 * i, 4);
    }
    if (count != 0) {
        std::memcpy(out + 3 * (count - 1), in + 4 * (count - 1), 3);
    }
}

}  // namespace

void DropAlpha(const uint8_t* in, uint8_t* out, uint64_t count)
{
    DropAlpha(in, out, count, Quor::BestVectorWidth());
}

void DropAlpha(const uint8_t* in, uint8_t* out, uint64_t count, Quor::VectorWidth vectorWidth)
{
    uint64_t done = 0;
    if (vectorWidth == Quor::VectorWidth::Avx512) {
        done = DropAlphaAvx512::Pack(in, out, count);
    } else if (vectorWidth == Quor::VectorWidth::Avx2) {
        done = DropAlphaAvx2::Pack(in, out, count);
    }
    DropAlphaPlain(in + 4 * done, out + 3 * done, count - done);
}
