/*
 * Drives InputStreamFrameSender over real loopback sockets and checks InputStreamSenderTable,
 * which hands out senders by id. The fixture registers a free port under the sender's channel
 * name; EnsurePort must then run before frames can go out to the Receiver listening there. Frames
 * travel either directly through SendFrame or through PushFrame and the thread that Start begins
 * in frame queue mode. Stop ends the connection and gives up the port, so sending again needs
 * another EnsurePort.
 */
#include "addon/inputstream/InputStreamFrameSender.h"

#include "addon/inputstream/InputStreamSenderTable.h"
#include "common/messaging/ChannelRegistry.h"
#include "common/testsupport/LoopbackTestSupport.h"
#include "quor/BasicBMP4.h"

#include <gtest/gtest.h>
#include <map>
#include <thread>

namespace {

using namespace std::chrono_literals;

constexpr std::int32_t kId = 7;

// The stream's receiving end, read as the framing puts messages on the wire: a little-endian
// int32 length, then the message.
class Receiver {
public:
    // Listening starts with construction, so the system can complete a connect before Accept is
    // called. That lets a test send a small frame first and accept afterwards on the same thread.
    explicit Receiver(int port)
        : listening_(tcp::Bind(port))
    {
        EXPECT_TRUE(tcp::Listen(listening_));
    }
    ~Receiver()
    {
        CloseConnection();
        tcp::Close(listening_);
    }

    // Whether a connection is waiting to be taken.
    bool HasCaller(std::chrono::milliseconds wait)
    {
        std::vector<bool> ready;
        return tcp::WaitReadable({listening_}, ready, wait) && ready[0];
    }
    // Drops the earlier connection, so at most one is held. The timeouts keep a silent sender from
    // hanging the test.
    void Accept()
    {
        CloseConnection();
        connection_ = tcp::Accept(listening_);
        tcp::SetTimeouts(connection_, 10s);
    }
    void CloseConnection()
    {
        if (connection_ != kNoSocket) {
            // The member is emptied as the socket is closed, so a second call, such as the
            // destructor's, does nothing.
            tcp::Close(std::exchange(connection_, kNoSocket));
        }
    }
    // The next message; empty when the connection ends first.
    std::vector<std::uint8_t> Message()
    {
        std::uint8_t length[4];
        if (!ReadExactly(length, 4)) {
            return {};
        }
        // The top byte is widened to unsigned first, because 128 or more shifted by 24 would not
        // fit a signed int. The bytes 20, 0, 0, 0 give 20.
        const std::uint32_t size
            = length[0] | length[1] << 8 | length[2] << 16 | std::uint32_t(length[3]) << 24;
        std::vector<std::uint8_t> message(size);
        if (!ReadExactly(message.data(), size)) {
            return {};
        }
        return message;
    }
    // True when the sender closed the connection with nothing more sent.
    bool EndsWithoutMore()
    {
        std::uint8_t byte = 0;
        return tcp::Receive(connection_, &byte, 1) == 0;
    }

private:
    // TCP keeps no message boundaries, so one receive may bring only part of what is asked. It
    // loops until everything is there and gives up on an end, an error or a timeout.
    bool ReadExactly(std::uint8_t* into, std::size_t size)
    {
        std::size_t got = 0;
        while (got < size) {
            const std::int64_t received = tcp::Receive(connection_, into + got, size - got);
            if (received <= 0) {
                return false;
            }
            got += std::size_t(received);
        }
        return true;
    }

    SocketHandle listening_;
    SocketHandle connection_ = kNoSocket;
};

// Lowest byte first: 260 becomes 4, 1, 0, 0.
std::vector<std::uint8_t> Le32(std::initializer_list<std::uint32_t> values)
{
    std::vector<std::uint8_t> bytes;
    for (const std::uint32_t value : values) {
        for (int shift = 0; shift < 32; shift += 8) {
            bytes.push_back(static_cast<std::uint8_t>(value >> shift));
        }
    }
    return bytes;
}

// Every byte, alpha included, has the same value, so the last byte of a message tells which frame
// it was.
std::unique_ptr<BasicBMP4> Solid(std::uint32_t width, std::uint32_t height, std::uint8_t value)
{
    const std::vector<std::uint8_t> pixels(std::size_t(width) * height * 4, value);
    return std::make_unique<BasicBMP4>(ImageGeometry::Bgra(width, height), pixels.data());
}

class InputStreamFrameSenderTest : public ::testing::Test {
protected:
    InputStreamFrameSenderTest()
    {
        // The id comes first because the channel name is built from it.
        sender_.SetId(kId);
        ChannelRegistry::Instance().Assign(sender_.ChannelName(), port_);
    }

