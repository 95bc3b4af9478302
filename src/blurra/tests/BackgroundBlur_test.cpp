#include "blurra/BackgroundBlur.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <opencv2/imgproc.hpp>
#include <random>
#include <string>
#include <tuple>
#include <vector>

namespace Quor {
namespace {

constexpr float kHigh = 0.5f;

using MaskShape = std::function<float(int x, int y, int width, int height)>;

struct BlurCase {
    const char* name;
    int width;
    int height;
    int kernel;
    MaskShape mask;
    int channels = 3;
};

// Background in rectangles: the frame's corners and edges, a narrow gap and an island.
float Islands(int x, int y, int width, int height)
{
    const bool corner = (x < 10 || x >= width - 7) && (y < 5 || y >= height - 9);
    const bool gap = x >= width / 2 && x < width / 2 + 3;
    const bool island = x >= 100 && x < 140 && y >= 150 && y < 153;
    return corner || gap || island ? 0.2f : 0.9f;
}

// A person in the middle with slanted shoulders, as a camera sees one, and NaN in one corner.
float Person(int x, int y, int width, int height)
{
    if (x < 4 && y < 4)
        return std::numeric_limits<float>::quiet_NaN();
    const float dx = std::abs(float(x) - float(width) / 2) / float(width);
    const float top = float(height) * (0.2f + dx * 1.5f);
    return float(y) > top ? 1.0f : 0.0f;
}

float Background(int, int, int, int)
{
    return 0.0f;
}

// Exactly at the threshold: still background.
float Threshold(int x, int y, int, int)
{
    return (x / 37 + y / 29) % 2 == 0 ? kHigh : 0.51f;
}

float Random(int x, int y, int width, int)
{
    return std::mt19937(unsigned(y * width + x))() % 5 == 0 ? 0.0f : 1.0f;
}

// Each case with the AVX2 passes (where the processor has them) and with the plain ones.
class BackgroundBlurTest : public testing::TestWithParam<std::tuple<BlurCase, bool>> { };

TEST_P(BackgroundBlurTest, BackgroundIsTheWholeFramesGaussian)
{
    const auto& [c, avx2] = GetParam();
    if (avx2 && !__builtin_cpu_supports("avx2"))
        GTEST_SKIP() << "no AVX2 here";
    cv::Mat frame(c.height, c.width, CV_8UC(c.channels));
    cv::randu(frame, 0, 256);
    std::vector<float> mask(size_t(c.width) * size_t(c.height));
    for (int y = 0; y < c.height; ++y) {
        for (int x = 0; x < c.width; ++x)
            mask[size_t(y) * size_t(c.width) + size_t(x)] = c.mask(x, y, c.width, c.height);
    }
    cv::Mat expected;
    cv::GaussianBlur(frame, expected, cv::Size(c.kernel, c.kernel), 0, 0, cv::BORDER_REFLECT_101);

    BackgroundBlur blur(avx2);
    cv::Mat blurred(c.height, c.width, frame.type(), cv::Scalar::all(0));
    const size_t pixelBytes = frame.elemSize();
    // Twice: the second frame reuses the kernel and the buffers of the first.
    for (int round = 0; round < 2; ++round) {
        blur.Run(frame, mask.data(), kHigh, c.kernel, blurred);
        for (int y = 0; y < c.height; ++y) {
            for (int x = 0; x < c.width; ++x) {
                if (mask[size_t(y) * size_t(c.width) + size_t(x)] > kHigh)
                    continue;
                ASSERT_EQ(std::memcmp(blurred.ptr(y, x), expected.ptr(y, x), pixelBytes), 0)
                    << x << "," << y << " in round " << round;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Masks, BackgroundBlurTest,
    testing::Combine(
        testing::Values(BlurCase{"Islands", 640, 360, 41, Islands},
            BlurCase{"IslandsOddSize", 333, 257, 41, Islands},
            BlurCase{"PersonAt1080p", 1920, 1080, 41, Person},
            BlurCase{"PersonSmallKernel", 640, 360, 3, Person},
            BlurCase{"PersonLargeKernel", 640, 360, 121, Person},
            BlurCase{"AllBackground", 500, 300, 41, Background},
            BlurCase{"AtTheThreshold", 400, 300, 9, Threshold},
            BlurCase{"Scattered", 400, 300, 41, Random},
            BlurCase{"SmallerThanABand", 160, 120, 41, Person},
            BlurCase{"NarrowerThanTheKernel", 30, 200, 41, Person},
            // The reach is one short of the frame: reflections of one bounce.
            BlurCase{"ReachJustInside", 21, 21, 41, Background},
            // Reflections of more than one bounce.
            BlurCase{"ReachBeyondTheFrame", 20, 50, 41, Background},
            BlurCase{"OneRow", 200, 1, 9, Background}, BlurCase{"OneColumn", 1, 200, 9, Background},
            BlurCase{"NoBlur", 200, 150, 1, Person},
            BlurCase{"OneChannel", 333, 201, 41, Person, 1},
            BlurCase{"FourChannels", 333, 201, 41, Person, 4}),
        testing::Bool()),
    [](const auto& info) {
        return std::string(std::get<0>(info.param).name)
            + (std::get<1>(info.param) ? "Avx2" : "Plain");
    });

// Every kernel size, with OpenCV's own weights: a whole frame of background at each odd size
// up to 63, on a frame wider and taller than the kernel.
class BackgroundBlurKernelTest : public testing::TestWithParam<bool> { };

TEST_P(BackgroundBlurKernelTest, EverySizeIsOpenCvs)
{
    const bool avx2 = GetParam();
    if (avx2 && !__builtin_cpu_supports("avx2"))
        GTEST_SKIP() << "no AVX2 here";
    cv::Mat frame(70, 97, CV_8UC3);
    cv::randu(frame, 0, 256);
    const std::vector<float> mask(size_t(frame.total()), 0.0f);
    BackgroundBlur blur(avx2);
    for (int size = 3; size <= 63; size += 2) {
        cv::Mat expected;
        cv::GaussianBlur(frame, expected, cv::Size(size, size), 0, 0, cv::BORDER_REFLECT_101);
        cv::Mat blurred(frame.size(), frame.type(), cv::Scalar::all(0));
        blur.Run(frame, mask.data(), kHigh, size, blurred);
        EXPECT_EQ(cv::countNonZero(blurred.reshape(1) != expected.reshape(1)), 0)
            << "size " << size;
    }
}

INSTANTIATE_TEST_SUITE_P(Passes, BackgroundBlurKernelTest, testing::Bool(),
    [](const auto& info) { return std::string(info.param ? "Avx2" : "Plain"); });

TEST(BackgroundBlurPersonTest, PersonOnlyLeavesTheBufferAlone)
{
    cv::Mat frame(300, 400, CV_8UC3);
    cv::randu(frame, 0, 256);
    const std::vector<float> mask(size_t(400 * 300), 1.0f);
    cv::Mat blurred(300, 400, CV_8UC3, cv::Scalar::all(7));
    BackgroundBlur().Run(frame, mask.data(), kHigh, 41, blurred);
    EXPECT_EQ(cv::countNonZero(blurred.reshape(1) != 7), 0);
}

}  // namespace
}  // namespace Quor
