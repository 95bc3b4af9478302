/*
 * Drives the effect through its exported functions blurEffectInit, blurEffectProcess and
 * blurEffectClose, the way a host program would. A handle from init is passed to each frame step
 * with a list of input, blur and removal buffers, and is closed once at the end. Most tests use
 * spy buffers and a mask taken from alpha; one uses the service's own frame pools and one runs on
 * a real photograph. They check the return codes, that bad arguments leave the buffers unlocked,
 * and that an effect whose graph failed can still be called and closed.
 */
#include "blurra/Blurra.h"

#include "SpyBuffer.h"
#include "libmp-sim/tests/EnvironmentGuard.h"
#include "libmp-sim/tests/TestImages.h"
#include "quor/DynamicImageBuffer.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>
#include <string>

namespace {

class BlurraTest : public testing::Test {
protected:
    BlurraTest()
        : input_("input", kGeometry, nullptr)
        , blur_("blur", kGeometry, nullptr)
        , removal_("removal", kGeometry, nullptr)
    {
        // Alpha 250 means a mask of 1 everywhere, so the expected blur output is simply the input.
        input_.pixels.assign(input_.pixels.size(), 250);
    }

    // Zero means the call gave up before it tried any of the three buffers.
    int Locks() const { return input_.locks + blur_.locks + removal_.locks; }

    static constexpr ImageGeometry kGeometry = ImageGeometry::Bgra(16, 12);
    EnvironmentGuard mask_{"OXW_LIBMP_MASK", "alpha"};
    EnvironmentGuard failures_{"OXW_LIBMP_FAIL", nullptr};
    SpyBuffer input_;
    SpyBuffer blur_;
    SpyBuffer removal_;
};

TEST_F(BlurraTest, FrameStepThroughTheExports)
{
    BlurEffectHandle effect = blurEffectInit("kernelSize=41");
    ASSERT_NE(effect, nullptr);
    // The position decides the role: input, blur output, removal output.
    BlurBufferList buffers{&input_, &blur_, &removal_};
    EXPECT_EQ(blurEffectProcess(effect, &buffers), 0);
    EXPECT_EQ(blur_.pixels, input_.pixels) << "the mask is all person";
    EXPECT_EQ(blurEffectClose(effect), 0);
}

TEST_F(BlurraTest, ShortOrMissingListsAndHandlesTouchNoBuffer)
{
    BlurEffectHandle effect = blurEffectInit("kernelSize=41");
    BlurBufferList three{&input_, &blur_, &removal_};
    // A list needs three entries even when an output isn't wanted; a null entry leaves it out, a
    // shorter list is refused.
    BlurBufferList two{&input_, &blur_};
    BlurBufferList one{&input_};
    EXPECT_EQ(blurEffectProcess(nullptr, &three), -1);
    EXPECT_EQ(blurEffectProcess(effect, nullptr), -1);
    EXPECT_EQ(blurEffectProcess(effect, &two), -1);
    EXPECT_EQ(blurEffectProcess(effect, &one), -1);
    EXPECT_EQ(Locks(), 0);
    // Closing a null handle reports -1, and the refused calls above leave the real one fit to be
    // closed normally.
    EXPECT_EQ(blurEffectClose(nullptr), -1);
    EXPECT_EQ(blurEffectClose(effect), 0);
}

TEST_F(BlurraTest, NullOptionsStillMakeAWorkingEffect)
{
    testing::internal::CaptureStderr();
    BlurEffectHandle effect = blurEffectInit(nullptr);
    // Null options are reported but not fatal: init still returns a handle, and the frame below
    // succeeds.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Option string is null\n");
    ASSERT_NE(effect, nullptr);
    BlurBufferList buffers{&input_, nullptr, nullptr};
    EXPECT_EQ(blurEffectProcess(effect, &buffers), 0);
    EXPECT_EQ(blurEffectClose(effect), 0);
}

// An even kernel size, which OpenCV's Gaussian refuses, blurs with the next odd size.
TEST_F(BlurraTest, EvenKernelSizeNeverThrowsOutOfAFrameStep)
{
    testing::internal::CaptureStderr();
    BlurEffectHandle effect = blurEffectInit("kernelSize=40");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // The product wraps at 256, so neighbouring colours differ and blurring must change them; at i
    // = 37, 259 becomes 3. Alpha 0 makes the whole frame background.
    for (size_t i = 0; i < input_.pixels.size(); ++i)
        input_.pixels[i] = i % 4 == 3 ? 0 : uint8_t(i * 7);
    BlurBufferList buffers{&input_, &blur_, nullptr};
    testing::internal::CaptureStderr();
    EXPECT_EQ(blurEffectProcess(effect, &buffers), 0);
    // The frame step is captured separately from init, since neither may print anything about the
    // rounded size.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_NE(blur_.pixels, input_.pixels) << "the mask is all background";
    EXPECT_EQ(blurEffectClose(effect), 0);
}

TEST_F(BlurraTest, EffectWithoutGraphFailsEveryFrame)
{
    failures_.Set("create");
    testing::internal::CaptureStderr();
    BlurEffectHandle effect = blurEffectInit("kernelSize=41");
    // Ends the capture and drops the creation messages, which this test doesn't compare.
    testing::internal::GetCapturedStderr();
    failures_.Set(nullptr);
    // Init returns a handle although the graph could not be made, so a caller learns of it from
    // the frame steps and must still close the handle.
    ASSERT_NE(effect, nullptr);
    BlurBufferList buffers{&input_, &blur_, &removal_};
    for (int frame = 0; frame < 2; ++frame) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(blurEffectProcess(effect, &buffers), -1);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "Segmenter is not initialized\n");
    }
    // The missing segmenter is noticed before any buffer is locked.
    EXPECT_EQ(Locks(), 0);
    EXPECT_EQ(blurEffectClose(effect), 0);
}

