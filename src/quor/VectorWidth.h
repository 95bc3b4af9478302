#pragma once

#include <vector>

namespace Quor {

// The instruction sets the per-pixel conversions come in. Every form gives the same bytes as the
// plain one; the wider ones only run where the processor (and its operating system) has them.
enum class VectorWidth {
    Plain,
    Avx2,
    // AVX-512 F, BW and VL.
    Avx512,
};

// Whether this processor runs the form.
bool Runs(VectorWidth width);
// The widest form this processor runs, probed once.
VectorWidth BestVectorWidth();
// Every form this processor runs, plain first: what the tests compare.
std::vector<VectorWidth> RunnableVectorWidths();

}  // namespace Quor
