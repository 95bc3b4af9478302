/*
 * Runs frames through BlurEffect and compares the outputs byte for byte with OpenCV's Gaussian and
 * with the input. Environment variables make the simulated mediapipe library take its mask from
 * the pixels and fail at a chosen step, so person, background and errors are all set by the test.
 * A frame step locks input, blur output and removal output in that order, pushes the frame to the
 * graph, and lets the mask choose between sharp and blurred colours. Errors before or during
 * locking return -1, while graph errors after it still write the outputs and return 0. The spy
 * buffers count locks and log releases, which shows that nothing stays locked.
 */
#include "blurra/BlurEffect.h"

#include "SpyBuffer.h"
#include "libmp-sim/tests/EnvironmentGuard.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>
#include <random>
#include <string>
#include <vector>

namespace Quor {
namespace {

// The deterministic mask provider reads each pixel's mask from its alpha byte / 250.
constexpr uint8_t kMask0 = 0;
// Divided by 250 these give masks of 0.1, 0.3 and 0.5: the two ends and the middle of the ramp
// from blurred to sharp.
constexpr uint8_t kMask01 = 25;
constexpr uint8_t kMask03 = 75;
constexpr uint8_t kMask05 = 125;
constexpr uint8_t kMask1 = 250;

// Holds an effect with a running graph and a 41 kernel. A test that needs other options, or a
// failure during creation, has to build its own effect instead.
class BlurEffectTest : public testing::Test {
protected:
    void SetUp() override
    {
        testing::internal::CaptureStderr();
        effect_.CreateGraph("kernelSize=41");
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs on an effect
        // that reported an error at creation.
        ASSERT_EQ(testing::internal::GetCapturedStderr(), "");
    }

    // Random colours; the alpha bytes carry the mask.
    static void Fill(SpyBuffer& frame, uint8_t alpha, unsigned seed = 1)
    {
        // The generator advances for colour bytes only, so one seed gives the same colours
        // whatever the alpha value.
        std::mt19937 random(seed);
        for (size_t i = 0; i < frame.pixels.size(); ++i)
            frame.pixels[i] = i % 4 == 3 ? alpha : uint8_t(random());
    }

    // OpenCV's 41 x 41 Gaussian of the whole frame, as the background should look.
    static std::vector<uint8_t> Blurred(SpyBuffer& frame, int size = 41)
    {
        // The Mat objects wrap the vectors without copying. As the output already has the right
        // size and type, OpenCV writes straight into it. A sigma of 0 makes OpenCV derive it from
        // the kernel size.
        const ImageGeometry g = *frame.GetGeometry();
        std::vector<uint8_t> out(frame.pixels.size());
        cv::GaussianBlur(cv::Mat(int(g.height), int(g.width), CV_8UC4, frame.pixels.data()),
            cv::Mat(int(g.height), int(g.width), CV_8UC4, out.data()), cv::Size(size, size), 0, 0,
            cv::BORDER_REFLECT_101);
        return out;
    }

    // Outputs are passed as blur, then removal; a null pointer leaves that output out.
    int32_t Process(SpyBuffer& input, SpyBuffer* blur, SpyBuffer* removal)
    {
        return effect_.ProcessFrame(&input, {blur, removal});
    }

