#pragma once

namespace Quor {

// The instruction sets the blur's per-pixel loops come in. Each wider form gives the same bytes
// as the plain one.
enum class SimdLevel {
    Plain,
    Avx2,
    // AVX-512 F, BW, VL, VBMI and VNNI.
    Avx512,
};

// The widest level this processor (and its operating system) runs.
SimdLevel BestSimdLevel();

}  // namespace Quor