    // Set by its initialiser, and so before the constructor body registers it.
    const int port_ = FreePort();
    InputStreamFrameSender sender_;
};

TEST_F(InputStreamFrameSenderTest, NamesItsChannelAfterTheId)
{
    EXPECT_EQ(sender_.ChannelName(), "com.norva.vel.OxaWebcamUtility.InputStream.7");
    EXPECT_EQ(
        InputStreamFrameSender::ChannelNameOf(-3), "com.norva.vel.OxaWebcamUtility.InputStream.-3");
}

TEST_F(InputStreamFrameSenderTest, AFrameIsItsHeaderAndItsRowsAsTheyLie)
{
    Receiver receiver(port_);
    sender_.EnsurePort();
    // Rows of 12 bytes of pixels in a pitch of 16, as a captured texture maps them.
    std::vector<std::uint8_t> rows(32);
    for (std::size_t at = 0; at < rows.size(); ++at) {
        rows[at] = static_cast<std::uint8_t>(at);
    }
    BasicBMP4 image(ImageGeometry{16, 4, 3, 2}, rows.data());
    sender_.SendFrame(image);
    receiver.Accept();
    // The header names width, height and bytes per pixel but not the pitch. All 32 bytes follow,
    // padding included, instead of the 24 bytes of pixels.
    std::vector<std::uint8_t> expected = Le32({3, 2, 4});
    expected.insert(expected.end(), rows.begin(), rows.end());
    EXPECT_EQ(receiver.Message(), expected);
}

TEST_F(InputStreamFrameSenderTest, NothingGoesWithoutPixelsOrAPort)
{
    Receiver receiver(port_);
    BasicBMP4 empty;
    sender_.EnsurePort();
    sender_.SendFrame(empty);
    // Connecting is left to the first real send, so an empty image does not even cause a
    // connection.
    EXPECT_FALSE(receiver.HasCaller(0ms));
    // It has the same id and therefore the same registered channel; only the EnsurePort call is
    // missing.
    InputStreamFrameSender unported;
    unported.SetId(kId);
    unported.SendFrame(*Solid(1, 1, 5));
    EXPECT_FALSE(receiver.HasCaller(0ms));
}

TEST_F(InputStreamFrameSenderTest, OnlyTheNewestQueuedImageIsSent)
{
    // Both images are queued before the thread starts, so it cannot take the first one early.
    sender_.PushFrame(Solid(1, 1, 1));
    sender_.PushFrame(Solid(2, 1, 2));
    Receiver receiver(port_);
    sender_.SetMode(InputStreamFrameSender::kModeFrameQueue);
    sender_.EnsurePort();
    ASSERT_TRUE(sender_.Start());
    receiver.Accept();
    const std::vector<std::uint8_t> message = receiver.Message();
    // 12 bytes of header and 2 * 1 * 4 of pixels: the second image, as the first would give 16
    // bytes.
    ASSERT_EQ(message.size(), 12u + 8u);
    EXPECT_EQ(std::vector<std::uint8_t>(message.begin(), message.begin() + 12), Le32({2, 1, 4}));
    EXPECT_FALSE(sender_.HasQueuedFrame());
    sender_.Stop();
    EXPECT_TRUE(receiver.EndsWithoutMore());
    EXPECT_FALSE(sender_.HasPort());
}

TEST_F(InputStreamFrameSenderTest, AFailedConnectIsTriedAgainAtTheNextFrameAndCountedOnce)
{
    sender_.EnsurePort();
    testing::internal::CaptureStdout();
    // Nobody listens yet, so this connect and the next one fail.
    sender_.SendFrame(*Solid(1, 1, 1));
    sender_.SendFrame(*Solid(1, 1, 2));
    Receiver receiver(port_);
    sender_.SendFrame(*Solid(1, 1, 3));
    // The failures are reported once, with their count, when a frame gets through. The two lost
    // frames are not sent later: the first message to arrive is the third frame.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
        "[addon] error SendFrame: 2 frames not sent to input stream 7\n\n");
    receiver.Accept();
    EXPECT_EQ(receiver.Message().back(), 3);
}

TEST_F(InputStreamFrameSenderTest, AfterAFailedSendFramesAreDroppedUntilTheNextStart)
{
    Receiver receiver(port_);
    sender_.EnsurePort();
    // This send makes the connection. Without it the later failures would be failed connects,
    // which are tried again.
    sender_.SendFrame(*Solid(1, 1, 1));
    receiver.Accept();
    EXPECT_EQ(receiver.Message().back(), 1);

    // The receiver drops the connection: the sends after it fail, and none connects anew.
    receiver.CloseConnection();
    testing::internal::CaptureStdout();
    // The system may still take a send or two after the other end has closed. Many small sends
    // with pauses give the closure time to show up as an error.
    for (int frame = 0; frame < 50; ++frame) {
        sender_.SendFrame(*Solid(1, 1, 2));
        std::this_thread::sleep_for(2ms);
    }
    EXPECT_FALSE(receiver.HasCaller(0ms));

    // Stop clears the failed state even though Start was never called here.
    sender_.Stop();
    sender_.EnsurePort();
    sender_.SendFrame(*Solid(1, 1, 3));
    ASSERT_TRUE(receiver.HasCaller(10s));
    receiver.Accept();
    EXPECT_EQ(receiver.Message().back(), 3);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(printed.rfind("[addon] error SendFrame: ", 0), 0u) << printed;
    // The first line end is the next to last character, so exactly one message was printed, ending
    // in two line ends.
    EXPECT_EQ(printed.find('\n'), printed.size() - 2) << printed;
}

