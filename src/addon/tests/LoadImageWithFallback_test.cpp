/*
 * Writes small image files to a temporary directory and checks what LoadImageWithFallback makes of
 * them under different format numbers, which decide the decoder tried first. The outcome is read
 * from the image itself: BGRA pixels on success, an empty geometry on failure. Write produces the
 * file and its wide path, and Pixels copies the result out under a read lock.
 */
#include "addon/image/LoadImageWithFallback.h"

#include "platform/gdiplus/tests/ImageFixtures.h"
#include "platform/tests/TempRoot.h"

#include <gtest/gtest.h>

namespace {

class LoadImageWithFallbackTest : public ::testing::Test {
protected:
    std::wstring Write(const std::string& name, const std::string& bytes)
    {
        TempRoot::WriteText(root_.Path() / name, bytes);
        return root_.Wide(name);
    }

    // The image's pixels, empty when it has none.
    static std::vector<uint8_t> Pixels(BasicBMP4& image)
    {
        const ImageGeometry geometry = *image.GetGeometry();
        const uint8_t* pixels = image.ReadLock(geometry);
        // There is nothing to release when the lock yields no pixels.
        if (pixels == nullptr) {
            return {};
        }
        // Copied before Release, after which the locked pointer must not be used.
        std::vector<uint8_t> bytes(pixels, pixels + geometry.ByteSize());
        image.Release(pixels);
        return bytes;
    }

    TempRoot root_;
};

TEST_F(LoadImageWithFallbackTest, APngKeepsItsTransparencyWhicheverDecoderComesFirst)
{
    const std::wstring path = Write("a.png", ImageFixtures::TransparentPng());
    // 0 and 7 lie outside the two numbers used by the other tests and must load the picture just
    // the same.
    for (const int32_t format : {2, 1, 0, 7}) {
        BasicBMP4 image;
        LoadImageWithFallback(image, path, format);
        EXPECT_EQ(*image.GetGeometry(), ImageGeometry::Bgra(2, 1)) << format;
        // The first pixel keeps its red of 255 at alpha 0. Premultiplied alpha would have turned
        // it into four zeros.
        EXPECT_EQ(Pixels(image), (std::vector<uint8_t>{0, 0, 255, 0, 0, 255, 0, 255})) << format;
    }
}

TEST_F(LoadImageWithFallbackTest, AJpegIsOpaqueBgraThroughEitherDecoder)
{
    const std::wstring path = Write("a.jpg", ImageFixtures::SolidJpeg(8, 4, 0, 0, 255));
    for (const int32_t format : {1, 2}) {
        BasicBMP4 image;
        LoadImageWithFallback(image, path, format);
        // Fatal on failure, because the loop below would pass on an empty image without checking
        // anything.
        ASSERT_EQ(*image.GetGeometry(), ImageGeometry::Bgra(8, 4)) << format;
        const std::vector<uint8_t> pixels = Pixels(image);
        for (std::size_t at = 0; at < pixels.size(); at += 4) {
            // JPEG is lossy, so blue and red get a small tolerance. Alpha is not stored in the
            // file and must be exactly 255.
            EXPECT_LE(pixels[at], 3);
            EXPECT_GE(pixels[at + 2], 250);
            EXPECT_EQ(pixels[at + 3], 255);
        }
    }
}

TEST_F(LoadImageWithFallbackTest, WhatNeitherDecoderReadsLeavesTheImageEmpty)
{
    const std::string jpeg = ImageFixtures::SolidJpeg(8, 8, 1, 2, 3);
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"cut-in-header.jpg", jpeg.substr(0, 40)},
        {"empty.jpg", ""},
        {"text.png", "no image here"},
    };
    for (const auto& entry : cases) {
        const std::wstring path = Write(entry.name, entry.bytes);
        for (const int32_t format : {1, 2}) {
            BasicBMP4 image;
            LoadImageWithFallback(image, path, format);
            EXPECT_TRUE(image.GetGeometry()->IsEmpty()) << entry.name << " " << format;
        }
    }
    BasicBMP4 image;
    // A missing file ends like an unreadable one, with an empty image.
    LoadImageWithFallback(image, root_.Wide("missing.jpg"), 1);
    EXPECT_TRUE(image.GetGeometry()->IsEmpty());
}

TEST_F(LoadImageWithFallbackTest, SwappedPixelsAreOpaqueRgba)
{
    const std::wstring path = Write("a.png", ImageFixtures::TransparentPng());
    BasicBMP4 image;
    LoadImageWithFallback(image, path, 2);
    image.SwapRedBlue();
    // The swap also sets alpha: the transparent red 0, 0, 255, 0 becomes 255, 0, 0, 255.
    EXPECT_EQ(Pixels(image), (std::vector<uint8_t>{255, 0, 0, 255, 0, 255, 0, 255}));
}

}  // namespace
