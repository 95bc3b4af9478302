/*
 * Checks ReceiveFramed and SendFramed on real loopback connections, where a frame is a four-byte
 * little-endian length followed by that many payload bytes. A Connection gives a test both ends:
 * it writes or reads plain bytes on one while the framing code works on the other. Receiving must
 * cope with any split of the stream, stop at the frame's end and refuse lengths above the cap;
 * sending must put out the whole frame or report -1.
 */
#include "common/messaging/Framing.h"

#include "common/messaging/LoopbackSocket.h"
#include "common/testsupport/LoopbackTestSupport.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <thread>

namespace {

// Two ends of one real loopback connection: `framed` for the code under test, `raw` for the
// test's own bytes.
struct Connection {
    Connection()
    {
        int port = FreePort();
        SocketHandle listening = tcp::Bind(port);
        EXPECT_TRUE(tcp::Listen(listening));
        raw = tcp::Connect(port);
        framed.connection = tcp::Accept(listening);
        // The accepted connection does not depend on the listening socket, which can go at once.
        tcp::Close(listening);
    }
    // A test that closes raw or gives it away sets it to kNoSocket, so that the handle is not
    // closed a second time here.
    ~Connection() { tcp::Close(raw); }

    void SendRaw(const std::vector<uint8_t>& bytes)
    {
        tcp::SendAll(raw, bytes.data(), bytes.size());
    }