// A receiver that stops reading for a while holds the sends up; once it reads on, every frame
// arrives whole on the one connection.
TEST_F(InputStreamFrameSenderTest, AReceiverThatPausesReadingGetsEveryFrameOnOneConnection)
{
    // 2048 * 512 * 4 is 4 MiB per frame, far more than a socket normally buffers, so a pause in
    // reading really blocks the sender.
    constexpr std::uint32_t kWidth = 2048;
    constexpr std::uint32_t kHeight = 512;
    constexpr std::uint8_t kFrames = 8;
    Receiver receiver(port_);
    sender_.EnsurePort();
    testing::internal::CaptureStdout();
    // SendFrame blocks while the reader pauses, so it needs a thread of its own beside the one
    // that reads.
    std::thread sending([this] {
        for (std::uint8_t frame = 1; frame <= kFrames; ++frame) {
            sender_.SendFrame(*Solid(kWidth, kHeight, frame));
        }
    });
    receiver.Accept();
    const std::map<std::uint8_t, std::chrono::seconds> pausesAfter = {{1, 1s}, {2, 3s}, {3, 6s}};
    for (std::uint8_t frame = 1; frame <= kFrames; ++frame) {
        const std::vector<std::uint8_t> message = receiver.Message();
        // Breaks out instead of asserting: leaving the test with the thread still joinable would
        // terminate the process.
        if (message.size() != 12u + std::size_t(kWidth) * kHeight * 4) {
            ADD_FAILURE() << "frame " << int(frame) << " arrived with " << message.size()
                          << " bytes";
            break;
        }
        EXPECT_EQ(message.back(), frame);
        if (const auto pause = pausesAfter.find(frame); pause != pausesAfter.end()) {
            std::this_thread::sleep_for(pause->second);
        }
    }
    sending.join();
    EXPECT_FALSE(receiver.HasCaller(0ms));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST_F(InputStreamFrameSenderTest, StopReturnsWhileAReceiverThatNeverReadsHoldsAFrame)
{
    // Accepted by the system, never read: the frame fills the socket buffers and the send waits.
    Receiver receiver(port_);
    sender_.SetMode(InputStreamFrameSender::kModeFrameQueue);
    sender_.PushFrame(Solid(4096, 1024, 9));
    sender_.EnsurePort();
    ASSERT_TRUE(sender_.Start());
    // The queue is empty once the thread has taken the frame, so Stop meets a send in progress and
    // not a waiting image.
    while (sender_.HasQueuedFrame()) {
        std::this_thread::sleep_for(10ms);
    }
    testing::internal::CaptureStdout();
    sender_.Stop();
    // Ends the capture and drops its text; what Stop prints here is not part of the check.
    testing::internal::GetCapturedStdout();
    EXPECT_FALSE(sender_.IsRunning());
    sender_.EnsurePort();
    EXPECT_TRUE(sender_.Start());
}

TEST(InputStreamSenderTableTest, OnlyIdsZeroToThirtyOneHaveSlots)
{
    InputStreamSenderTable table;
    // -1 and 32 lie just outside the range on either side. Destroy must accept such ids and do
    // nothing.
    for (const std::int32_t id : {-1, 32, 40, INT32_MIN}) {
        EXPECT_EQ(table.Create(id), nullptr) << id;
        EXPECT_EQ(table.Get(id), nullptr) << id;
        table.Destroy(id);
    }
    InputStreamFrameSender* first = table.Create(0);
    InputStreamFrameSender* last = table.Create(31);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->Id(), 31);
    // A taken slot is refused, and the sender already in it stays.
    EXPECT_EQ(table.Create(31), nullptr);
    EXPECT_EQ(table.Get(31), last);
    table.Destroy(31);
    EXPECT_EQ(table.Get(31), nullptr);
    table.DestroyAll();
    EXPECT_EQ(table.Get(0), nullptr);
}

TEST(InputStreamSenderTableTest, ARunningSenderOutlivesItsTable)
{
    // The count is static and shared by the whole process, so only its change is checked.
    const std::size_t kept = InputStreamSenderTable::KeptSenderCount();
    InputStreamFrameSender* running = nullptr;
    {
        InputStreamSenderTable table;
        running = table.Create(3);
        running->SetMode(InputStreamFrameSender::kModeFrameQueue);
        ASSERT_TRUE(running->Start());
        // This sender never starts, so it is not kept and the count rises by one, not two.
        table.Create(4);
    }
    EXPECT_EQ(InputStreamSenderTable::KeptSenderCount(), kept + 1);
    EXPECT_TRUE(running->IsRunning());
    // The pointer is still valid only because the running sender was kept when its table went.
    running->PushFrame(Solid(1, 1, 1));
    running->Stop();
}

}  // namespace
