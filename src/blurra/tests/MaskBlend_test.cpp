#include "blurra/MaskBlend.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <random>
#include <string>
#include <tuple>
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

struct BlendCase {
    const char* name;
    uint8_t input;
    uint8_t blurred;
    float mask;
    uint8_t output;
};

class BlendPrecisionTest : public testing::TestWithParam<std::tuple<BlendCase, bool>> { };

// The input's share is a single-precision product, the blurred share a double one, and their sum
// is truncated: at m = 0.3 (t a little above 0.5) 2 and 4 give 1.0000001 + 1.9999998, so 2; the
// same sum in single precision rounds to 3.
TEST_P(BlendPrecisionTest, MixedPrecisionIsTruncated)
{
    const auto& [c, avx2] = GetParam();
    if (avx2 && !__builtin_cpu_supports("avx2"))
        GTEST_SKIP() << "no AVX2 here";
    // Enough pixels for a whole group of eight and a tail.
    constexpr size_t kPixels = 19;
    const std::vector<uint8_t> input(kPixels * 4, c.input);
    const std::vector<uint8_t> blurred(kPixels * 3, c.blurred);
    const std::vector<float> mask(kPixels, c.mask);
    std::vector<uint8_t> output(kPixels * 4, 0);
    BlendBlurredBackground(
        input.data(), blurred.data(), mask.data(), output.data(), kPixels, kLow, kHigh, avx2);
    for (size_t i = 0; i < output.size(); ++i)
        ASSERT_EQ(output[i], i % 4 == 3 ? c.input : c.output) << "byte " << i;
}

INSTANTIATE_TEST_SUITE_P(Blend, BlendPrecisionTest,
    testing::Combine(testing::Values(BlendCase{"MixedPrecision", 2, 4, 0.3f, 2},
                         BlendCase{"HalfOfEachRoundsDown", 255, 0, 0.3f, 127},
                         BlendCase{"OtherWayRound", 0, 255, 0.3f, 127},
                         BlendCase{"HighThresholdIsTheInput", 9, 200, kHigh, 9},
                         BlendCase{"LowThresholdIsTheBlurred", 9, 200, kLow, 200}),
        testing::Bool()),
    [](const auto& info) {
        return std::string(std::get<0>(info.param).name)
            + (std::get<1>(info.param) ? "Avx2" : "Plain");
    });

}  // namespace
}  // namespace Quor