    // Members are built in declaration order and destroyed in reverse, so the mask source and
    // failure setting are in place before effect_ exists and outlast it. Keep effect_ last.
    EnvironmentGuard mask_{"OXW_LIBMP_MASK", "alpha"};
    EnvironmentGuard failures_{"OXW_LIBMP_FAIL", nullptr};
    // Shared by the buffers of a test so that their releases form one ordered list; tests that
    // don't check the order pass null instead.
    std::vector<std::string> releases_;
    BlurEffect effect_;
};

TEST_F(BlurEffectTest, BackgroundIsOpenCvsGaussianAndThePersonStaysSharp)
{
    const ImageGeometry g = ImageGeometry::Bgra(160, 120);
    SpyBuffer input("input", g, &releases_);
    SpyBuffer blur("blur", g, &releases_);
    SpyBuffer removal("removal", g, &releases_);
    Fill(input, kMask0);
    // A rectangle of 60 x 70 pixels with half-open bounds, away from the frame's edges so that
    // background surrounds it.
    const auto inPerson
        = [](uint32_t x, uint32_t y) { return x >= 50 && x < 110 && y >= 30 && y < 100; };
    for (uint32_t y = 0; y < g.height; ++y) {
        for (uint32_t x = 0; x < g.width; ++x)
            input.pixels[(y * g.width + x) * 4 + 3] = inPerson(x, y) ? kMask1 : kMask0;
    }
    // The reference blurs the person's colours too, so background pixels near the rectangle are
    // expected to carry some of them.
    const std::vector<uint8_t> blurred = Blurred(input);

    ASSERT_EQ(Process(input, &blur, &removal), 0);
    for (uint32_t y = 0; y < g.height; ++y) {
        for (uint32_t x = 0; x < g.width; ++x) {
            const size_t p = (y * g.width + x) * 4;
            // The mask here is either 0 or 1, so each pixel must match one source exactly, with no
            // tolerance for blending.
            const std::vector<uint8_t>& colour = inPerson(x, y) ? input.pixels : blurred;
            for (int c = 0; c < 3; ++c) {
                ASSERT_EQ(blur.pixels[p + c], colour[p + c]) << x << "," << y << " byte " << c;
                // Removal marks the background through alpha alone; the colours stay the input's
                // even where alpha is 0.
                ASSERT_EQ(removal.pixels[p + c], input.pixels[p + c]);
            }
            ASSERT_EQ(blur.pixels[p + 3], input.pixels[p + 3]) << "alpha is the input's";
            ASSERT_EQ(removal.pixels[p + 3], inPerson(x, y) ? 255 : 0);
        }
    }
    // On success the input is released last, after both outputs. The failure paths further down
    // release it first.
    EXPECT_EQ(releases_, (std::vector<std::string>{"blur", "removal", "input"}));
    EXPECT_EQ(input.held + blur.held + removal.held, 0);
}

struct ThresholdCase {
    const char* name;
    uint8_t maskByte;
    // Colour bytes: 1 the input's, 0 the blurred frame's, -1 a blend of the two.
    int sharp;
    // The mask after the ramp, scaled to a byte: 0.3 lies halfway between 0.1 and 0.5, and half of
    // 255 is 127 when rounded down.
    uint8_t removalAlpha;
};

// The parameter comes from WithParamInterface because TestWithParam derives from testing::Test
// itself, which would give this class two Test bases.
class BlurEffectThresholdTest : public BlurEffectTest,
                                public testing::WithParamInterface<ThresholdCase> { };

TEST_P(BlurEffectThresholdTest, MaskValueDecidesThePixel)
{
    const ThresholdCase& c = GetParam();
    const ImageGeometry g = ImageGeometry::Bgra(48, 32);
    SpyBuffer input("input", g, nullptr);
    SpyBuffer blur("blur", g, nullptr);
    SpyBuffer removal("removal", g, nullptr);
    // The whole frame has one mask value, so a single expectation holds for each of its pixels.
    Fill(input, c.maskByte, 7);
    const std::vector<uint8_t> blurred = Blurred(input);

    ASSERT_EQ(Process(input, &blur, &removal), 0);
    for (size_t p = 0; p < input.pixels.size(); p += 4) {
        for (int k = 0; k < 3; ++k) {
            const int in = input.pixels[p + k];
            const int soft = blurred[p + k];
            const int out = blur.pixels[p + k];
            // The blend check is doubled to stay in whole numbers and allows the output to be 1
            // away from the mean. With in 100 and soft 51 the sum is 151: an output of 75 differs
            // by 1 and passes, 77 differs by 3 and fails.
            if (c.sharp == 1)
                ASSERT_EQ(out, in);
            else if (c.sharp == 0)
                ASSERT_EQ(out, soft);
            else
                ASSERT_LE(std::abs(2 * out - (in + soft)), 2) << "halfway at mask 0.3";
        }
        ASSERT_EQ(blur.pixels[p + 3], c.maskByte);
        ASSERT_EQ(removal.pixels[p + 3], c.removalAlpha);
    }
}

INSTANTIATE_TEST_SUITE_P(Masks, BlurEffectThresholdTest,
    testing::Values(ThresholdCase{"Zero", kMask0, 0, 0},
        ThresholdCase{"LowThreshold", kMask01, 0, 0}, ThresholdCase{"Ramp", kMask03, -1, 127},
        ThresholdCase{"HighThreshold", kMask05, 1, 255}, ThresholdCase{"One", kMask1, 1, 255}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(BlurEffectTest, NewFrameSizeIsRightAtOnce)
{
    // One effect handles both sizes, so a buffer or mask kept from the first frame must not shape
    // the second. The second is also only 20 rows high while a 41 kernel reaches 20 rows each way:
    // row -20 mirrors to 20, still outside, and then to 18.
    for (const ImageGeometry g : {ImageGeometry::Bgra(64, 48), ImageGeometry::Bgra(90, 20)}) {
        SpyBuffer input("input", g, nullptr);
        SpyBuffer blur("blur", g, nullptr);
        Fill(input, kMask0, g.width);
        ASSERT_EQ(Process(input, &blur, nullptr), 0);
        const std::vector<uint8_t> blurred = Blurred(input);
        // The range of three bytes leaves alpha out, since the reference blurs that byte as well
        // while the effect does not.
        for (size_t p = 0; p < input.pixels.size(); p += 4)
            ASSERT_TRUE(std::equal(&blurred[p], &blurred[p + 3], &blur.pixels[p])) << p;
    }
}

// With both outputs null the step still succeeds, and the input is locked and released as usual.
TEST_F(BlurEffectTest, InputAloneRunsTheGraphAndWritesNothing)
{
    const ImageGeometry g = ImageGeometry::Bgra(16, 16);
    SpyBuffer input("input", g, &releases_);
    Fill(input, kMask1);
    const std::vector<uint8_t> before = input.pixels;
    EXPECT_EQ(Process(input, nullptr, nullptr), 0);
    EXPECT_EQ(input.pixels, before);
    EXPECT_EQ(releases_, std::vector<std::string>{"input"});
}

struct KernelBlurCase {
    const char* name;
    const char* options;
    // Side length of the OpenCV kernel the result must equal, not the number in the options.
    int size;
};

// Has no effect member because each case creates its graph with its own options.
class BlurEffectKernelBlurTest : public testing::TestWithParam<KernelBlurCase> {
protected:
    EnvironmentGuard mask_{"OXW_LIBMP_MASK", "alpha"};
    EnvironmentGuard failures_{"OXW_LIBMP_FAIL", nullptr};
};

// Sizes that are not odd and positive, or too large to blur in a frame's time, blur with the
// kernel they stand for.
TEST_P(BlurEffectKernelBlurTest, BackgroundIsTheGaussianOfTheKernelUsed)
{
    const KernelBlurCase& c = GetParam();
    BlurEffect effect;
    testing::internal::CaptureStderr();
    effect.CreateGraph(c.options);
    // The text is dropped because the huge size prints its limit message here; the call is still
    // needed to end the capture.
    testing::internal::GetCapturedStderr();
    const ImageGeometry g = ImageGeometry::Bgra(64, 48);
    SpyBuffer input("input", g, nullptr);
    SpyBuffer blur("blur", g, nullptr);
    std::mt19937 random(3);
    for (size_t i = 0; i < input.pixels.size(); ++i)
        input.pixels[i] = i % 4 == 3 ? kMask0 : uint8_t(random());
    std::vector<uint8_t> blurred(input.pixels.size());
    cv::GaussianBlur(cv::Mat(int(g.height), int(g.width), CV_8UC4, input.pixels.data()),
        cv::Mat(int(g.height), int(g.width), CV_8UC4, blurred.data()), cv::Size(c.size, c.size), 0,
        0, cv::BORDER_REFLECT_101);

    ASSERT_EQ(effect.ProcessFrame(&input, {&blur, nullptr}), 0);
    for (size_t p = 0; p < input.pixels.size(); p += 4)
        ASSERT_TRUE(std::equal(&blurred[p], &blurred[p + 3], &blur.pixels[p])) << p;
}

// 40 goes up to 41, -9 becomes 9 and 99999 is cut to 255. With 255 the kernel reaches 127 pixels
// each way, more than the 64 x 48 frame holds, so the borders are mirrored repeatedly.
INSTANTIATE_TEST_SUITE_P(Kernels, BlurEffectKernelBlurTest,
    testing::Values(KernelBlurCase{"Even", "kernelSize=40", 41},
        KernelBlurCase{"Negative", "kernelSize=-9", 9},
        KernelBlurCase{"Huge", "kernelSize=99999", 255}),
    [](const auto& info) { return std::string(info.param.name); });

// The graph receives red, green, blue, alpha: a mask read from its first byte sees the red of
// the BGRA frame, not its blue.
TEST(BlurEffectByteOrder, GraphSeesRedWhereTheFrameHasIt)
{
    EnvironmentGuard mask{"OXW_LIBMP_MASK", "red"};
    EnvironmentGuard failures{"OXW_LIBMP_FAIL", nullptr};
    BlurEffect effect;
    effect.CreateGraph("kernelSize=3");
    const ImageGeometry g = ImageGeometry::Bgra(16, 8);
    SpyBuffer input("input", g, nullptr);
    SpyBuffer removal("removal", g, nullptr);
    // Left half blue 250, red 0 (background); right half blue 0, red 250 (the person).
    for (uint32_t y = 0; y < g.height; ++y) {
        for (uint32_t x = 0; x < g.width; ++x) {
            uint8_t* p = &input.pixels[(y * g.width + x) * 4];
            // Blue and red are exact opposites while green and alpha stay constant, so passing the
            // bytes on unswapped would turn every expected alpha around.
            const bool right = x >= g.width / 2;
            p[0] = right ? 0 : 250;
            p[1] = 60;
            p[2] = right ? 250 : 0;
            p[3] = 255;
        }
    }

    ASSERT_EQ(effect.ProcessFrame(&input, {nullptr, &removal}), 0);
    for (uint32_t y = 0; y < g.height; ++y) {
        for (uint32_t x = 0; x < g.width; ++x)
            ASSERT_EQ(removal.pixels[(y * g.width + x) * 4 + 3], x >= g.width / 2 ? 255 : 0)
                << x << "," << y;
    }
}

struct LayoutCase {
    const char* name;
    // Bytes per row, bytes per pixel, width and height, in that order.
    ImageGeometry geometry;
};

class BlurEffectLayoutTest : public BlurEffectTest,
                             public testing::WithParamInterface<LayoutCase> { };

// Padded rows or other pixel sizes would be read past their ends.
TEST_P(BlurEffectLayoutTest, RefusedWithoutTouchingABuffer)
{
    SpyBuffer input("input", GetParam().geometry, nullptr);
    SpyBuffer blur("blur", GetParam().geometry, nullptr);
    testing::internal::CaptureStderr();
    EXPECT_EQ(Process(input, &blur, nullptr), -1);
    // Only this part of the message is compared, so the rest of the line may differ between cases.
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Unsupported frame geometry"),
        std::string::npos);
    // The geometry is checked before the first lock, so a refused frame needs no release.
    EXPECT_EQ(input.locks + blur.locks, 0);
}

// Each case breaks one condition. PaddedRows has 80 bytes per row where 16 pixels of 4 bytes need
// 64; the 20000 pixel row is tightly packed, so its width alone is refused.
INSTANTIATE_TEST_SUITE_P(Layouts, BlurEffectLayoutTest,
    testing::Values(LayoutCase{"PaddedRows", {16 * 4 + 16, 4, 16, 8}},
        LayoutCase{"ThreeBytesPerPixel", {16 * 3, 3, 16, 8}}, LayoutCase{"NoPixels", {0, 4, 0, 0}},
        LayoutCase{"BeyondFrameSizes", {20000 * 4, 4, 20000, 8}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(BlurEffectTest, RefusedInputLockWritesNothing)
{
    const ImageGeometry g = ImageGeometry::Bgra(8, 8);
    SpyBuffer input("input", g, &releases_);
    SpyBuffer blur("blur", g, &releases_);
    input.refuseLocks = true;
    testing::internal::CaptureStderr();
    EXPECT_EQ(Process(input, &blur, nullptr), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error grabbing input buffer\n");
    // The input is locked first, and its failure ends the step before an output is asked for.
    EXPECT_EQ(blur.locks, 0);
}

TEST_F(BlurEffectTest, RefusedBlurOutputReleasesTheInput)
{
    const ImageGeometry g = ImageGeometry::Bgra(8, 8);
    SpyBuffer input("input", g, &releases_);
    SpyBuffer blur("blur", g, &releases_);
    SpyBuffer removal("removal", g, &releases_);
    blur.refuseLocks = true;
    testing::internal::CaptureStderr();
    EXPECT_EQ(Process(input, &blur, &removal), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error grabbing blur output buffer\n");
    // Only the input was held at this point. The refused blur output must not be released, and the
    // removal output is not tried.
    EXPECT_EQ(releases_, std::vector<std::string>{"input"});
    EXPECT_EQ(removal.locks, 0);
}

TEST_F(BlurEffectTest, RefusedRemovalOutputReleasesInputThenBlurOutput)
{
    const ImageGeometry g = ImageGeometry::Bgra(8, 8);
    SpyBuffer input("input", g, &releases_);
    SpyBuffer blur("blur", g, &releases_);
    SpyBuffer removal("removal", g, &releases_);
    removal.refuseLocks = true;
    testing::internal::CaptureStderr();
    EXPECT_EQ(Process(input, &blur, &removal), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error grabbing removal output buffer\n");
    // Releases follow the order of locking here, and the refused removal output does not appear
    // among them.
    EXPECT_EQ(releases_, (std::vector<std::string>{"input", "blur"}));
    EXPECT_EQ(input.held + blur.held, 0);
}

// After a size change, a mask still in the graph is of the old size: writing it would run past
// the new mask buffer, so the frame passes through instead.
TEST_F(BlurEffectTest, MaskOfAnotherSizeLetsTheFramePassThrough)
{
    SpyBuffer first("input", ImageGeometry::Bgra(64, 48), nullptr);
    SpyBuffer firstBlur("blur", ImageGeometry::Bgra(64, 48), nullptr);
    Fill(first, kMask0);
    // Leaves a 64 x 48 mask in the effect, which the smaller frame below must not use.
    ASSERT_EQ(Process(first, &firstBlur, nullptr), 0);

    const ImageGeometry g = ImageGeometry::Bgra(32, 24);
    SpyBuffer input("input", g, nullptr);
    SpyBuffer blur("blur", g, nullptr);
    SpyBuffer removal("removal", g, nullptr);
    // An all background mask would blur this frame, so a blur output equal to the input can only
    // come from passing it through.
    Fill(input, kMask0, 3);
    // With the push failing, the graph gets no new frame and so makes no mask of 32 x 24.
    failures_.Set("process");
    testing::internal::CaptureStderr();
    EXPECT_EQ(Process(input, &blur, &removal), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
        "Error processing frame\nNo segmentation mask of the frame's size, frame passed through\n");
    EXPECT_EQ(blur.pixels, input.pixels);
    EXPECT_EQ(removal.pixels, input.pixels);

    // The effect must recover by itself: the same object gets the same frame again, without a new
    // graph.
    failures_.Set(nullptr);
    EXPECT_EQ(Process(input, &blur, &removal), 0);
    EXPECT_NE(blur.pixels, input.pixels) << "the next frame has its own mask";
}

// A failed push or wait still writes the outputs from the newest mask of the frame's size: the
// earlier frame's when the push failed, this frame's when only the wait was reported failed.
TEST_F(BlurEffectTest, GraphFailuresAfterTheLocksStillWriteTheOutputs)
{
    const ImageGeometry g = ImageGeometry::Bgra(32, 24);
    SpyBuffer input("input", g, nullptr);
    SpyBuffer removal("removal", g, nullptr);
    Fill(input, kMask0);
    // Leaves an all background mask behind, which the failed push below falls back on.
    ASSERT_EQ(Process(input, nullptr, &removal), 0);

    Fill(input, kMask1);
    // The order matters. The push failure runs while the mask of 0 is still the newest and gives
    // alpha 0; the wait failure then lets the new frame's mask through and gives 255. Swapped, the
    // push failure would find the newer mask and give 255 too.
    struct {
        const char* failure;
        const char* message;
        uint8_t alpha;
    } const cases[] = {{"process", "Error processing frame\n", 0},
        {"waitUntilIdle", "Error waiting for idle\n", 255}};
    for (const auto& c : cases) {
        failures_.Set(c.failure);
        testing::internal::CaptureStderr();
        EXPECT_EQ(Process(input, nullptr, &removal), 0) << c.failure;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
        // One pixel is enough, as the mask is the same over the whole frame.
        EXPECT_EQ(removal.pixels[3], c.alpha) << c.failure;
    }
}

TEST_F(BlurEffectTest, MissingPacketLetsTheFramePassThrough)
{
    const ImageGeometry g = ImageGeometry::Bgra(16, 16);
    SpyBuffer input("input", g, nullptr);
    SpyBuffer removal("removal", g, nullptr);
    Fill(input, kMask0);
    // The frame is pushed and waited for without error; only fetching the mask fails. As this is
    // the effect's first frame, there is no earlier mask to use.
    failures_.Set("outputPacket");
    testing::internal::CaptureStderr();
    EXPECT_EQ(Process(input, nullptr, &removal), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
        "No segmentation mask of the frame's size, frame passed through\n");
    EXPECT_EQ(removal.pixels, input.pixels);
}

struct GraphFailureCase {
    const char* name;
    const char* failure;
    std::string createMessages;
    // What ProcessFrame returns for each frame after the failed creation.
    int32_t result;
    std::string frameMessages;
};

class BlurEffectGraphFailureTest : public testing::TestWithParam<GraphFailureCase> {
protected:
    EnvironmentGuard mask_{"OXW_LIBMP_MASK", "alpha"};
    EnvironmentGuard failures_{"OXW_LIBMP_FAIL", nullptr};
};

TEST_P(BlurEffectGraphFailureTest, ReportedAtCreationAndPerFrame)
{
    const GraphFailureCase& c = GetParam();
    // Set before CreateGraph, so the failure hits creation, and cleared before the frames, so
    // whatever they report follows from the state creation left behind.
    failures_.Set(c.failure);
    BlurEffect effect;
    testing::internal::CaptureStderr();
    effect.CreateGraph("kernelSize=41");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.createMessages);
    failures_.Set(nullptr);

    const ImageGeometry g = ImageGeometry::Bgra(8, 8);
    SpyBuffer input("input", g, nullptr);
    SpyBuffer blur("blur", g, nullptr);
    input.pixels.assign(input.pixels.size(), 9);
    // The second frame shows that the state lasts and that the messages repeat for each frame.
    for (int frame = 0; frame < 2; ++frame) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(effect.ProcessFrame(&input, {&blur, nullptr}), c.result);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.frameMessages);
    }
    EXPECT_EQ(input.held + blur.held, 0);
}

// Without a graph there is no segmenter, and frames fail with -1. When only the output stream or
// the start fails, the graph object exists but can't take frames: push and wait each report an
// error, no mask arrives, and the frame passes through with 0.
INSTANTIATE_TEST_SUITE_P(Failures, BlurEffectGraphFailureTest,
    testing::Values(GraphFailureCase{"Create", "create",
                        "Error creating mediapipe graph\ngraph creation failed (injected)\n", -1,
                        "Segmenter is not initialized\n"},
        GraphFailureCase{"AddOutputStream", "addOutputStream", "Error adding output stream\n", 0,
            "Error processing frame\nError waiting for idle\n"
            "No segmentation mask of the frame's size, frame passed through\n"},
        GraphFailureCase{"Start", "start", "Error starting mediapipe graph\n", 0,
            "Error processing frame\nError waiting for idle\n"
            "No segmentation mask of the frame's size, frame passed through\n"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace Quor
