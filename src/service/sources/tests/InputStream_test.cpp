#include "service/sources/InputStream.h"

#include "common/events/InputStreamEvent.h"
#include "common/messaging/ChannelRegistry.h"
#include "common/settings/ServiceSettings.h"
#include "common/testsupport/FakeCommandManager.h"
#include "common/testsupport/LoopbackTestSupport.h"
#include "platform/tests/ChildProcess.h"
#include "service/sources/tests/FrameMessages.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>

namespace {

struct MessageCase {
    const char* name;
    int32_t width;
    int32_t height;
    int32_t bytesPerPixel;
    size_t payload;
    // The geometry the stream holds afterwards; empty when the message was dropped.
    ImageGeometry accepted;
};

class FrameMessageValidationTest : public testing::TestWithParam<MessageCase> { };

TEST_P(FrameMessageValidationTest, AcceptsOnlyWholeBgraFrames)
{
    const MessageCase& c = GetParam();
    // A text stream takes a new size with its first frame.
    InputStream stream(kInputStreamText, {});
    const std::vector<uint8_t> message
        = FrameMessageBytes(c.width, c.height, c.bytesPerPixel, c.payload);
    stream.OnFrameMessage(message.data(), int32_t(message.size()));

    EXPECT_EQ(*stream.GetGeometry(), c.accepted);
    if (!c.accepted.IsEmpty()) {
        const uint8_t* pixels = stream.ReadLock(c.accepted);
        ASSERT_NE(pixels, nullptr);
        EXPECT_EQ(pixels[c.accepted.ByteSize() - 1], 0x5A);
        stream.Release(pixels);
    }
}

INSTANTIATE_TEST_SUITE_P(InputChannel, FrameMessageValidationTest,
    testing::Values(MessageCase{"HeaderOnly", 4, 4, 4, 0, {}},
        MessageCase{"Exact", 100, 10, 4, 4000, ImageGeometry::Bgra(100, 10)},
        MessageCase{"LongerRows", 100, 10, 4, 4480, ImageGeometry{448, 4, 100, 10}},
        MessageCase{"ShorterRows", 100, 10, 4, 3960, {}},
        MessageCase{"NotWholeRows", 100, 10, 4, 4001, {}},
        MessageCase{"ThreeBytesPerPixel", 100, 10, 3, 3000, {}},
        MessageCase{"ZeroHeight", 100, 0, 4, 400, {}},
        MessageCase{"NegativeHeight", 100, -10, 4, 4000, {}},
        MessageCase{"ZeroWidth", 0, 10, 4, 400, {}},
        MessageCase{"NegativeWidth", -100, 10, 4, 4000, {}},
        MessageCase{"TooWide", 20000, 1, 4, 80000, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(InputStreamTest, ShortMessagesAreDropped)
{
    InputStream stream(kInputStreamText, {});
    const std::vector<uint8_t> message = FrameMessageBytes(1, 1, 4, 4);
    stream.OnFrameMessage(nullptr, 16);
    stream.OnFrameMessage(message.data(), 12);
    stream.OnFrameMessage(message.data(), 5);
    EXPECT_TRUE(stream.GetGeometry()->IsEmpty());
}

// The first byte and the last of the frame a stream shows, or 0 without one.
std::pair<uint8_t, uint8_t> ShownBytes(InputStream& stream)
{
    const ImageGeometry geometry = *stream.GetGeometry();
    const uint8_t* pixels = stream.ReadLock(geometry);
    if (pixels == nullptr) {
        return {0, 0};
    }
    const std::pair<uint8_t, uint8_t> bytes{pixels[0], pixels[geometry.ByteSize() - 1]};
    stream.Release(pixels);
    return bytes;
}

struct BodyCase {
    const char* name;
    int32_t kind;
    int32_t width;
    int32_t bytesPerPixel;
    // Whether the whole body arrives.
    bool complete;
    // Whether the receiver places the body itself (else the handler gets the message).
    bool placed;
    // The first and last byte shown afterwards: the new frame's 0x22 or the first frame's 0x11.
    uint8_t shownFirst;
    uint8_t shownLast;
};

class FrameBodyTest : public testing::TestWithParam<BodyCase> { };

// A stream showing a first frame of 0x11 receives a second body of 0x22, of which a broken one
// only got the first half.
TEST_P(FrameBodyTest, PoolFramesArePlacedAndBrokenOnesDiscarded)
{
    const BodyCase& c = GetParam();
    // A picture takes frames of its own size only.
    InputStreamImage image;
    if (c.kind == kInputStreamPicture) {
        image = std::make_unique<BasicBMP4>(
            ImageGeometry::Bgra(8, 4), std::vector<uint8_t>(8 * 4 * 4).data());
    }
    InputStream stream(c.kind, std::move(image));
    InputStreamFrameReceiver receiver(stream);
    const std::vector<uint8_t> first = FrameMessageBytes(8, 4, 4, 8 * 4 * 4, 0x11);
    stream.OnFrameMessage(first.data(), int32_t(first.size()));
    ASSERT_EQ(ShownBytes(stream), std::make_pair(uint8_t{0x11}, uint8_t{0x11}));

    const std::vector<uint8_t> second = FrameMessageBytes(c.width, 4, c.bytesPerPixel, 8 * 4 * 4);
    const auto length = int32_t(second.size());
    uint8_t* body = receiver.BodyDestination(second.data(), length);
    EXPECT_EQ(body != nullptr, c.placed);
    if (body != nullptr) {
        const size_t size = second.size() - 12;
        std::memset(body, 0x22, c.complete ? size : size / 2);
        receiver.BodyReceived(second.data(), length, c.complete);
    }
    EXPECT_EQ(ShownBytes(stream), std::make_pair(c.shownFirst, c.shownLast));
    EXPECT_EQ(*stream.GetGeometry(), ImageGeometry::Bgra(8, 4));
}

INSTANTIATE_TEST_SUITE_P(InputChannel, FrameBodyTest,
    testing::Values(BodyCase{"Whole", kInputStreamText, 8, 4, true, true, 0x22, 0x22},
        BodyCase{"Broken", kInputStreamText, 8, 4, false, true, 0x11, 0x11},
        BodyCase{"ScreenCapture", kInputStreamScreenCapture, 8, 4, true, true, 0x22, 0x22},
        BodyCase{"ThreeBytesPerPixel", kInputStreamText, 8, 3, true, false, 0x11, 0x11},
        BodyCase{"ShorterRows", kInputStreamText, 9, 4, true, false, 0x11, 0x11},
        BodyCase{"Picture", kInputStreamPicture, 8, 4, true, false, 0x11, 0x11}),
    [](const auto& info) { return std::string(info.param.name); });

// Over the channel, a frame the pool refuses while a new size waits counts once towards it: a
// screen capture showing 8 x 4 keeps that size through three frames of another, and shows the
// 8 x 4 frame that follows them.
TEST(InputStreamTest, ChannelFramesOfANewSizeCountOnceEach)
{
    InputStream stream(kInputStreamScreenCapture, {});
    const std::vector<uint8_t> shown = FrameMessageBytes(8, 4, 4, 8 * 4 * 4, 0x11);
    stream.OnFrameMessage(shown.data(), int32_t(shown.size()));
    ASSERT_EQ(*stream.GetGeometry(), ImageGeometry::Bgra(8, 4));
    const int port = FreePort();
    ChannelRegistry::Instance().Assign(InputStream::kChannelPrefix + std::string("0"), port);
    stream.OpenChannel(::geteuid());
    WaitUntilBound(port);

    MessagePort sender;
    sender.SetTargetName(stream.GetChannelName());
    const std::vector<uint8_t> larger = FrameMessageBytes(16, 8, 4, 16 * 8 * 4, 0x33);
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(sender.Send(larger.data(), int32_t(larger.size())));
    }
    const std::vector<uint8_t> next = FrameMessageBytes(8, 4, 4, 8 * 4 * 4, 0x44);
    ASSERT_TRUE(sender.Send(next.data(), int32_t(next.size())));
    for (int i = 0; i < 10000 && ShownBytes(stream).first != 0x44; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(ShownBytes(stream), std::make_pair(uint8_t{0x44}, uint8_t{0x44}));
    EXPECT_EQ(*stream.GetGeometry(), ImageGeometry::Bgra(8, 4));
    stream.CloseChannel();
}

// A screen capture showing an 8 x 4 frame of 0x11, with its channel's port.
class InputChannelTest : public testing::Test {
protected:
    InputChannelTest()
    {
        const std::vector<uint8_t> shown = FrameMessageBytes(8, 4, 4, 8 * 4 * 4, 0x11);
        stream_.OnFrameMessage(shown.data(), int32_t(shown.size()));
        ChannelRegistry::Instance().Assign(InputStream::kChannelPrefix + std::string("0"), port_);
    }
    ~InputChannelTest() override { stream_.CloseChannel(); }

    static std::vector<uint8_t> Framed(uint8_t value)
    {
        const std::vector<uint8_t> message = FrameMessageBytes(8, 4, 4, 8 * 4 * 4, value);
        return Frame(std::string(message.begin(), message.end()));
    }

    // Waits until the stream shows a frame of the value; false when it never does.
    bool WaitShown(uint8_t value)
    {
        for (int i = 0; i < 10000; ++i) {
            if (ShownBytes(stream_).first == value) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }

    // Sends a frame of the value on the sender, aimed at the stream's channel, and waits until
    // the stream shows it.
    bool Shown(MessagePort& sender, uint8_t value)
    {
        sender.SetTargetName(stream_.GetChannelName());
        const std::vector<uint8_t> message = FrameMessageBytes(8, 4, 4, 8 * 4 * 4, value);
        return sender.Send(message.data(), int32_t(message.size())) && WaitShown(value);
    }

    InputStream stream_{kInputStreamScreenCapture, {}};
    const int port_ = FreePort();
};

TEST_F(InputChannelTest, AChannelForAnotherUserClosesOurSenderUnread)
{
    ASSERT_TRUE(stream_.OpenChannel(::geteuid() + 1));
    const SocketHandle sender = ConnectWhenListening(port_);
    EXPECT_TRUE(SentAndClosedByListener(sender, Framed(0x44)));
    tcp::Close(sender);
    EXPECT_EQ(ShownBytes(stream_), std::make_pair(uint8_t{0x11}, uint8_t{0x11}));
}

// A process of user nobody that connects before the sender is closed; the sender, a process of
// the user that started the stream, is served.
TEST_F(InputChannelTest, AStrangerRacingTheFirstConnectionIsClosedAndTheSenderServed)
{
    if (::geteuid() != 0) {
        GTEST_SKIP() << "another user's process needs root to start";
    }
    ASSERT_TRUE(stream_.OpenChannel(::geteuid()));
    WaitUntilBound(port_);
    const int stranger = InNobodysChild(
        [this] { return SentAndClosedByListener(tcp::Connect(port_), Framed(0x55)) ? 0 : 1; });
    EXPECT_EQ(stranger, 0) << "the stranger was not closed";
    MessagePort sender;
    EXPECT_TRUE(Shown(sender, 0x44));
}

// Another user's start leaves the sender that streams connected.
TEST_F(InputChannelTest, AnotherUsersStartKeepsTheSendersConnection)
{
    ASSERT_TRUE(stream_.OpenChannel(::geteuid()));
    WaitUntilBound(port_);
    MessagePort sender;
    ASSERT_TRUE(Shown(sender, 0x44));
    EXPECT_TRUE(stream_.OpenChannel(::geteuid() + 1));
    EXPECT_TRUE(stream_.IsChannelOpen());
    EXPECT_TRUE(Shown(sender, 0x66));
}

// A start by the user the channel belongs to is for a new sender: the one the channel served
// (hung, its connection still open) is dropped, and the new one is served.
TEST_F(InputChannelTest, TheOwnersStartServesItsNewSender)
{
    ASSERT_TRUE(stream_.OpenChannel(::geteuid()));
    WaitUntilBound(port_);
    MessagePort hung;
    ASSERT_TRUE(Shown(hung, 0x44));
    ASSERT_TRUE(stream_.OpenChannel(::geteuid()));
    MessagePort sender;
    EXPECT_TRUE(Shown(sender, 0x66));
}

// The channel is its maker's: another user's start before the maker's opens none.
TEST_F(InputChannelTest, AStartOfAnotherUserThanTheMakerOpensNoChannel)
{
    stream_.SetOwner(::geteuid());
    EXPECT_FALSE(stream_.OpenChannel(::geteuid() + 1));
    EXPECT_FALSE(stream_.IsChannelOpen());
    ASSERT_TRUE(stream_.OpenChannel(::geteuid()));
    WaitUntilBound(port_);
    MessagePort sender;
    EXPECT_TRUE(Shown(sender, 0x44));
}

// Counts the saves a stream asks the event sender for.
class SaveQueueTest : public testing::Test {
protected:
    int QueuedSaves()
    {
        int saves = 0;
        for (size_t i = 0; i < manager_.EventCount(); ++i) {
            const auto* event = manager_.QueuedEvent<InputStreamEvent>(i);
            if (event != nullptr && event->kind == InputStreamEvent::kSave) {
                EXPECT_EQ(event->id, 9);
                EXPECT_FALSE(event->urgent);
                EXPECT_LE(event->delay, 0);
                ++saves;
            }
        }
        return saves;
    }

    void SendFrames(InputStream& stream, int count)
    {
        const std::vector<uint8_t> message = FrameMessageBytes(8, 8, 4, 256);
        for (int i = 0; i < count; ++i) {
            stream.OnFrameMessage(message.data(), int32_t(message.size()));
        }
    }

    FakeCommandManager manager_;
};

TEST_F(SaveQueueTest, TextFramesWaitForTheOnePendingSave)
{
    InputStream text(kInputStreamText, {});
    text.SetStreamId(9);
    SendFrames(text, 30);
    EXPECT_EQ(QueuedSaves(), 1);

    text.OnSaveStarted();
    SendFrames(text, 30);
    EXPECT_EQ(QueuedSaves(), 2);
}

TEST_F(SaveQueueTest, ScreenCaptureFramesAreNeverSaved)
{
    InputStream capture(kInputStreamScreenCapture, {});
    capture.SetStreamId(9);
    SendFrames(capture, 12);
    EXPECT_EQ(QueuedSaves(), 0);
}

struct MaskCase {
    int32_t kind;
    uint8_t asked;
    uint8_t answered;
};

TEST(InputStreamTest, AlphaMaskModeByKind)
{
    const MaskCase cases[] = {
        {kInputStreamScreenCapture, 4, 127},
        {kInputStreamScreenCapture, 9, 127},
        {kInputStreamText, 4, 128},
        {kInputStreamText, 200, 128},
        // Without alpha derivation the image fills the mask with the mode asked for.
        {kInputStreamPicture, 9, 9},
    };
    for (const MaskCase& c : cases) {
        InputStream stream(c.kind, {});
        uint8_t mask[2] = {};
        stream.GetAlphaMask(mask, 2, c.asked, false);
        EXPECT_EQ(mask[1], c.answered) << "kind " << c.kind << " mode " << int(c.asked);
    }
}

TEST(InputStreamTest, PacedAtTheStreamFrameRate)
{
    InputStream animation(kInputStreamAnimation, {});
    animation.SetAnimationFps(12.5);
    ServiceSettings::StreamFps = 60;
    EXPECT_EQ(animation.GetFps(), 60);
    ServiceSettings::StreamFps = 30;
    EXPECT_EQ(animation.GetFps(), 30);
    EXPECT_EQ(animation.GetSourceType(), SourceType::InputStream);
}

TEST(InputStreamTest, ImageByKind)
{
    EXPECT_NE(InputStream(kInputStreamAnimation, {}).GetAnimation(), nullptr);
    EXPECT_EQ(InputStream(kInputStreamWatermark, {}).GetAnimation(), nullptr);
    // A given image is kept whatever the kind.
    InputStream given(kInputStreamAnimation,
        std::make_unique<BasicBMP4>(ImageGeometry::Bgra(2, 2), std::vector<uint8_t>(16).data()));
    EXPECT_EQ(given.GetAnimation(), nullptr);
    EXPECT_EQ(*given.GetGeometry(), ImageGeometry::Bgra(2, 2));
}

TEST(InputStreamTest, IdAndSingleFrameFlag)
{
    InputStream stream(kInputStreamWatermark, {});
    stream.SetStreamId(17);
    EXPECT_EQ(stream.GetId(), "17");
    EXPECT_FALSE(stream.HasAlphaMask());
    stream.SetSingleFrame(true);
    EXPECT_TRUE(stream.HasAlphaMask());
}

}  // namespace
