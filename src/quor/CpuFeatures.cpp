/*
 * Fills a CpuFeatures record from CPUID and keeps one copy for the process. Probe reads the basic
 * leaves first, since their highest number decides which feature words exist, then the extended
 * ones. Off x86 each query yields zeros, so the feature tests all answer false.
 */
#include "quor/CpuFeatures.h"

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace Quor {

namespace {

CpuFeatures::Leaf Query(uint32_t leaf)
{
    CpuFeatures::Leaf r;
#if defined(__x86_64__) || defined(__i386__)
    __cpuid_count(leaf, 0, r.eax, r.ebx, r.ecx, r.edx);
#else
    (void)leaf;
#endif
    return r;
}

// XCR0, which only processors reporting OSXSAVE let be read.
uint64_t SavedState(uint32_t leaf1Ecx)
{
#if defined(__x86_64__) || defined(__i386__)
    // Bit 27 is OSXSAVE; without it xgetbv raises an invalid-opcode fault.
    if ((leaf1Ecx >> 27) & 1) {
        uint32_t low = 0;
        uint32_t high = 0;
        asm volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
        return uint64_t{high} << 32 | low;
    }
#else
    (void)leaf1Ecx;
#endif
    return 0;
}

}  // namespace

CpuFeatures CpuFeatures::Probe()
{
    CpuFeatures f;
    const Leaf leaf0 = Query(0);
    f.highestBasicLeaf = leaf0.eax;
    char vendor[12];
    // The vendor text runs through EBX, EDX, ECX, in that order, with no terminator.
    std::memcpy(vendor, &leaf0.ebx, 4);
    std::memcpy(vendor + 4, &leaf0.edx, 4);
    std::memcpy(vendor + 8, &leaf0.ecx, 4);
    f.vendor.assign(vendor, 12);
    for (uint32_t leaf = 0; leaf <= f.highestBasicLeaf; ++leaf) {
        // Leaf n lands at index n, which the lookups below rely on.
        f.basicLeaves.push_back(Query(leaf));
    }
    if (f.vendor == "GenuineIntel") {
        f.intel = true;
    } else if (f.vendor == "AuthenticAMD") {
        f.amd = true;
    }
    if (f.highestBasicLeaf > 0) {
        f.leaf1Ecx = f.basicLeaves[1].ecx;
        f.leaf1Edx = f.basicLeaves[1].edx;
        f.savedState = SavedState(f.leaf1Ecx);
    }
    // Index 7 exists only if the highest leaf is at least 7; otherwise the leaf 7 words stay 0 and
    // AVX2 reads as absent.
    if (f.highestBasicLeaf > 6) {
        f.leaf7Ebx = f.basicLeaves[7].ebx;
        f.leaf7Ecx = f.basicLeaves[7].ecx;
    }
    f.highestExtendedLeaf = Query(0x80000000u).eax;
    // Processors without extended leaves answer with a value below the extended range.
    for (uint32_t leaf = 0x80000000u;
         leaf >= 0x80000000u && leaf <= f.highestExtendedLeaf && leaf < 0x80000100u; ++leaf) {
        f.extendedLeaves.push_back(Query(leaf));
    }
    if (f.highestExtendedLeaf > 0x80000000u && f.extendedLeaves.size() > 1) {
        f.leaf81Ecx = f.extendedLeaves[1].ecx;
        f.leaf81Edx = f.extendedLeaves[1].edx;
    }
    if (f.highestExtendedLeaf > 0x80000003u && f.extendedLeaves.size() > 4) {
        char brand[48];
        for (int i = 0; i < 3; ++i) {
            const Leaf& l = f.extendedLeaves[2 + i];
            // Leaves 0x80000002 to 0x80000004 give 16 bytes each: i = 2 reads index 4 into bytes
            // 32 to 47.
            std::memcpy(brand + 16 * i, &l.eax, 4);
            std::memcpy(brand + 16 * i + 4, &l.ebx, 4);
            std::memcpy(brand + 16 * i + 8, &l.ecx, 4);
            std::memcpy(brand + 16 * i + 12, &l.edx, 4);
        }
        // The length is bounded because a name filling all 48 bytes has no terminator.
        f.brand.assign(brand, strnlen(brand, 48));
    }
    return f;
}

const CpuFeatures& CpuFeatures::Instance()
{
    // Initialised on first call, so static initialisers elsewhere may call this in any order.
    static const CpuFeatures features = Probe();
    return features;
}

namespace {

// Probed at program start, before any pipeline chooses its kernels.
const CpuFeatures& probedAtStart = CpuFeatures::Instance();

}  // namespace

}  // namespace Quor