    LoopbackSocket framed;
    SocketHandle raw = kNoSocket;
};

struct SplitCase {
    const char* name;
    std::vector<size_t> pieces;  // sizes of the writes of header + "payload"
};

class FramingSplitTest : public testing::TestWithParam<SplitCase> { };

TEST_P(FramingSplitTest, AssemblesAFrameFromItsPieces)
{
    Connection connection;
    std::vector<uint8_t> frame = Frame("payload");
    std::thread writer([&] {
        size_t offset = 0;
        for (size_t piece : GetParam().pieces) {
            connection.SendRaw({frame.begin() + offset, frame.begin() + offset + piece});
            offset += piece;
            // Gives the reader time to take each piece by itself; without the pause several small
            // writes could arrive as one.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    std::unique_ptr<uint8_t[]> payload;
    int32_t length = ReceiveFramed(connection.framed, payload);
    writer.join();
    ASSERT_EQ(length, 7);
    ASSERT_TRUE(payload);
    EXPECT_EQ(std::string(payload.get(), payload.get() + 7), "payload");
}

// The pieces of each case add up to 11, four header bytes and seven of payload; a smaller sum
// would leave the frame unfinished. In the mixed case the second write carries the last header
// byte and the first three of the payload.
INSTANTIATE_TEST_SUITE_P(Pieces, FramingSplitTest,
    testing::Values(SplitCase{"Whole", {11}}, SplitCase{"HeaderOneThenThree", {1, 3, 7}},
        SplitCase{"PayloadInPieces", {4, 2, 1, 4}}, SplitCase{"HeaderAndPayloadMixed", {3, 4, 4}},
        SplitCase{"ByteByByte", {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FramingTest, FramesFollowEachOtherWithNothingBetween)
{
    Connection connection;
    std::vector<uint8_t> bytes = Frame("one");
    // An empty frame is its header alone, so "three" starts right after these four bytes.
    for (uint8_t byte : Header(0))
        bytes.push_back(byte);
    for (uint8_t byte : Frame("three"))
        bytes.push_back(byte);
    connection.SendRaw(bytes);
    std::unique_ptr<uint8_t[]> payload;
    EXPECT_EQ(ReceiveFramed(connection.framed, payload), 3);
    EXPECT_EQ(ReceiveFramed(connection.framed, payload), 0);
    // The empty frame must also clear the payload left over from "one".
    EXPECT_FALSE(payload);
    EXPECT_EQ(ReceiveFramed(connection.framed, payload), 5);
    EXPECT_EQ(std::string(payload.get(), payload.get() + 5), "three");
}

struct LengthCase {
    const char* name;
    int32_t length;
    int32_t cap;
    int32_t expected;
};

class FramingLengthTest : public testing::TestWithParam<LengthCase> { };

TEST_P(FramingLengthTest, GivesNoPayloadForLengthsThatCarryNone)
{
    Connection connection;
    // No payload follows, so the result has to come from the header alone.
    connection.SendRaw(Header(GetParam().length));
    std::unique_ptr<uint8_t[]> payload;
    EXPECT_EQ(ReceiveFramed(connection.framed, payload, GetParam().cap), GetParam().expected);
    EXPECT_FALSE(payload);
}

// Zero and negative lengths come back unchanged, while a length above the cap becomes -1, as 17
// does against a cap of 16.
INSTANTIATE_TEST_SUITE_P(Lengths, FramingLengthTest,
    testing::Values(LengthCase{"Zero", 0, kMaxFrameLength, 0},
        LengthCase{"Negative", -5, kMaxFrameLength, -5},
        LengthCase{"MostNegative", INT32_MIN, kMaxFrameLength, INT32_MIN},
        LengthCase{"AboveTheChannelCap", 17, 16, -1},
        LengthCase{"AboveTheDefaultCap", kMaxFrameLength + 1, kMaxFrameLength, -1},
        LengthCase{"Largest", INT32_MAX, kMaxFrameLength, -1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FramingTest, AcceptsALengthEqualToTheCap)
{
    Connection connection;
    connection.SendRaw(Frame(std::string(16, 'x')));
    std::unique_ptr<uint8_t[]> payload;
    // The cap itself is allowed: 16 passes where 17 is refused.
    EXPECT_EQ(ReceiveFramed(connection.framed, payload, 16), 16);
    EXPECT_TRUE(payload);
}

TEST(FramingTest, PeerClosingInsideTheFrameGivesNoMessage)
{
    // The cuts fall inside the header, right after it, and four bytes into the payload.
    for (size_t sent : {size_t{2}, size_t{4}, size_t{8}}) {
        Connection connection;
        std::vector<uint8_t> frame = Frame("payload");
        connection.SendRaw({frame.begin(), frame.begin() + sent});
        tcp::Close(connection.raw);
        connection.raw = kNoSocket;
        std::unique_ptr<uint8_t[]> payload;
        EXPECT_EQ(ReceiveFramed(connection.framed, payload), -1) << sent << " bytes sent";
        EXPECT_FALSE(payload);
        // A failed receive leaves the connection to the caller.
        EXPECT_NE(connection.framed.connection, kNoSocket);
    }
}

TEST(FramingTest, SendWritesTheLittleEndianLengthAndThePayload)
{
    Connection connection;
    const uint8_t payload[] = {0xde, 0xad, 0xbe, 0xef, 0x01};
    LoopbackSocket& framed = connection.framed;
    EXPECT_EQ(SendFramed(framed, payload, 5), 5);
    // Without a payload the result is the four header bytes sent; with one it is the payload's
    // length, as the 5 above.
    EXPECT_EQ(SendFramed(framed, payload, 0), 4);
    EXPECT_EQ(SendFramed(framed, payload, -3), 4);
    // Ends the stream, so that the raw side has an end to read to.
    framed.CloseConnection();
    // The last four bytes are -3, which is 0xfffffffd, low byte first.
    std::vector<uint8_t> expected
        = {5, 0, 0, 0, 0xde, 0xad, 0xbe, 0xef, 0x01, 0, 0, 0, 0, 0xfd, 0xff, 0xff, 0xff};
    EXPECT_EQ(ReadToEnd(connection.raw), expected);
}

TEST(FramingTest, SendLoopsUntilAPayloadLargerThanTheSocketBuffersIsOut)
{
    Connection connection;
    std::vector<uint8_t> sent(8 * 1024 * 1024 + 3);
    // index * 7 alone repeats every 256 bytes. The added index / 251 breaks that, giving 0 at
    // index 0 but 1 at index 256, so a lost or doubled block shows up in the comparison.
    for (size_t index = 0; index < sent.size(); ++index)
        sent[index] = static_cast<uint8_t>(index * 7 + index / 251);
    LoopbackSocket receiver;
    receiver.connection = connection.raw;
    connection.raw = kNoSocket;
    std::unique_ptr<uint8_t[]> payload;
    int32_t received = 0;
    // Reads on a thread of its own, because the send cannot finish until someone empties the
    // buffers.
    std::thread reader([&] { received = ReceiveFramed(receiver, payload); });
    EXPECT_EQ(SendFramed(connection.framed, sent.data(), static_cast<int32_t>(sent.size())),
        static_cast<int32_t>(sent.size()));
    reader.join();
    ASSERT_EQ(received, static_cast<int32_t>(sent.size()));
    EXPECT_TRUE(std::equal(sent.begin(), sent.end(), payload.get()));
}

TEST(FramingTest, SendOnAClosedConnectionFails)
{
    LoopbackSocket closed;
    const uint8_t payload[] = {1};
    EXPECT_EQ(SendFramed(closed, payload, 1), -1);
}

TEST(FramingTest, SendToAPeerThatIsGoneClosesTheConnectionWithoutSignal)
{
    Connection connection;
    tcp::Close(connection.raw);
    connection.raw = kNoSocket;
    std::vector<uint8_t> payload(64 * 1024, 7);
    int32_t result = 0;
    // The first sends may still be taken before the peer's reset arrives.
    for (int attempt = 0; attempt < 1000 && result != -1; ++attempt)
        result
            = SendFramed(connection.framed, payload.data(), static_cast<int32_t>(payload.size()));
    // A SIGPIPE left to its default action would have ended the process before this line.
    EXPECT_EQ(result, -1);
    // Unlike a failed receive, a failed send closes the connection itself.
    EXPECT_EQ(connection.framed.connection, kNoSocket);
}

}  // namespace
