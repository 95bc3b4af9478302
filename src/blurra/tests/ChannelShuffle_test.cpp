#include "blurra/ChannelShuffle.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <iterator>
#include <random>
#include <vector>

namespace Quor {
namespace {

TEST(ChannelShuffleTest, PlainFormsMoveTheBytes)
{
    const std::vector<uint8_t> in = {1, 2, 3, 4, 5, 6, 7, 8};
    std::vector<uint8_t> swapped(8);
    ChannelShuffle::SwapRedBlue(in.data(), 2, swapped.data(), SimdLevel::Plain);
    EXPECT_EQ(swapped, (std::vector<uint8_t>{3, 2, 1, 4, 7, 6, 5, 8}));
    std::vector<uint8_t> colours(6);
    ChannelShuffle::BgraToBgr(in.data(), 2, colours.data(), SimdLevel::Plain);
    EXPECT_EQ(colours, (std::vector<uint8_t>{1, 2, 3, 5, 6, 7}));
}

class ChannelShuffleTest : public testing::TestWithParam<SimdLevel> { };

// Every count of pixels up to a few vectors, so that each tail length is met, into outputs at
// every pixel's offset from a vector's alignment and at one offset off the pixel grid: the same
// bytes as the plain form, and nothing written past the last pixel.
TEST_P(ChannelShuffleTest, VectorFormsGiveThePlainBytes)
{
    const SimdLevel level = GetParam();
    if (int(level) > int(BestSimdLevel()))
        GTEST_SKIP() << "not on this processor";
    std::mt19937 random(3);
    alignas(64) uint8_t plain[70 * 4 + 128];
    alignas(64) uint8_t vector[70 * 4 + 128];
    std::vector<size_t> offsets = {1};
    for (size_t at = 0; at < 64; at += 4)
        offsets.push_back(at);
    for (size_t pixels = 0; pixels <= 70; ++pixels) {
        std::vector<uint8_t> in(pixels * 4);
        for (uint8_t& byte : in)
            byte = uint8_t(random());
        for (const size_t at : offsets) {
            std::fill(std::begin(plain), std::end(plain), 0xEE);
            std::fill(std::begin(vector), std::end(vector), 0xEE);
            ChannelShuffle::SwapRedBlue(in.data(), pixels, plain + at, SimdLevel::Plain);
            ChannelShuffle::SwapRedBlue(in.data(), pixels, vector + at, level);
            ASSERT_TRUE(std::equal(std::begin(plain), std::end(plain), vector))
                << pixels << " pixels swapped at offset " << at;
            std::fill(std::begin(plain), std::end(plain), 0xEE);
            std::fill(std::begin(vector), std::end(vector), 0xEE);
            ChannelShuffle::BgraToBgr(in.data(), pixels, plain + at, SimdLevel::Plain);
            ChannelShuffle::BgraToBgr(in.data(), pixels, vector + at, level);
            ASSERT_TRUE(std::equal(std::begin(plain), std::end(plain), vector))
                << pixels << " pixels to BGR at offset " << at;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Levels, ChannelShuffleTest,
    testing::Values(SimdLevel::Avx2, SimdLevel::Avx512), [](const auto& info) {
        return std::string(info.param == SimdLevel::Avx2 ? "Avx2" : "Avx512");
    });

}  // namespace
}  // namespace Quor
