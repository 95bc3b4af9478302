#pragma once

#include <cstdint>

// The vector forms of the cross-fade's blend. A byte's part of the sum is (byte x multiplier) >>
// 16, plus the byte itself where the keep mask is all ones (a weight of exactly one).
struct BlendParts {
    uint16_t currentMultiplier;
    uint16_t currentKeep;
    uint16_t previousMultiplier;
    uint16_t previousKeep;
};

// Each blends count bytes as far as whole vectors go, with alpha (every fourth byte) left as the
// current frame has it when keepAlpha is set; returns how many bytes it did.
namespace BlendKernelsAvx2 {
int64_t BlendBytes(uint8_t* current, const uint8_t* previous, int64_t count,
    const BlendParts& parts, bool keepAlpha);
}  // namespace BlendKernelsAvx2

namespace BlendKernelsAvx512 {
int64_t BlendBytes(uint8_t* current, const uint8_t* previous, int64_t count,
    const BlendParts& parts, bool keepAlpha);
}  // namespace BlendKernelsAvx512