// The service's own frame pools as input and outputs; a pool may refuse a few writes after a size
// change, so the step is repeated until the outputs are taken.
TEST_F(BlurraTest, ServiceFramePoolsAsInputAndOutputs)
{
    Quor::DynamicImageBuffer source(kGeometry, true);
    uint8_t* frame = source.WriteLock(kGeometry);
    ASSERT_NE(frame, nullptr);
    std::copy(input_.pixels.begin(), input_.pixels.end(), frame);
    // The write lock has to be given back before the effect reads the frame from this pool.
    source.Release(frame);
    Quor::DynamicImageBuffer blurred(5);
    Quor::DynamicImageBuffer removed(5);

    BlurEffectHandle effect = blurEffectInit("kernelSize=41");
    BlurBufferList buffers{&source, &blurred, &removed};
    // Bounds the loop: when the 21st call fails too, refused stands at 20 and the check below
    // reports it instead of looping forever.
    int refused = 0;
    // Refused writes may print an error on each try, so the whole loop is captured and the text
    // dropped.
    testing::internal::CaptureStderr();
    while (blurEffectProcess(effect, &buffers) != 0 && refused < 20)
        ++refused;
    testing::internal::GetCapturedStderr();
    EXPECT_LT(refused, 20);
    const uint8_t* result = blurred.ReadLock(kGeometry);
    ASSERT_NE(result, nullptr);
    // All bytes are 250 and the mask is all person, so the pool must hand back the input
    // unchanged.
    EXPECT_TRUE(std::equal(input_.pixels.begin(), input_.pixels.end(), result));
    // The pointer belongs to the pool and is given back before the pool is destroyed.
    blurred.Release(result);
    EXPECT_EQ(blurEffectClose(effect), 0);
}

// The real model on a head-and-shoulders photograph: the face stays sharp, the background
// corners take OpenCV's blur.
TEST(BlurraPhotograph, FaceStaysSharpAndCornersAreBlurred)
{
    EnvironmentGuard provider("OXW_LIBMP_MASK", nullptr);
    const DecodedImage photo = DecodeJpeg(kPersonPhoto, TJPF_BGRA);
    // The boxes compared below are fixed pixel positions that assume this width.
    ASSERT_EQ(photo.width, 320);
    const ImageGeometry g = ImageGeometry::Bgra(uint32_t(photo.width), uint32_t(photo.height));
    SpyBuffer input("input", g, nullptr);
    SpyBuffer blur("blur", g, nullptr);
    input.pixels = photo.pixels;
    std::vector<uint8_t> blurred(input.pixels.size());
    cv::GaussianBlur(cv::Mat(photo.height, photo.width, CV_8UC4, input.pixels.data()),
        cv::Mat(photo.height, photo.width, CV_8UC4, blurred.data()), cv::Size(41, 41), 0, 0,
        cv::BORDER_REFLECT_101);

    BlurEffectHandle effect = blurEffectInit("kernelSize=41");
    BlurBufferList buffers{&input, &blur, nullptr};
    ASSERT_EQ(blurEffectProcess(effect, &buffers), 0);
    EXPECT_EQ(blurEffectClose(effect), 0);

    // Share of pixels in a box whose three colour bytes equal the expected ones exactly; x1 and y1
    // lie outside the box.
    const auto fraction = [&](int x0, int y0, int x1, int y1,
                              const std::vector<uint8_t>& expected) {
        int same = 0;
        for (int y = y0; y < y1; ++y) {
            for (int x = x0; x < x1; ++x) {
                const size_t p = (size_t(y) * photo.width + x) * 4;
                same += std::equal(&blur.pixels[p], &blur.pixels[p + 3], &expected[p]) ? 1 : 0;
            }
        }
        return double(same) / double((x1 - x0) * (y1 - y0));
    };
    // The face box holds 100 x 130 = 13000 pixels, so more than 11700 must match; a corner holds
    // 1600 and needs more than 1440. The remainder leaves room for pixels where the model's mask
    // falls between the two ends.
    EXPECT_GT(fraction(120, 70, 220, 200, input.pixels), 0.9) << "face";
    EXPECT_GT(fraction(0, 0, 40, 40, blurred), 0.9) << "top left corner";
    EXPECT_GT(fraction(280, 0, 320, 40, blurred), 0.9) << "top right corner";
}

}  // namespace
