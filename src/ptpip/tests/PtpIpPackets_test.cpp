/*
 * Checks the packet builders, the parser, the transaction id counter and the framer against exact
 * bytes and lengths. hex() turns built packets into text to compare, and unhex() turns text into
 * the bytes given to the parser and the framer. Most cases run over several protocol versions,
 * because header size, field width and the set of packets differ between them. Numbers in the hex
 * text are little-endian.
 */
#include "ptpip/PtpIpPackets.h"

#include "ptpip/PtpIpFramer.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Writes lower-case digits, so the expected strings must be lower case as well.
std::string hex(const std::uint8_t* bytes, std::size_t n)
{
    std::string text;
    // Two digits and the terminator that snprintf writes.
    char two[3];
    for (std::size_t i = 0; i < n; ++i) {
        std::snprintf(two, sizeof two, "%02x", bytes[i]);
        text += two;
    }
    return text;
}

// Takes the digits in pairs and ignores an odd one at the end: "0a1" gives the single byte 0x0a. A
// pair that does not start with a hex digit makes stoul throw, which fails the test.
std::vector<std::uint8_t> unhex(const std::string& text)
{
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i + 1 < text.size(); i += 2) {
        bytes.push_back(static_cast<std::uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

// The bytes run from 0xA0 to 0xAF, all different, so a swapped or shifted byte shows in the
// comparison.
PtpIpGuid testGuid()
{
    PtpIpGuid guid;
    for (int i = 0; i < 16; ++i) {
        guid.bytes[i] = static_cast<std::uint8_t>(0xA0 + i);
    }
    return guid;
}

TEST(PtpIpPacketsTest, InitCommandRequestOfEachDialect)
{
    std::uint8_t out[kLargestBuiltControlPacket];
    const std::size_t length10 = makeInitCommandRequest(kPtpIpVersion10, testGuid(), u"abc", out);
    // 8 bytes of header, 16 of GUID, 8 for three characters and their terminator, and 4 for the
    // version make 36.
    ASSERT_EQ(length10, 36u);
    EXPECT_EQ(hex(out, 8), "2400000001000000");
    EXPECT_EQ(hex(out + 8, 16), "a0a1a2a3a4a5a6a7a8a9aaabacadaeaf");
    EXPECT_EQ(hex(out + 24, 12), "610062006300000000000100");
    // This dialect leaves out the version field at the end, so 36 becomes 32.
    EXPECT_EQ(makeInitCommandRequest(kPtpIpVersion99D6, testGuid(), u"abc", out), 32u);
    EXPECT_EQ(hex(out + 24, 8), "6100620063000000");
    EXPECT_EQ(makeInitCommandRequest(kPtpIpVersion99C0, testGuid(), u"abc", out), 32u);
    // The compact dialect has no such packet, which a builder reports as 0.
    EXPECT_EQ(makeInitCommandRequest(kPtpIpVersion2200, testGuid(), u"abc", out), 0u);
}

TEST(PtpIpPacketsTest, AFriendlyNameOfSixtyCharactersGoesAsThirtyNine)
{
    std::uint8_t out[kLargestBuiltControlPacket];
    const std::u16string name(60, u'n');
    // 39 characters and the terminator take 80 bytes, so the packet has 24 + 80 + 4 = 108, within
    // the 128 of the buffer.
    EXPECT_EQ(makeInitCommandRequest(kPtpIpVersion10, testGuid(), name, out), 24u + 2 * 40 + 4);
    // The last kept character is at index 38; both bytes of the unit after it must be zero.
    EXPECT_EQ(out[24 + 2 * 38], 'n');
    EXPECT_EQ(out[24 + 2 * 39], 0);
    EXPECT_EQ(out[24 + 2 * 39 + 1], 0);
}

TEST(PtpIpPacketsTest, OpenSessionRequestBytes)
{
    PtpIpOperationRequest request{};
    request.operationCode = 0x1002;
    request.parameterCount = 1;
    request.parameters[0] = 0x41;
    std::uint8_t out[kLargestBuiltControlPacket];
    const std::size_t length = makeOperationRequest(kPtpIpVersion10, request, 0, out);
    // 22 bytes, 0x16 in the length field: header 8, data phase 4, operation code 2, transaction id
    // 4 and one parameter of 4. The unused parameters are not sent.
    EXPECT_EQ(hex(out, length),
        "16000000"
        "06000000"
        "01000000"
        "0210"
        "00000000"
        "41000000");
}

TEST(PtpIpPacketsTest, CompactInitCarriesTheEventPort)
{
    std::uint8_t out[16];
    const std::size_t length = makeInit2200(50123, out);
    // The type is a single byte here, which gives 4 + 1 + 4 + 2 = 11 bytes. Port 50123 is 0xC3CB,
    // so its low byte cb comes first.
    EXPECT_EQ(hex(out, length), "0b00000001ffffffffcbc3");
}

TEST(PtpIpPacketsTest, SizesOfEachBuilderPerDialect)
{
    struct Case {
        std::uint32_t version;
        std::size_t request0, request5, startData, cancel, probeResponse, eventRequest;
    };
    // Five parameters add 20 bytes in every row. The compact rows are 3 bytes shorter because the
    // type takes one byte instead of four, and Start Data is 20 or 16 depending on a 64-bit or
    // 32-bit size. A 0 means the dialect has no such packet.
    const Case cases[] = {
        {kPtpIpVersion10, 18, 38, 20, 12, 8, 12},
        {kPtpIpVersion99D6, 18, 38, 16, 12, 8, 12},
        {kPtpIpVersion99C0, 18, 38, 16, 12, 0, 12},
        {kPtpIpVersion2200, 15, 35, 0, 9, 0, 0},
    };
    for (const Case& c : cases) {
        std::uint8_t out[kLargestBuiltControlPacket];
        PtpIpOperationRequest request{};
        request.operationCode = 0x1001;
        // The version printed on failure names the row, in decimal: 0x2200 shows as 8704.
        EXPECT_EQ(makeOperationRequest(c.version, request, 1, out), c.request0) << c.version;
        request.parameterCount = 5;
        EXPECT_EQ(makeOperationRequest(c.version, request, 1, out), c.request5) << c.version;
        EXPECT_EQ(makeStartData(c.version, 1, 40000, out), c.startData) << c.version;
        EXPECT_EQ(makeCancel(c.version, 1, out), c.cancel) << c.version;
        EXPECT_EQ(makeProbeResponse(c.version, out), c.probeResponse) << c.version;
        EXPECT_EQ(makeInitEventRequest(c.version, 1, out), c.eventRequest) << c.version;
    }
}

TEST(PtpIpPacketsTest, DataPacketTypes)
{
    const std::uint8_t payload[3] = {1, 2, 3};
    std::uint8_t out[32];
    // The last piece goes as End Data, type 12, in version 1.0: 8 + 4 bytes before the 3 of
    // payload.
    EXPECT_EQ(makeDataPacket(kPtpIpVersion10, 5, payload, true, out), 15u);
    EXPECT_EQ(hex(out, 15), "0f0000000c00000005000000010203");
    EXPECT_EQ(makeDataPacket(kPtpIpVersion99D6, 5, payload, false, out), 15u);
    EXPECT_EQ(out[4], 10);
    // Even as the last piece it keeps type 10, since this dialect has no End Data.
    EXPECT_EQ(makeDataPacket(kPtpIpVersion99C0, 5, payload, true, out), 15u);
    EXPECT_EQ(out[4], 10);
    // A 5-byte header and the 4-byte id leave 12 bytes in all.
    EXPECT_EQ(makeDataPacket(kPtpIpVersion2200, 5, payload, true, out), 12u);
    EXPECT_EQ(hex(out, 12), "0c0000000605000000010203");
}

TEST(PtpIpPacketsTest, ReceivedPacketsAreParsedWhereTheyHoldTheirFields)
{
    struct Case {
        std::uint32_t version;
        const char* bytes;
        PtpIpPacketType type;
        std::uint32_t transactionId;
        std::uint16_t code;
        std::uint32_t parameterCount;
        std::uint64_t totalSize;
    };
    // Rows that expect None also expect zero in the other fields, so a rejected packet must not
    // leave half-read values. The parameter count follows from the length: 18 bytes less the 14
    // before the parameters leaves one. The size ffffffff becomes kUnknownDataSize for 0x99D6 but
    // stays a plain 0xFFFFFFFF for 0x2200.
    const Case cases[] = {
        // A response with one parameter.
        {kPtpIpVersion10,
            "12000000"
            "07000000"
            "0120"
            "07000000"
            "09000000",
            PtpIpPacketType::OperationResponse, 7, 0x2001, 1, 0},
        // A 10-byte response is too short for its type.
        {kPtpIpVersion10, "0a000000070000000120", PtpIpPacketType::None, 0, 0, 0, 0},
        {kPtpIpVersion99D6, "100000000900000003000000ffffffff", PtpIpPacketType::StartData, 3, 0, 0,
            kUnknownDataSize},
        {kPtpIpVersion10, "14000000090000000300000040420f0000000000", PtpIpPacketType::StartData, 3,
            0, 0, 1000000},
        {kPtpIpVersion2200, "0d0000000503000000ffffffff", PtpIpPacketType::StartData, 3, 0, 0,
            0xFFFFFFFFull},
        {kPtpIpVersion2200, "0f00000003090000000120aabbccdd", PtpIpPacketType::OperationResponse, 9,
            0x2001, 1, 0},
        // End Data, probes: not in 0x99C0.
        {kPtpIpVersion99C0, "0c0000000c00000003000000", PtpIpPacketType::None, 0, 0, 0, 0},
        {kPtpIpVersion99C0, "080000000d000000", PtpIpPacketType::None, 0, 0, 0, 0},
        {kPtpIpVersion99D6, "080000000d000000", PtpIpPacketType::ProbeRequest, 0, 0, 0, 0},
        // An Ack of 1.0 without its version is too short.
        {kPtpIpVersion10, "0c0000000200000001000000", PtpIpPacketType::None, 0, 0, 0, 0},
        {kPtpIpVersion99D6, "0c0000000200000001000000", PtpIpPacketType::InitCommandAck, 0, 0, 0,
            0},
        {kPtpIpVersion10, "0800000063000000", PtpIpPacketType::None, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        // Kept in a named vector because a parsed packet can point into these bytes.
        const std::vector<std::uint8_t> bytes = unhex(c.bytes);
        const PtpIpPacket packet = parsePacket(c.version, bytes);
        EXPECT_EQ(packet.type, c.type) << c.bytes;
        EXPECT_EQ(packet.transactionId, c.transactionId) << c.bytes;
        EXPECT_EQ(packet.code, c.code) << c.bytes;
        EXPECT_EQ(packet.parameterCount, c.parameterCount) << c.bytes;
        EXPECT_EQ(packet.totalSize, c.totalSize) << c.bytes;
    }
}

TEST(PtpIpPacketsTest, TransactionIds)
{
    TransactionIds ids;
    // No session is open yet, so the id is 0 and nothing is counted.
    EXPECT_EQ(ids.next(0x1001), 0u);
    // Opening the session gets 0 itself; the operation after it gets 1.
    EXPECT_EQ(ids.next(0x1002), 0u);
    EXPECT_EQ(ids.next(0x1004), 1u);
    EXPECT_EQ(ids.next(0x1004), 2u);
    // The next value would be 0xFFFFFFFF, which is skipped, and so is 0: counting goes on at 1.
    ids.set(0xFFFFFFFE);
    EXPECT_EQ(ids.next(0x1004), 1u);
    // The close still gets a counted id, and from the next call on it is 0 again.
    EXPECT_EQ(ids.next(0x1003), 2u);
    EXPECT_EQ(ids.next(0x1004), 0u);
    // Opening again restarts the count, so the 2 reached before has no effect.
    EXPECT_EQ(ids.next(0x1002), 0u);
    EXPECT_EQ(ids.next(0x1004), 1u);
}

TEST(PtpIpFramerTest, PacketsComeOutWholeAndBadLengthsEmptyTheBuffer)
{
    cLISTBUF buffer;
    const std::vector<std::uint8_t> two = unhex("080000000e000000"
                                                "0c0000000a00000001000000");
    // Five bytes end inside the first packet's type field. They must stay in the buffer, or the
    // three that follow could not complete the 8-byte packet.
    buffer.writeData(two.data(), 5);
    std::vector<std::uint8_t> packet;
    EXPECT_EQ(takeNextPacket(buffer, kPtpIpVersion10, packet), FrameResult::Incomplete);
    buffer.writeData(two.data() + 5, two.size() - 5);
    ASSERT_EQ(takeNextPacket(buffer, kPtpIpVersion10, packet), FrameResult::Packet);
    EXPECT_EQ(packet.size(), 8u);
    ASSERT_EQ(takeNextPacket(buffer, kPtpIpVersion10, packet), FrameResult::Packet);
    EXPECT_EQ(packet.size(), 12u);
    // An empty buffer gives the same result as a packet that is still arriving.
    EXPECT_EQ(takeNextPacket(buffer, kPtpIpVersion10, packet), FrameResult::Incomplete);

    // A length of 0 is less than a header, so the start of the next packet cannot be found. The
    // whole buffer is dropped, including the bytes after the length.
    const std::vector<std::uint8_t> zero = unhex("00000000070000000120");
    buffer.writeData(zero.data(), zero.size());
    EXPECT_EQ(takeNextPacket(buffer, kPtpIpVersion10, packet), FrameResult::Discarded);
    EXPECT_EQ(buffer.count(), 0u);

    // A length too large to accept has its own result but empties the buffer as well, so the same
    // bad length is not met again on the next call.
    const std::vector<std::uint8_t> huge = unhex("ffffffff0a000000");
    buffer.writeData(huge.data(), huge.size());
    EXPECT_EQ(takeNextPacket(buffer, kPtpIpVersion10, packet), FrameResult::Oversized);
    EXPECT_EQ(buffer.count(), 0u);
}

}  // namespace
