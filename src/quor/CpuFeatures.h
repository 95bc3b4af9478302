#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace Quor {

// What the processor reports through CPUID, read once during static initialisation.
struct CpuFeatures {
    struct Leaf {
        uint32_t eax = 0;
        uint32_t ebx = 0;
        uint32_t ecx = 0;
        uint32_t edx = 0;
    };

    uint32_t highestBasicLeaf = 0;
    uint32_t highestExtendedLeaf = 0;
    std::string vendor;
    bool intel = false;
    bool amd = false;
    std::string brand;
    uint32_t leaf1Ecx = 0;
    uint32_t leaf1Edx = 0;
    uint32_t leaf7Ebx = 0;
    uint32_t leaf7Ecx = 0;
    uint32_t leaf81Ecx = 0;
    uint32_t leaf81Edx = 0;
    // The register state the operating system saves (XCR0), or 0 without OSXSAVE.
    uint64_t savedState = 0;
    std::vector<Leaf> basicLeaves;
    std::vector<Leaf> extendedLeaves;

    bool HasAvx2() const { return (leaf7Ebx >> 5) & 1; }
    bool HasSse() const { return (leaf1Edx >> 25) & 1; }
    bool HasSse2() const { return (leaf1Edx >> 26) & 1; }
    bool HasAvx() const { return (leaf1Ecx >> 28) & 1; }
    bool HasFma() const { return (leaf1Ecx >> 12) & 1; }
    bool HasBmi2() const { return (leaf7Ebx >> 8) & 1; }
    bool HasAvx512F() const { return (leaf7Ebx >> 16) & 1; }
    bool HasAvx512Bw() const { return (leaf7Ebx >> 30) & 1; }
    bool HasAvx512Vl() const { return (leaf7Ebx >> 31) & 1; }
    // The SSE, AVX, mask and upper ZMM state are saved across context switches: without that a
    // processor's AVX-512 may not be used.
    bool SavesAvx512State() const { return (savedState & 0xE6) == 0xE6; }

    // AVX2, SSE, SSE2 and AVX together: what the vector kernels need.
    bool SupportsSimdKernels() const { return HasAvx2() && HasSse() && HasSse2() && HasAvx(); }
    // Those and AVX-512 F and BW, FMA and BMI2 with the state saved: what the wide colour map needs.
    bool SupportsAvx512ColorMap() const
    {
        return SupportsSimdKernels() && HasFma() && HasBmi2() && HasAvx512F() && HasAvx512Bw()
            && SavesAvx512State();
    }

    static CpuFeatures Probe();
    static const CpuFeatures& Instance();
};

}  // namespace Quor
