#pragma once

namespace libmpsim {

// The instruction sets the per-frame loops come in. Every form computes the same bytes and
// floats as the plain one; a form may be used only where the processor runs it.
enum class SimdForm { Plain, Avx2, Avx512 };

// The best form this processor runs: AVX-512 (F and BW), else AVX2, else plain.
SimdForm BestSimdForm();

}  // namespace libmpsim
