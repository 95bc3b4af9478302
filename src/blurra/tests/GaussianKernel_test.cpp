#include "blurra/GaussianKernel.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace Quor
