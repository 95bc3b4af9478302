#include "service/runtime/ProxyFrameReceiver.h"

#include <cstring>
#include <gtest/gtest.h>
#include <tuple>
#include <vector>

namespace {

std::vector<uint8_t> Head(int32_t width, int32_t height, int32_t bytesPerPixel)
{
    std::vector<uint8_t> head(12);
    const int32_t fields[3] = {width, height, bytesPerPixel};
    std::memcpy(head.data(), fields, sizeof fields);
    return head;
}

int32_t Length(int32_t width, int32_t height, int32_t bytesPerPixel)
{
    return 12 + width * height * bytesPerPixel;
}

// Records each frame handed on and trades its block for a new one of the same size.
struct Taker {
    void Take(int32_t width, int32_t height, std::unique_ptr<uint8_t[]>& pixels)
    {
        taken.emplace_back(width, height, pixels.get());
        pixels = std::make_unique<uint8_t[]>(size_t(width) * size_t(height) * 4);
    }
    std::vector<std::tuple<int32_t, int32_t, const uint8_t*>> taken;
};

class ProxyFrameReceiverTest : public testing::Test {
protected:
    Taker taker_;
    ProxyFrameReceiver receiver_{
        [this](int32_t width, int32_t height, std::unique_ptr<uint8_t[]>& pixels) {
            taker_.Take(width, height, pixels);
        }};
};

TEST_F(ProxyFrameReceiverTest, AWholeBgraFrameIsHandedOnInTheBlockItWasReceivedInto)
{
    const std::vector<uint8_t> head = Head(4, 2, 4);
    EXPECT_EQ(receiver_.HeadLength(), 12);
    uint8_t* body = receiver_.BodyDestination(head.data(), Length(4, 2, 4));
    ASSERT_NE(body, nullptr);
    receiver_.BodyReceived(head.data(), Length(4, 2, 4), true);
    ASSERT_EQ(taker_.taken.size(), 1u);
    EXPECT_EQ(taker_.taken[0], std::make_tuple(4, 2, static_cast<const uint8_t*>(body)));
    // The next frame of that size goes into the block traded back.
    EXPECT_NE(receiver_.BodyDestination(head.data(), Length(4, 2, 4)), body);
}

TEST_F(ProxyFrameReceiverTest, AnIncompleteBodyIsNotHandedOn)
{
    const std::vector<uint8_t> head = Head(4, 2, 4);
    uint8_t* body = receiver_.BodyDestination(head.data(), Length(4, 2, 4));
    ASSERT_NE(body, nullptr);
    receiver_.BodyReceived(head.data(), Length(4, 2, 4), false);
    EXPECT_TRUE(taker_.taken.empty());
    EXPECT_EQ(receiver_.BodyDestination(head.data(), Length(4, 2, 4)), body);
}

// What is not a whole BGRA frame is left to the handler, which drops or takes it as before.
TEST_F(ProxyFrameReceiverTest, OtherMessagesGetNoDestination)
{
    const struct {
        std::vector<uint8_t> head;
        int32_t length;
    } cases[] = {
        {Head(4, 2, 3), Length(4, 2, 3)},
        {Head(4, 2, 4), Length(4, 2, 4) - 1},
        {Head(0, 2, 4), 12},
        {Head(-4, 2, 4), Length(4, 2, 4)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(receiver_.BodyDestination(c.head.data(), c.length), nullptr);
    }
}

}  // namespace
