/*
 * Pins the byte layout that SingleImage and FrameStack write, and the size limit in
 * FrameStackFits. A buffer starts with little-endian 32-bit fields for width, height and bytes per
 * pixel, a stack adds its frame count, and the pixels follow. Input that cannot be laid out this
 * way is reported through a false result.
 */
#include "addon/inputstream/InputStreamFrameBuffer.h"

#include "quor/BasicBMP4.h"

#include <gtest/gtest.h>

namespace {

using InputStreamFrameBuffer::FrameStack;
using InputStreamFrameBuffer::FrameStackFits;
using InputStreamFrameBuffer::SingleImage;

// Takes ints because a braced list of char would reject constants such as 0xff as narrowing; the
// cast keeps the low byte.
std::string Bytes(std::initializer_list<int> values)
{
    std::string bytes;
    for (const int value : values) {
        bytes += static_cast<char>(value);
    }
    return bytes;
}

// Eight bytes that serve both as one row of two pixels and as two rows of one.
const std::uint8_t kTwoPixels[] = {1, 2, 3, 0xff, 4, 5, 6, 0xff};

TEST(InputStreamFrameBufferTest, ASingleImageIsItsHeaderAndRows)
{
    BasicBMP4 image(ImageGeometry::Bgra(2, 1), kTwoPixels);
    std::string buffer;
    ASSERT_TRUE(SingleImage(image, buffer));
    // A header of 12 bytes and 2 * 1 * 4 bytes of pixels, 20 in all.
    EXPECT_EQ(buffer, Bytes({2, 0, 0, 0, 1, 0, 0, 0, 4, 0, 0, 0, 1, 2, 3, 0xff, 4, 5, 6, 0xff}));
}

TEST(InputStreamFrameBufferTest, AnEmptyImageGivesNoBuffer)
{
    BasicBMP4 image;
    std::string buffer = "kept";
    EXPECT_FALSE(SingleImage(image, buffer));
    // A refused image must leave the caller's buffer as it was.
    EXPECT_EQ(buffer, "kept");
}

TEST(InputStreamFrameBufferTest, AFrameStackHasTheCountAndTheFramesInOrder)
{
    const std::uint8_t second[] = {9, 8, 7, 6, 5, 4, 3, 2};
    std::vector<BasicBMP4> frames;
    frames.emplace_back(ImageGeometry::Bgra(1, 2), kTwoPixels);
    frames.emplace_back(ImageGeometry::Bgra(1, 2), second);
    std::string buffer;
    ASSERT_TRUE(FrameStack(frames, buffer));
    EXPECT_EQ(buffer,
        Bytes({1, 0, 0, 0, 2, 0, 0, 0, 4, 0, 0, 0, 2, 0, 0, 0, 1, 2, 3, 0xff, 4, 5, 6, 0xff, 9, 8,
            7, 6, 5, 4, 3, 2}));
}

TEST(InputStreamFrameBufferTest, AFrameStackRefusesEmptyOrUnlikeFrames)
{
    const auto stack = [](std::vector<ImageGeometry> geometries) {
        std::vector<BasicBMP4> frames;
        // Enough for the largest geometry below, 2x2 at four bytes per pixel, which takes 16
        // bytes.
        const std::vector<std::uint8_t> pixels(64, 1);
        for (const ImageGeometry& geometry : geometries) {
            frames.emplace_back(geometry, pixels.data());
        }
        std::string buffer;
        return FrameStack(frames, buffer);
    };
    EXPECT_FALSE(stack({}));
    EXPECT_FALSE(stack({ImageGeometry{}}));
    // Both frames take 8 bytes, so equal byte counts are not enough; the shapes must agree.
    EXPECT_FALSE(stack({ImageGeometry::Bgra(2, 1), ImageGeometry::Bgra(1, 2)}));
    EXPECT_FALSE(stack({ImageGeometry::Bgra(2, 2), ImageGeometry{}}));
    // Refused for its three bytes per pixel, since a lone frame has no other to differ from.
    EXPECT_FALSE(stack({ImageGeometry{6, 3, 2, 2}}));
    EXPECT_TRUE(stack({ImageGeometry::Bgra(2, 2), ImageGeometry::Bgra(2, 2)}));
}

TEST(InputStreamFrameBufferTest, AStackFitsUpToOneGibibyteHeaderIncluded)
{
    // One gibibyte less the 16 bytes of the stack's header. It divides evenly by four, so kRoom /
    // 4 fills the limit exactly and one byte more per frame goes four over it.
    constexpr std::uint64_t kRoom = 1073741824 - 16;
    EXPECT_TRUE(FrameStackFits(kRoom, 1));
    EXPECT_FALSE(FrameStackFits(kRoom + 1, 1));
    EXPECT_TRUE(FrameStackFits(kRoom / 4, 4));
    EXPECT_FALSE(FrameStackFits(kRoom / 4 + 1, 4));
    // Products that would wrap in 32 or 64 bits do not fit.
    EXPECT_FALSE(FrameStackFits(std::uint64_t{1} << 32, std::uint64_t{1} << 32));
    EXPECT_FALSE(FrameStackFits(UINT64_MAX, 2));
}

}  // namespace
