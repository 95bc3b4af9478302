/*
 * Runs the decoder on small files written to a temporary root and compares statuses, sizes and
 * pixel bytes. One fixture leaves startup to the test, for the cases about tokens; the other holds
 * a token around the test body. Tests that load an image lock a rectangle, look at the copied
 * bytes and dispose of the image before the token is given back.
 */
#include "platform/gdiplus/GdiPlus.h"

#include "ImageFixtures.h"
#include "platform/tests/TempRoot.h"

#include <gtest/gtest.h>

using namespace Gdiplus;

namespace {

// Does not start GDI+, so a test on this fixture begins with no token of its own.
class GdiPlusTest : public ::testing::Test {
protected:
    std::wstring Write(const std::string& name, const std::string& bytes)
    {
        TempRoot::WriteText(root_.Path() / name, bytes);
        return root_.Wide(name);
    }

    TempRoot root_;
};

// If the startup fails, the ASSERT skips the test body but TearDown still runs; token_ is then 0,
// which the shutdown ignores.
class StartedGdiPlusTest : public GdiPlusTest {
protected:
    void SetUp() override { ASSERT_EQ(GdiplusStartup(&token_, &input_, nullptr), Ok); }
    void TearDown() override { GdiplusShutdown(token_); }

    GdiplusStartupInput input_;
    uintptr_t token_ = 0;
};

TEST_F(GdiPlusTest, EveryCallFailsBeforeStartup)
{
    const std::wstring path = Write("a.png", ImageFixtures::TransparentPng());
    GpImage* image = nullptr;
    EXPECT_EQ(GdipLoadImageFromFile(path.c_str(), &image), GdiplusNotInitialized);
    EXPECT_EQ(image, nullptr);
    // An image on the stack is enough here, even for GdipDisposeImage, because the startup check
    // returns before the delete.
    GpImage stray;
    uint32_t size = 0;
    EXPECT_EQ(GdipGetImageWidth(&stray, &size), GdiplusNotInitialized);
    EXPECT_EQ(GdipGetImageHeight(&stray, &size), GdiplusNotInitialized);
    const GpRect rect{0, 0, 1, 1};
    BitmapData bits;
    EXPECT_EQ(GdipBitmapLockBits(&stray, &rect, ImageLockModeRead, PixelFormat32bppARGB, &bits),
        GdiplusNotInitialized);
    EXPECT_EQ(GdipBitmapUnlockBits(&stray, &bits), GdiplusNotInitialized);
    EXPECT_EQ(GdipDisposeImage(&stray), GdiplusNotInitialized);
}

TEST_F(GdiPlusTest, StaysStartedUntilEveryTokenIsShutDown)
{
    const std::wstring path = Write("a.png", ImageFixtures::TransparentPng());
    const GdiplusStartupInput input;
    uintptr_t first = 0;
    uintptr_t second = 0;
    ASSERT_EQ(GdiplusStartup(&first, &input, nullptr), Ok);
    ASSERT_EQ(GdiplusStartup(&second, &input, nullptr), Ok);
    EXPECT_NE(first, second);
    // One of two tokens is gone, so the load below must still work; it fails after the second
    // shutdown.
    GdiplusShutdown(first);
    GpImage* image = nullptr;
    ASSERT_EQ(GdipLoadImageFromFile(path.c_str(), &image), Ok);
    EXPECT_EQ(GdipDisposeImage(image), Ok);
    GdiplusShutdown(second);
    EXPECT_EQ(GdipLoadImageFromFile(path.c_str(), &image), GdiplusNotInitialized);
}

TEST_F(StartedGdiPlusTest, LockedBitsOfAPngAreBgraWithItsAlpha)
{
    const std::wstring path = Write("a.png", ImageFixtures::TransparentPng());
    GpImage* image = nullptr;
    ASSERT_EQ(GdipLoadImageFromFile(path.c_str(), &image), Ok);
    uint32_t width = 0;
    uint32_t height = 0;
    EXPECT_EQ(GdipGetImageWidth(image, &width), Ok);
    EXPECT_EQ(GdipGetImageHeight(image, &height), Ok);
    EXPECT_EQ(width, 2u);
    EXPECT_EQ(height, 1u);
    const GpRect rect{0, 0, 2, 1};
    BitmapData bits;
    ASSERT_EQ(GdipBitmapLockBits(image, &rect, ImageLockModeRead, PixelFormat32bppARGB, &bits), Ok);
    // The stride is 2 pixels x 4 bytes.
    EXPECT_EQ(bits.Stride, 8);
    const auto* bytes = static_cast<const uint8_t*>(bits.Scan0);
    // The transparent pixel keeps its red, {0, 0, 255, 0}, so colour is not multiplied by alpha;
    // the green one follows as {0, 255, 0, 255}.
    EXPECT_EQ(std::vector<uint8_t>(bytes, bytes + 8),
        (std::vector<uint8_t>{0, 0, 255, 0, 0, 255, 0, 255}));
    // A second lock before the unlock is refused, since an image has a single buffer for locked
    // rows.
    EXPECT_EQ(GdipBitmapLockBits(image, &rect, ImageLockModeRead, PixelFormat32bppARGB, &bits),
        WrongState);
    EXPECT_EQ(GdipBitmapUnlockBits(image, &bits), Ok);
    EXPECT_EQ(GdipDisposeImage(image), Ok);
}

TEST_F(StartedGdiPlusTest, AGreyPngBecomesOpaqueBgra)
{
    const std::wstring path = Write("g.png", ImageFixtures::GreyPng(3, 2, 77));
    GpImage* image = nullptr;
    ASSERT_EQ(GdipLoadImageFromFile(path.c_str(), &image), Ok);
    const GpRect rect{0, 0, 3, 2};
    BitmapData bits;
    ASSERT_EQ(GdipBitmapLockBits(image, &rect, ImageLockModeRead, PixelFormat32bppARGB, &bits), Ok);
    const auto* bytes = static_cast<const uint8_t*>(bits.Scan0);
    // Bytes 20 to 23 are the last pixel of the 3 x 2 image: (1 x 3 + 2) x 4 = 20. Grey 77 is
    // spread over the three colours, and the missing alpha becomes 255.
    EXPECT_EQ(
        std::vector<uint8_t>(bytes + 20, bytes + 24), (std::vector<uint8_t>{77, 77, 77, 255}));
    GdipBitmapUnlockBits(image, &bits);
    GdipDisposeImage(image);
}

TEST_F(StartedGdiPlusTest, LockingOutsideTheImageOrInAnotherFormatFails)
{
    const std::wstring path = Write("j.jpg", ImageFixtures::SolidJpeg(4, 4, 0, 0, 255));
    GpImage* image = nullptr;
    ASSERT_EQ(GdipLoadImageFromFile(path.c_str(), &image), Ok);
    BitmapData bits;
    // Five columns from X 0 go one past the image's width of 4.
    const GpRect outside{0, 0, 5, 4};
    EXPECT_EQ(GdipBitmapLockBits(image, &outside, ImageLockModeRead, PixelFormat32bppARGB, &bits),
        InvalidParameter);
    // This rectangle fits, so the refusal below comes from the pixel format alone.
    const GpRect whole{0, 0, 4, 4};
    EXPECT_EQ(
        GdipBitmapLockBits(image, &whole, ImageLockModeRead, 0x21808, &bits), InvalidParameter);
    GdipDisposeImage(image);
}

TEST_F(StartedGdiPlusTest, FilesItCannotDecodeGiveNoImage)
{
    // The cuts keep the signatures, 8 bytes for PNG and 2 for JPEG, so those files reach a decoder
    // and fail there, while the text file is turned away before. One PNG is cut near its end, to
    // fail after its header has been read.
    const std::string png = ImageFixtures::TransparentPng();
    const std::string jpeg = ImageFixtures::SolidJpeg(8, 8, 1, 2, 3);
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"text.png", "not an image"},
        {"cut.png", png.substr(0, 20)},
        {"cut-in-data.png", png.substr(0, png.size() - 20)},
        {"cut.jpg", jpeg.substr(0, 6)},
    };
    for (const auto& entry : cases) {
        const std::wstring path = Write(entry.name, entry.bytes);
        GpImage* image = nullptr;
        // The exact status is left open; what counts is that the load fails and the pointer stays
        // null.
        EXPECT_NE(GdipLoadImageFromFile(path.c_str(), &image), Ok) << entry.name;
        EXPECT_EQ(image, nullptr) << entry.name;
    }
    GpImage* image = nullptr;
    // A file that cannot be read gives a different status from one that cannot be decoded.
    EXPECT_EQ(GdipLoadImageFromFile(root_.Wide("missing.png").c_str(), &image), Win32Error);
}

}  // namespace
