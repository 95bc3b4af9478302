#include "libmp-sim/Packet.h"

#include <gtest/gtest.h>
#include <vector>

namespace libmpsim {
namespace {

std::vector<float> WrittenOut(const MaskFrame& mask)
{
    std::vector<float> written(size_t(mask.width) * mask.height, -1.0f);
    mask.WriteTo(written.data());
    return written;
}

struct Scaling {
    const char* name;
    MaskFrame mask;
    std::vector<float> written;
};

class MaskFrameTest : public testing::TestWithParam<Scaling> { };

// The mask reaches the reader at the image's size, bilinearly with half-pixel centres: edge
// pixels take the edge values, the ones between a ramp.
TEST_P(MaskFrameTest, WrittenAtTheImageSize)
{
    EXPECT_EQ(WrittenOut(GetParam().mask), GetParam().written);
}

INSTANTIATE_TEST_SUITE_P(Masks, MaskFrameTest,
    testing::Values(
        Scaling{"SameSizeIsCopied", {3, 1, 3, 1, {0.1f, 0.5f, 2.0f}}, {0.1f, 0.5f, 2.0f}},
        Scaling{"DoubledAcross", {4, 1, 2, 1, {0.0f, 1.0f}}, {0.0f, 0.25f, 0.75f, 1.0f}},
        Scaling{"DoubledDown", {1, 4, 1, 2, {1.0f, 0.0f}}, {1.0f, 0.75f, 0.25f, 0.0f}},
        Scaling{"Halved", {1, 1, 2, 2, {0.0f, 1.0f, 1.0f, 0.0f}}, {0.5f}},
        Scaling{"ConstantStaysConstant", {3, 2, 2, 2, {0.3f, 0.3f, 0.3f, 0.3f}},
            std::vector<float>(6, 0.3f)}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace libmpsim
