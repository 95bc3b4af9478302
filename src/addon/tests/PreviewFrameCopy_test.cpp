/*
 * Checks CopyBgraToOpaqueRgba, which swaps red and blue and sets alpha to 255. The plain form is
 * held against BasicBMP4's own swap, and each form the processor can run is then held against the
 * plain one. A single written-out pixel anchors the expected result.
 */
#include "addon/preview/PreviewFrameCopy.h"

#include "quor/BasicBMP4.h"

#include <gtest/gtest.h>
#include <random>
#include <vector>

namespace {

// Widths that leave every remainder after the four-, eight- and sixteen-pixel steps.
constexpr uint32_t kWidths[] = {1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 23, 31, 33, 64, 1921};

// The seed fixes the bytes, so a failure repeats with the same data on the next run.
std::vector<uint8_t> RandomBytes(size_t size, uint32_t seed)
{
    std::mt19937 random(seed);
    std::vector<uint8_t> bytes(size);
    for (uint8_t& byte : bytes) {
        byte = static_cast<uint8_t>(random());
    }
    return bytes;
}

TEST(PreviewFrameCopyTest, EqualsSwapRedBlueForEveryWidth)
{
    for (uint32_t width : kWidths) {
        const ImageGeometry geometry = ImageGeometry::Bgra(width, 3);
        const std::vector<uint8_t> bgra = RandomBytes(geometry.ByteSize(), width);
        // The filler makes a byte that was never written show up as a difference, save where 0xEE
        // happens to be right.
        std::vector<uint8_t> ours(bgra.size(), 0xEE);
        CopyBgraToOpaqueRgba(
            bgra.data(), ours.data(), geometry.PixelCount(), Quor::VectorWidth::Plain);
        BasicBMP4 image(geometry, bgra.data());
        image.SwapRedBlue();
        const uint8_t* swapped = image.ReadLock(geometry);
        ASSERT_NE(swapped, nullptr);
        EXPECT_EQ(ours, std::vector<uint8_t>(swapped, swapped + bgra.size())) << width;
        image.Release(swapped);
    }
}

// Every form the processor runs writes the plain form's bytes, from and to any alignment, and
// nothing past the last pixel.
TEST(PreviewFrameCopyTest, EveryFormEqualsThePlainOne)
{
    for (Quor::VectorWidth form : Quor::RunnableVectorWidths()) {
        for (uint32_t width : kWidths) {
            // 4 shifts the data by one whole pixel, and 1 puts even single pixels off their
            // natural alignment.
            for (size_t offset : {0u, 4u, 1u}) {
                const uint64_t pixels = width;
                const std::vector<uint8_t> bgra = RandomBytes(offset + pixels * 4, width + 7);
                // The 64 bytes after the last pixel and those before the offset hold filler in
                // both buffers. A form that writes outside its pixels therefore differs from the
                // plain result.
                std::vector<uint8_t> plain(offset + pixels * 4 + 64, 0xEE);
                std::vector<uint8_t> ours(plain.size(), 0xEE);
                CopyBgraToOpaqueRgba(
                    bgra.data() + offset, plain.data() + offset, pixels, Quor::VectorWidth::Plain);
                CopyBgraToOpaqueRgba(bgra.data() + offset, ours.data() + offset, pixels, form);
                EXPECT_EQ(ours, plain)
                    << "form " << int(form) << " width " << width << " offset " << offset;
            }
        }
    }
}

TEST(PreviewFrameCopyTest, APixelBecomesRedGreenBlueAndOpaque)
{
    const uint8_t bgra[] = {1, 2, 3, 4};
    uint8_t rgba[4] = {};
    // No form is passed here, so this runs the default one. The source alpha of 4 must not
    // survive.
    CopyBgraToOpaqueRgba(bgra, rgba, 1);
    EXPECT_EQ(std::vector<uint8_t>(rgba, rgba + 4), (std::vector<uint8_t>{3, 2, 1, 255}));
}

}  // namespace
