#include "addon/preview/PreviewFrameCopy.h"

#include "quor/BasicBMP4.h"

#include <gtest/gtest.h>
#include <random>
#include <vector>

namespace {

// Widths that leave every remainder after the four-pixel steps.
TEST(PreviewFrameCopyTest, EqualsSwapRedBlueForEveryWidth)
{
    std::mt19937 random(3);
    for (uint32_t width : {1u, 2u, 3u, 4u, 5u, 7u, 64u, 1921u}) {
        const ImageGeometry geometry = ImageGeometry::Bgra(width, 3);
        std::vector<uint8_t> bgra(geometry.ByteSize());
        for (uint8_t& byte : bgra) {
            byte = static_cast<uint8_t>(random());
        }
        std::vector<uint8_t> ours(bgra.size(), 0xEE);
        CopyBgraToOpaqueRgba(bgra.data(), ours.data(), geometry.PixelCount());
        BasicBMP4 image(geometry, bgra.data());
        image.SwapRedBlue();
        const uint8_t* swapped = image.ReadLock(geometry);
        ASSERT_NE(swapped, nullptr);
        EXPECT_EQ(ours, std::vector<uint8_t>(swapped, swapped + bgra.size())) << width;
        image.Release(swapped);
    }
}

TEST(PreviewFrameCopyTest, APixelBecomesRedGreenBlueAndOpaque)
{
    const uint8_t bgra[] = {1, 2, 3, 4};
    uint8_t rgba[4] = {};
    CopyBgraToOpaqueRgba(bgra, rgba, 1);
    EXPECT_EQ(std::vector<uint8_t>(rgba, rgba + 4), (std::vector<uint8_t>{3, 2, 1, 255}));
}

}  // namespace
