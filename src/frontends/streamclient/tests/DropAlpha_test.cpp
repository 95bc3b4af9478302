#include "frontends/streamclient/DropAlpha.h"

#include <gtest/gtest.h>
#include <random>
#include <vector>

namespace {

// Every count through three of the widest steps, from any pixel of the source and to any byte
// of the destination; the byte after the last pixel's three stays untouched.
TEST(DropAlpha, EveryFormPacksTheColourBytesAndNothingPastThem)
{
    std::mt19937 random(17);
    std::vector<uint8_t> source(4 * (200 + 8));
    for (uint8_t& byte : source) {
        byte = static_cast<uint8_t>(random());
    }
    for (Quor::VectorWidth form : Quor::RunnableVectorWidths()) {
        for (uint64_t count = 0; count <= 200; ++count) {
            for (int offset : {0, 1, 7}) {
                for (int outOffset : {0, 1, 3}) {
                    const uint8_t* in = source.data() + 4 * offset;
                    std::vector<uint8_t> out(outOffset + 3 * count + 1, 0xEE);
                    DropAlpha(in, out.data() + outOffset, count, form);
                    for (uint64_t i = 0; i < count; ++i) {
                        for (int c = 0; c < 3; ++c) {
                            ASSERT_EQ(out[outOffset + 3 * i + c], in[4 * i + c])
                                << "form " << static_cast<int>(form) << " count " << count
                                << " pixel " << i;
                        }
                    }
                    ASSERT_EQ(out.back(), 0xEE)
                        << "form " << static_cast<int>(form) << " count " << count;
                    for (int i = 0; i < outOffset; ++i) {
                        ASSERT_EQ(out[i], 0xEE);
                    }
                }
            }
        }
    }
}

}  // namespace
