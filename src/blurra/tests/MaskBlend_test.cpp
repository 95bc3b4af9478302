#include "blurra/MaskBlend.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <random>
#include <vector>

namespace Quor {
namespace {

constexpr float kLow = 0.1f;
constexpr float kHigh = 0.5f;

// A mask made of runs of one value (so that whole groups of eight take the vector paths) and of
// scattered values, among them the thresholds themselves, NaN and infinities; the frame's size
// leaves a tail shorter than eight.
std::vector<float> MixedMask(size_t pixels)
{
    const float special[]
        = {0.0f, 1.0f, kLow, kHigh, 0.3f, -0.5f, 2.0f, std::numeric_limits<float>::quiet_NaN(),
            std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
            std::nextafter(kHigh, 1.0f), std::nextafter(kLow, 0.0f)};
    std::mt19937 random(7);
    std::vector<float> mask;
    while (mask.size() < pixels) {
        const float value = random() % 3 == 0
            ? std::uniform_real_distribution<float>(-0.2f, 1.2f)(random)
            : special[random() % std::size(special)];
        const size_t run = random() % 2 == 0 ? 1 : random() % 40;
        for (size_t i = 0; i < run && mask.size() < pixels; ++i)
            mask.push_back(value);
    }
    return mask;
}

std::vector<uint8_t> RandomBytes(size_t count, unsigned seed)
{
    std::mt19937 random(seed);
    std::vector<uint8_t> bytes(count);
    for (uint8_t& byte : bytes)
        byte = uint8_t(random());
    return bytes;
}

class MaskBlendTest : public testing::Test {
protected:
    void SetUp() override
    {
        if (!__builtin_cpu_supports("avx2"))
            GTEST_SKIP() << "no AVX2 here";
    }

    static constexpr size_t kPixels = 10007;
    const std::vector<float> mask_ = MixedMask(kPixels);
    const std::vector<uint8_t> input_ = RandomBytes(kPixels * 4, 1);
    const std::vector<uint8_t> blurred_ = RandomBytes(kPixels * 3, 2);
};

TEST_F(MaskBlendTest, BlurBlendIsTheSameWithAvx2)
{
    std::vector<uint8_t> plain(kPixels * 4);
    std::vector<uint8_t> vector(kPixels * 4);
    BlendBlurredBackground(
        input_.data(), blurred_.data(), mask_.data(), plain.data(), kPixels, kLow, kHigh, false);
    BlendBlurredBackground(
        input_.data(), blurred_.data(), mask_.data(), vector.data(), kPixels, kLow, kHigh, true);
    for (size_t i = 0; i < kPixels * 4; ++i)
        ASSERT_EQ(plain[i], vector[i]) << "byte " << i << ", mask " << mask_[i / 4];
}

TEST_F(MaskBlendTest, RemovalAlphaIsTheSameWithAvx2)
{
    std::vector<uint8_t> plain(kPixels * 4);
    std::vector<uint8_t> vector(kPixels * 4);
    WriteRemovalAlpha(input_.data(), mask_.data(), plain.data(), kPixels, kLow, kHigh, false);
    WriteRemovalAlpha(input_.data(), mask_.data(), vector.data(), kPixels, kLow, kHigh, true);
    for (size_t i = 0; i < kPixels * 4; ++i)
        ASSERT_EQ(plain[i], vector[i]) << "byte " << i << ", mask " << mask_[i / 4];
}

}  // namespace
}  // namespace Quor
