#pragma once

namespace Quor {

// How the colour-mapped AVX2 kernels map their sampled pixels: eight at a time, with or without
// fused multiply-adds, or sixteen at a time with AVX-512. All give the same bytes.
enum class ColorMapUnit { Avx2, Avx2Fma, Avx512 };

// Whether the processor has what the unit needs.
bool Runs(ColorMapUnit unit);

// The unit the kernels use: of those the processor runs, the one that mapped a sample of pixels
// fastest when first asked. Wider is not always faster: where 512-bit operations take two passes
// through 256-bit units, or slow the clock, the eight-lane form may win.
ColorMapUnit ChosenColorMapUnit();

}  // namespace Quor
