#include "quor/ColorMapUnit.h"

#include "quor/ColorMap.h"
#include "quor/ColorMapAvx2.h"
#include "quor/ColorMapAvx512.h"
#include "quor/CpuFeatures.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>

namespace Quor {

namespace {

using MapFunction = void (*)(const ColorMap&, const uint32_t*, uint32_t*, size_t);

MapFunction MapOf(ColorMapUnit unit)
{
    switch (unit) {
    case ColorMapUnit::Avx2:
        return ColorMapAvx2::Map;
    case ColorMapUnit::Avx2Fma:
        return ColorMapAvx2::MapFma;
    case ColorMapUnit::Avx512:
        return ColorMapAvx512::Map;
    }
    return ColorMapAvx2::Map;
}

// The units timed in turn, a few rounds each, on one chunk of camera-like colours (gradients
// with a little noise) under a map that turns the hue, as the kernels map them; each unit's
// fastest round counts, so that another thread's burst in one round decides nothing.
ColorMapUnit FastestUnit()
{
    constexpr size_t kGroups = 32;
    constexpr int kRounds = 7;
    constexpr int kRepeats = 16;
    alignas(64) uint32_t sampled[kGroups * 8];
    alignas(64) uint32_t mapped[kGroups * 8];
    uint32_t noise = 12345;
    for (uint32_t i = 0; i < kGroups * 8; ++i) {
        noise = noise * 1103515245u + 12345u;
        const uint32_t n = (noise >> 16) % 16;
        sampled[i] = 0xFF000000u | std::min(255u, i + n) << 16 | std::min(255u, i / 2 + n) << 8
            | std::min(255u, 40 + i / 4 + n);
    }
    const ColorMap map(0.2, 0.3, 0.4, 0.1);
    const ColorMapUnit units[] = {ColorMapUnit::Avx2, ColorMapUnit::Avx2Fma, ColorMapUnit::Avx512};
    std::chrono::steady_clock::duration best[3];
    std::fill(std::begin(best), std::end(best), std::chrono::steady_clock::duration::max());
    for (int round = 0; round < kRounds; ++round) {
        for (int u = 0; u < 3; ++u) {
            if (!Runs(units[u])) {
                continue;
            }
            const MapFunction mapOf = MapOf(units[u]);
            const auto start = std::chrono::steady_clock::now();
            for (int k = 0; k < kRepeats; ++k) {
                mapOf(map, sampled, mapped, kGroups);
                // Each repeat reads what the last one wrote, so none can be left out.
                sampled[k] ^= mapped[k] & 1;
            }
            best[u] = std::min(best[u], std::chrono::steady_clock::now() - start);
        }
    }
    ColorMapUnit fastest = ColorMapUnit::Avx2;
    for (int u = 0; u < 3; ++u) {
        if (Runs(units[u]) && best[u] < best[static_cast<int>(fastest)]) {
            fastest = units[u];
        }
    }
    return fastest;
}

}  // namespace

bool Runs(ColorMapUnit unit)
{
    const CpuFeatures& cpu = CpuFeatures::Instance();
    switch (unit) {
    case ColorMapUnit::Avx2:
        return cpu.SupportsSimdKernels();
    case ColorMapUnit::Avx2Fma:
        return cpu.SupportsSimdKernels() && cpu.HasFma();
    case ColorMapUnit::Avx512:
        return cpu.SupportsAvx512ColorMap();
    }
    return false;
}

ColorMapUnit ChosenColorMapUnit()
{
    // Without AVX2 the scalar kernels draw and no unit is called.
    static const ColorMapUnit chosen
        = Runs(ColorMapUnit::Avx2) ? FastestUnit() : ColorMapUnit::Avx2;
    return chosen;
}

}  // namespace Quor
