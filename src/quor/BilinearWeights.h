#pragma once

#include <cstdint>

namespace Quor {

// 256 x 256 entries of four 8-bit tap weights summing to 256: row r is the weight index of a row
// record, column i that of a column record; byte k weighs tap k (x0 y0, x1 y0, x0 y1, x1 y1).
// Built once during static initialisation, read-only afterwards.
class BilinearWeights {
public:
    static const uint32_t* Row(uint32_t r) { return table_[r & 0xFF]; }
    static uint32_t At(uint32_t r, uint32_t i) { return table_[r & 0xFF][i & 0xFF]; }

    // One entry by largest-remainder rounding of the exact products.
    static uint32_t Compute(uint32_t r, uint32_t i);

private:
    static uint32_t table_[256][256];
    friend struct BilinearWeightsBuilder;
};

}  // namespace Quor
