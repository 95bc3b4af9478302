#include "blurra/MaskBlend.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <random>
#include <vector>

namespace Quor {
namespace {

// The AVX2 blend writes its output from the first aligned group of eight pixels on with
// streaming stores: into outputs at every pixel offset from that alignment, and one byte off
// the pixel grid, it gives the plain loop's bytes and writes nothing outside the row.
TEST(MaskBlendAlignmentTest, EveryOutputOffsetGivesThePlainBytes)
{
    if (!__builtin_cpu_supports("avx2"))
        GTEST_SKIP() << "no AVX2 here";
    constexpr size_t kPixels = 203;
    std::mt19937 random(5);
    std::vector<uint8_t> input(kPixels * 4);
    std::vector<uint8_t> blurred(kPixels * 3);
    std::vector<float> mask(kPixels);
    for (uint8_t& byte : input)
        byte = uint8_t(random());
    for (uint8_t& byte : blurred)
        byte = uint8_t(random());
    for (float& value : mask)
        value = std::uniform_real_distribution<float>(-0.2f, 1.2f)(random);
    std::vector<size_t> offsets = {1};
    for (size_t at = 0; at < 32; at += 4)
        offsets.push_back(at);
    alignas(32) uint8_t plain[kPixels * 4 + 64];
    alignas(32) uint8_t vector[kPixels * 4 + 64];
    for (const size_t at : offsets) {
        std::fill(std::begin(plain), std::end(plain), 0xEE);
        std::fill(std::begin(vector), std::end(vector), 0xEE);
        BlendBlurredBackground(
            input.data(), blurred.data(), mask.data(), plain + at, kPixels, 0.1f, 0.5f, false);
        BlendBlurredBackground(
            input.data(), blurred.data(), mask.data(), vector + at, kPixels, 0.1f, 0.5f, true);
        ASSERT_TRUE(std::equal(std::begin(plain), std::end(plain), vector)) << "offset " << at;
    }
}

}  // namespace
}  // namespace Quor
