#include "blurra/BackgroundBlur.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>
#include <opencv2/imgproc.hpp>
#include <string>
#include <tuple>
#include <vector>

namespace Quor {
namespace {

constexpr float kHigh = 0.5f;

std::string LevelName(SimdLevel level)
{
    switch (level) {
    case SimdLevel::Avx512:
        return "Avx512";
    case SimdLevel::Avx2:
        return "Avx2";
    case SimdLevel::Plain:
        break;
    }
    return "Plain";
}

bool Supported(SimdLevel level)
{
    return int(level) <= int(BestSimdLevel());
}

struct RowsCase {
    const char* name;
    int width;
    int height;
    int kernel;
};

// A person with slanted shoulders, background bands of every width from one pixel on at the
// top (so that spans end at every offset of the vectors), rows of person only in between, and
// NaN in one corner.
std::vector<float> MixedMask(int width, int height)
{
    std::vector<float> mask(size_t(width) * size_t(height));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const float dx = std::abs(float(x) - float(width) / 2) / float(width);
            float value = float(y) > float(height) * (0.3f + dx) ? 1.0f : 0.0f;
            if (y < height / 4)
                value = (x / (y + 1)) % 2 == 0 ? 0.2f : 0.9f;
            else if (y < height / 4 + 3)
                value = 1.0f;
            if (x < 3 && y >= height - 3)
                value = std::numeric_limits<float>::quiet_NaN();
            mask[size_t(y) * size_t(width) + size_t(x)] = value;
        }
    }
    return mask;
}

class BackgroundBlurRowsTest : public testing::TestWithParam<std::tuple<RowsCase, SimdLevel>> { };

// Every row comes once, in order, and its background is the colour channels' Gaussian of the
// whole frame, as OpenCV blurs it.
TEST_P(BackgroundBlurRowsTest, BgraRowsAreTheWholeFramesGaussian)
{
    const auto& [c, level] = GetParam();
    if (!Supported(level))
        GTEST_SKIP() << "not on this processor";
    cv::Mat frame(c.height, c.width, CV_8UC4);
    cv::randu(frame, 0, 256);
    cv::Mat colours;
    cv::cvtColor(frame, colours, cv::COLOR_BGRA2BGR);
    cv::Mat expected;
    cv::GaussianBlur(colours, expected, cv::Size(c.kernel, c.kernel), 0, 0, cv::BORDER_REFLECT_101);
    const std::vector<float> mask = MixedMask(c.width, c.height);

    BackgroundBlur blur(level);
    // Twice: the second frame reuses the kernel, the ring and the buffers of the first.
    for (int round = 0; round < 2; ++round) {
        int next = 0;
        blur.RunBgra(frame.data, c.width, c.height, mask.data(), kHigh, c.kernel,
            [&](int y, const uint8_t* blurred) {
                ASSERT_EQ(y, next++);
                for (int x = 0; x < c.width; ++x) {
                    if (mask[size_t(y) * size_t(c.width) + size_t(x)] > kHigh)
                        continue;
                    for (int k = 0; k < 3; ++k) {
                        ASSERT_EQ(blurred[x * 3 + k], expected.ptr(y, x)[k])
                            << x << "," << y << " channel " << k << " in round " << round;
                    }
                }
            });
        EXPECT_EQ(next, c.height);
    }
}

INSTANTIATE_TEST_SUITE_P(Frames, BackgroundBlurRowsTest,
    testing::Combine(
        testing::Values(RowsCase{"Wide", 640, 200, 41}, RowsCase{"OddSize", 333, 257, 41},
            RowsCase{"SmallKernel", 101, 80, 3}, RowsCase{"LargeKernel", 400, 300, 121},
            RowsCase{"ReachJustInside", 21, 21, 41}, RowsCase{"ReachBeyondTheFrame", 20, 50, 41},
            RowsCase{"NoBlur", 50, 40, 1}),
        testing::Values(SimdLevel::Plain, SimdLevel::Avx2, SimdLevel::Avx512)),
    [](const auto& info) {
        return std::string(std::get<0>(info.param).name) + LevelName(std::get<1>(info.param));
    });

class BackgroundBlurLevelTest : public testing::TestWithParam<SimdLevel> { };

// Run at each level, every kernel size up to 63, on a frame of background with person islands:
// the same bytes as OpenCV, on one, three and four channels.
TEST_P(BackgroundBlurLevelTest, EverySizeAndChannelCountIsOpenCvs)
{
    const SimdLevel level = GetParam();
    if (!Supported(level))
        GTEST_SKIP() << "not on this processor";
    BackgroundBlur blur(level);
    for (const int channels : {1, 3, 4}) {
        cv::Mat frame(70, 197, CV_8UC(channels));
        cv::randu(frame, 0, 256);
        const std::vector<float> mask = MixedMask(frame.cols, frame.rows);
        for (int size = 3; size <= 63; size += 2) {
            cv::Mat expected;
            cv::GaussianBlur(frame, expected, cv::Size(size, size), 0, 0, cv::BORDER_REFLECT_101);
            cv::Mat blurred(frame.size(), frame.type(), cv::Scalar::all(0));
            blur.Run(frame, mask.data(), kHigh, size, blurred);
            for (int y = 0; y < frame.rows; ++y) {
                for (int x = 0; x < frame.cols; ++x) {
                    if (mask[size_t(y) * size_t(frame.cols) + size_t(x)] > kHigh)
                        continue;
                    ASSERT_EQ(
                        std::memcmp(blurred.ptr(y, x), expected.ptr(y, x), frame.elemSize()), 0)
                        << x << "," << y << " size " << size << ", " << channels << " channels";
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Levels, BackgroundBlurLevelTest,
    testing::Values(SimdLevel::Plain, SimdLevel::Avx2, SimdLevel::Avx512),
    [](const auto& info) { return LevelName(info.param); });

}  // namespace
}  // namespace Quor
