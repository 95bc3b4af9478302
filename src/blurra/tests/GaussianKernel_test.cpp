#include "blurra/GaussianKernel.h"

#include <gtest/gtest.h>
#include <vector>

namespace Quor {
namespace {

// The weights sum to 256 (the blur's rounding and its offsets rely on it), and no side weight
// exceeds 64 (the column pass's byte multiply-adds rely on it). The largest side weight, next
// to the centre, shrinks as the kernel grows.
TEST(GaussianKernelTest, WeightsSumTo256AndSidesStayWithin64)
{
    for (int size = 1; size <= 1001; size += 2) {
        const GaussianKernel kernel(size);
        int sum = kernel.centre();
        for (const GaussianKernel::Tap& tap : kernel.sides()) {
            EXPECT_GT(tap.weight, 0) << "size " << size;
            EXPECT_LE(tap.weight, 64) << "size " << size;
            EXPECT_LE(tap.distance, kernel.reach()) << "size " << size;
            sum += 2 * tap.weight;
        }
        EXPECT_EQ(sum, 256) << "size " << size;
    }
}

// The pairs hold every tap once with its weight, the centre included, and nothing beyond the
// reach but the last pair's second tap, of weight 0.
TEST(GaussianKernelTest, PairsHoldEveryTap)
{
    for (int size = 1; size <= 201; size += 2) {
        const GaussianKernel kernel(size);
        const int reach = kernel.reach();
        std::vector<int> expected(size_t(2 * reach + 2), 0);
        expected[size_t(reach)] = kernel.centre();
        for (const GaussianKernel::Tap& tap : kernel.sides()) {
            expected[size_t(reach - tap.distance)] = tap.weight;
            expected[size_t(reach + tap.distance)] = tap.weight;
        }
        std::vector<int> paired(expected.size(), 0);
        for (const GaussianKernel::TapPair& pair : kernel.pairs()) {
            ASSERT_GE(pair.distance, -reach) << "size " << size;
            ASSERT_LE(pair.distance, reach) << "size " << size;
            ASSERT_EQ((pair.distance + reach) % 2, 0) << "size " << size;
            paired[size_t(pair.distance + reach)] = int(pair.weights & 0xFFFF);
            paired[size_t(pair.distance + reach + 1)] = int(pair.weights >> 16);
        }
        EXPECT_EQ(paired, expected) << "size " << size;
    }
}

}  // namespace
}  // namespace Quor
