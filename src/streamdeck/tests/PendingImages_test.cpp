/*
 * Checks the store of waiting images by putting frames in and taking them out until none is left.
 * Each case compares both what Put answered and the order in which the frames came out. A replaced
 * frame keeps its key's place, and a bound in bytes decides what is accepted.
 */
#include "streamdeck/PendingImages.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

struct Put {
    std::string context;
    std::string frame;
};

struct PendingCase {
    const char* name;
    // With a bound of 8, two keys of 4 bytes each fill the store. Replacing a1 by a frame of 6
    // bytes would need 8 + 4 = 12, so it is refused.
    size_t mostBytes;
    std::vector<Put> puts;
    std::vector<bool> accepted;
    std::vector<std::string> taken;
};

class PendingImagesTest : public testing::TestWithParam<PendingCase> { };

TEST_P(PendingImagesTest, KeepsTheNewestFrameOfEachKeyInTheOrderTheKeysCame)
{
    PendingImages pending(GetParam().mostBytes);
    std::vector<bool> accepted;
    for (const Put& put : GetParam().puts)
        accepted.push_back(pending.Put(put.context, put.frame));
    EXPECT_EQ(accepted, GetParam().accepted);
    std::vector<std::string> taken;
    // Take gives nothing once the store is empty, which ends the loop.
    while (std::optional<std::string> frame = pending.Take())
        taken.push_back(*frame);
    EXPECT_EQ(taken, GetParam().taken);
}

// Sizes count the context and the frame: "K1" with "a1" is 4 bytes.
INSTANTIATE_TEST_SUITE_P(Cases, PendingImagesTest,
    testing::Values(
        PendingCase{"OneFramePerKeyInArrivalOrder", 100, {{"K1", "a1"}, {"K2", "a2"}, {"K3", "a3"}},
            {true, true, true}, {"a1", "a2", "a3"}},
        PendingCase{"ANewerImageTakesThePlaceOfTheWaitingOne", 100,
            {{"K1", "a1"}, {"K2", "a2"}, {"K1", "b1"}, {"K3", "a3"}, {"K2", "b2"}},
            {true, true, true, true, true}, {"b1", "b2", "a3"}},
        PendingCase{"ANewKeyBeyondTheBoundIsDropped", 8,
            {{"K1", "a1"}, {"K2", "a2"}, {"K3", "a3"}, {"K1", "b1"}}, {true, true, false, true},
            {"b1", "a2"}},
        PendingCase{"ALongerImageBeyondTheBoundDropsTheKeysOlderOneToo", 8,
            {{"K1", "a1"}, {"K2", "a2"}, {"K1", "longer"}, {"K3", "a3"}}, {true, true, false, true},
            {"a2", "a3"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PendingImages, TakesNothingOnceCleared)
{
    PendingImages pending(100);
    pending.Put("K1", "a1");
    pending.Clear();
    EXPECT_FALSE(pending.Take());
    // 2 bytes of context and 98 of frame fill the bound of 100 exactly, so this is accepted only
    // if Clear also gave back the 4 bytes counted before.
    EXPECT_TRUE(pending.Put("K1", std::string(98, 'x')));
}

}  // namespace
