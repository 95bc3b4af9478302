/*
 * Drives the PTP/IP engine against a simulated camera and checks result codes, received data and
 * the packets the camera journalled. A test builds a SessionFixture, opens a handle, usually sends
 * OpenSession (0x1002), and runs transactions through the fixture's transact or, where single
 * phases matter, through direct engine calls. Faults are armed just before the operation they
 * should hit, so the set-up traffic stays normal. Parameterized suites repeat the same steps per
 * protocol dialect, whose packet headers differ in size and type codes. Waits and cancels that
 * need a second caller run on a std::thread, which must be joined before its captured locals go
 * away.
 */
#include "ObjectStore.h"
#include "SessionFixture.h"
#include "ptpip/PtpIpPackets.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace ptpip_result;

// A field of a packed record by value, as the assertions take their arguments by reference.
template <typename T> T field(T value)
{
    // Returning a copy matters because a reference to a packed member may be misaligned, and
    // compilers refuse to bind one.
    return value;
}

// ValuesIn makes one test instance per entry, so a dialect added here also needs its header size
// and last-packet type in the upload checks below.
constexpr std::uint32_t kDialects[]
    = {kPtpIpVersion10, kPtpIpVersion99D6, kPtpIpVersion99C0, kPtpIpVersion2200};

// GoogleTest accepts only letters, digits and underscores in these names, and they must be unique
// within a suite. Hex digits after a "v" meet that; 0x10000, for example, becomes "v10000".
std::string dialectName(const testing::TestParamInfo<std::uint32_t>& info)
{
    // A 32-bit value has at most 8 hex digits, so with the "v" and the terminator 10 bytes are
    // used.
    char name[16];
    std::snprintf(name, sizeof name, "v%X", info.param);
    return name;
}

// The ObjectInfo of a new object: a data set of its own, so the camera's parser is not ours.
std::vector<std::uint8_t> objectInfoFor(std::uint32_t size)
{
    // The fixed part of a PTP ObjectInfo is 52 bytes; fields not set below stay zero. The strings
    // follow it, so the whole set is 52 + 15 + 3 = 70 bytes.
    std::vector<std::uint8_t> info(52, 0);
    info[0] = 0x01;
    info[2] = 0x01;  // storage 0x00010001
    info[4] = 0x01;
    info[5] = 0x38;  // EXIF/JPEG
    // Writes the object size little-endian at offset 8. For 40000 (0x9C40) the bytes are 40 9C 00
    // 00.
    for (int i = 0; i < 4; ++i) {
        info[8 + i] = static_cast<std::uint8_t>(size >> (8 * i));
    }
    const char16_t name[] = u"UP.JPG";
    // A PTP string starts with its count of 16-bit units, terminator included: six characters and
    // the null make 7.
    info.push_back(7);
    // The range covers the array's terminating null too, which gives the seventh unit. Taking the
    // low byte and adding a zero is enough because the name is plain ASCII.
    for (char16_t c : name) {
        info.push_back(static_cast<std::uint8_t>(c));
        info.push_back(0);
    }
    // An empty PTP string is a single zero count byte with no terminator after it.
    info.insert(info.end(), {0, 0, 0});  // three empty strings
    return info;
}

// The type and length fields of journalled packets.
struct Seen {
    // The packet's own length field, which counts the header as well as the payload.
    std::uint32_t length;
    std::uint32_t type;
};

// Reads a little-endian 32-bit value from hex text, where byte n sits at characters 2n and 2n+1.
// It goes from the highest byte down, so "6c000000" gives 0x6C. The text must hold all four bytes,
// since substr throws past the end and stoul throws on empty text.
std::uint32_t le32(const std::string& hex, std::size_t byte)
{
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) {
        value = (value << 8)
            | static_cast<std::uint32_t>(std::stoul(hex.substr(2 * (byte + i), 2), nullptr, 16));
    }
    return value;
}

// Picks the data packets out of what the camera received on the command connection, in journal
// order. The list covers the whole session so far, so a caller interested in one transaction must
// compare with an earlier count.
std::vector<Seen> dataPackets(SessionFixture& fixture)
{
    std::vector<Seen> seen;
    // In the 2200 dialect the type is one byte straight after the length, at hex characters 8 and
    // 9; in the others it is a 32-bit field at byte 4.
    const bool compact = fixture.dialect() == kPtpIpVersion2200;
    for (const std::string& hex : fixture.journalled("cmd in")) {
        const std::uint32_t type = compact
            ? static_cast<std::uint32_t>(std::stoul(hex.substr(8, 2), nullptr, 16))
            : le32(hex, 4);
        // The wide dialects have two data types, 10 for a piece and 12 for a piece that ends the
        // phase. The compact one uses 6 for both.
        const bool data = compact ? type == 6 : (type == 10 || type == 12);
        if (data) {
            seen.push_back({le32(hex, 0), type});
        }
    }
    return seen;
}

// Sends GetObject of the object and starts its data phase: the size the camera announced.
std::uint64_t startGetObject(SessionFixture& fixture, void* handle, std::uint32_t object)
{
    // Value initialization leaves dataOutSize at zero, so the request announces no data-out phase.
    PtpIpOperationRequest request{};
    request.operationCode = 0x1009;
    request.parameterCount = 1;
    request.parameters[0] = object;
    std::uint64_t announced = 0;
    // EXPECT is used because ASSERT macros can't return from a function with a result. After a
    // failure the caller still gets a number, so it should check the size before using it.
    EXPECT_EQ(fixture.engine().PtpipSendRequest(handle, &request), kOk);
    EXPECT_EQ(fixture.engine().PtpipIsReadData(handle, &announced), kOk);
    return announced;
}

class DialectTest : public testing::TestWithParam<std::uint32_t> { };

// Walks one session from open to close, with a download, an upload and a read-back of the upload.
// The steps depend on each other: transaction ids are counted from OpenSession, and SendObject
// (0x100D) needs the handle reserved by SendObjectInfo (0x100C).
TEST_P(DialectTest, OpenDeviceInfoSessionObjectsInAndOutClose)
{
    SessionFixture fixture(GetParam());
    void* handle = nullptr;
    ASSERT_EQ(fixture.open(&handle), kOk);
    ASSERT_NE(handle, nullptr);

    PtpIpOperationResponse response{};
    std::vector<std::uint8_t> deviceInfo;
    // GetDeviceInfo is allowed before OpenSession, so it runs first, outside the session.
    ASSERT_EQ(fixture.transact(handle, 0x1001, {}, &response, &deviceInfo), kOk);
    EXPECT_EQ(field(response.responseCode), 0x2001);
    const std::u16string model = u"TestModel";
    // PTP strings are UTF-16, so the model name is searched for as raw two-byte units, which
    // relies on a little-endian host.
    const std::string modelBytes(reinterpret_cast<const char*>(model.data()), model.size() * 2);
    EXPECT_NE(
        std::string(deviceInfo.begin(), deviceInfo.end()).find(modelBytes), std::string::npos);

    // Starts at 99 so that a zero afterwards shows the id was really filled in. OpenSession
    // carries id 0 and the next transaction id 1.
    std::uint32_t id = 99;
    ASSERT_EQ(fixture.transact(handle, 0x1002, {1}, &response, nullptr, nullptr, &id), kOk);
    EXPECT_EQ(field(response.responseCode), 0x2001);
    EXPECT_EQ(id, 0u);

    std::vector<std::uint8_t> storages;
    ASSERT_EQ(fixture.transact(handle, 0x1004, {}, &response, &storages, nullptr, &id), kOk);
    EXPECT_EQ(id, 1u);
    // A PTP array of 32-bit ids: the count 1, then storage 0x00010001, both little-endian.
    EXPECT_EQ(storages, (std::vector<std::uint8_t>{1, 0, 0, 0, 1, 0, 1, 0}));

    std::vector<std::uint8_t> object;
    ASSERT_EQ(fixture.transact(handle, 0x1009, {1}, &response, &object), kOk);
    EXPECT_EQ(field(response.responseCode), 0x2001);
    ASSERT_EQ(object.size(), 1024u * 1024u);
    // Samples about 257 bytes rather than all 1 MiB. The step of 4093 is no power of two, so the
    // samples fall at changing offsets within blocks and would show shifted or repeated pieces.
    for (std::size_t i = 0; i < object.size(); i += 4093) {
        ASSERT_EQ(object[i], simcam::ObjectStore::generatedByte(1, i)) << i;
    }

    const std::vector<std::uint8_t> info = objectInfoFor(40000);
    ASSERT_EQ(fixture.transact(handle, 0x100C, {0x00010001, 0}, &response, nullptr, &info), kOk);
    ASSERT_EQ(field(response.responseCode), 0x2001);
    ASSERT_EQ(field(response.parameterCount), 3u);
    // SendObjectInfo answers with storage, parent and new object handle, in that order, so the
    // handle is the third parameter.
    const std::uint32_t newHandle = response.parameters[2];
    std::vector<std::uint8_t> upload(40000);
    for (std::size_t i = 0; i < upload.size(); ++i) {
        upload[i] = static_cast<std::uint8_t>(i * 13);
    }
    // The ObjectInfo upload has already journalled data packets, so the count is taken here to
    // separate them from those of the object.
    const std::size_t before = dataPackets(fixture).size();
    ASSERT_EQ(fixture.transact(handle, 0x100D, {}, &response, nullptr, &upload), kOk);
    EXPECT_EQ(field(response.responseCode), 0x2001);
    const std::vector<Seen> sent = dataPackets(fixture);
    ASSERT_EQ(sent.size(), before + 3);
    // The compact header is 4 bytes of length, 1 of type and 4 of transaction id; the wide one has
    // a 4-byte type.
    const std::size_t header = GetParam() == kPtpIpVersion2200 ? 9 : 12;
    // The packet size of 16384 includes the header. With 12 bytes of header a piece holds 16372,
    // so 40000 bytes go as 16372, 16372 and 7256; with 9 bytes they go as 16375, 16375 and 7250.
    const std::size_t piece = 16384 - header;
    // The 99C0 dialect ends its data phase with the ordinary type 10, while the other two wide
    // dialects mark the last piece with 12.
    const std::uint32_t lastType = GetParam() == kPtpIpVersion2200 ? 6
        : GetParam() == kPtpIpVersion99C0                          ? 10
                                                                   : 12;
    const std::uint32_t dataType = GetParam() == kPtpIpVersion2200 ? 6 : 10;
    EXPECT_EQ(sent[before].length, header + piece);
    EXPECT_EQ(sent[before].type, dataType);
    EXPECT_EQ(sent[before + 1].length, header + piece);
    EXPECT_EQ(sent[before + 2].length, header + 40000 - 2 * piece);
    EXPECT_EQ(sent[before + 2].type, lastType);

    std::vector<std::uint8_t> back;
    ASSERT_EQ(fixture.transact(handle, 0x1009, {newHandle}, &response, &back), kOk);
    EXPECT_EQ(back, upload);

    ASSERT_EQ(fixture.transact(handle, 0x1003, {}, &response), kOk);
    // After CloseSession (0x1003) the id starts over, so this request carries 0 again.
    ASSERT_EQ(fixture.transact(handle, 0x1001, {}, &response, nullptr, nullptr, &id), kOk);
    EXPECT_EQ(id, 0u);
    EXPECT_EQ(fixture.engine().PtpipCloseDevice(handle), kOk);
}

TEST_P(DialectTest, PacketsSplitAnywhereStillMakeTheSameTransactions)
{
    SessionFixture fixture(GetParam());
    // Set before the open so that the handshake is split as well as the later transactions.
    fixture.faults().setSplit(true);
    void* handle = nullptr;
    ASSERT_EQ(fixture.open(&handle), kOk);
    PtpIpOperationResponse response{};
    ASSERT_EQ(fixture.transact(handle, 0x1002, {1}, &response), kOk);
    std::vector<std::uint8_t> object;
    ASSERT_EQ(fixture.transact(handle, 0x1009, {1}, &response, &object), kOk);
    EXPECT_EQ(object.size(), 1024u * 1024u);
    EXPECT_EQ(field(response.responseCode), 0x2001);
    fixture.engine().PtpipCloseDevice(handle);
}

TEST_P(DialectTest, ADroppedLinkEndsTheTransactionWithAnError)
{
    SessionFixture fixture(GetParam());
    void* handle = nullptr;
    ASSERT_EQ(fixture.open(&handle), kOk);
    PtpIpOperationResponse response{};
    ASSERT_EQ(fixture.transact(handle, 0x1002, {1}, &response), kOk);
    fixture.faults().armOperation({simcam::FaultPlan::Kind::Drop, 0x1009, 100000});
    const std::uint32_t result = fixture.transact(handle, 0x1009, {1}, &response);
    // The end of the link can surface as either error during the transfer. Once it has been
    // noticed, the next request must give kNotConnected.
    EXPECT_TRUE(result == kAborted || result == kNotConnected) << std::hex << result;
    EXPECT_EQ(fixture.transact(handle, 0x1001, {}, &response), kNotConnected);
    fixture.engine().PtpipCloseDevice(handle);
}

TEST_P(DialectTest, TransactionCancelledDuringReadDataIsReported)
{
    SessionFixture fixture(GetParam());
    void* handle = nullptr;
    ASSERT_EQ(fixture.open(&handle), kOk);
    PtpIpOperationResponse response{};
    ASSERT_EQ(fixture.transact(handle, 0x1002, {1}, &response), kOk);
    fixture.faults().armOperation({simcam::FaultPlan::Kind::CancelMidData, 0x1009, 100000});
    // A cancel that comes from the camera during data-in makes the read fail, so transact returns
    // before asking for a response.
    EXPECT_EQ(fixture.transact(handle, 0x1009, {1}, &response), kCancelled);
    // The session goes on with the next transaction.
    ASSERT_EQ(fixture.transact(handle, 0x1004, {}, &response), kOk);
    EXPECT_EQ(field(response.responseCode), 0x2001);
    fixture.engine().PtpipCloseDevice(handle);
}

// A caller that reads until it has the announced size and stops only on an error: the camera
// ends the phase early with its response, the reads tell of the end once and then refuse.
TEST_P(DialectTest, ADataPhaseEndedEarlyReadsEmptyOnceThenIsOver)
{
    // Object 2 has 100000 bytes; the fault armed below answers 0x2002 after 5000 of them.
    SessionFixture fixture(GetParam(), {1024 * 1024, 100000});
    void* handle = nullptr;
    ASSERT_EQ(fixture.open(&handle), kOk);
    PtpIpOperationResponse response{};
    ASSERT_EQ(fixture.transact(handle, 0x1002, {1}, &response), kOk);
    fixture.faults().armOperation({simcam::FaultPlan::Kind::AnswerMidData, 0x1009, 5000, 0x2002});
    const std::uint64_t announced = startGetObject(fixture, handle, 2);
    ASSERT_EQ(announced, 100000u);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(announced));
    std::uint64_t got = 0;
    std::vector<std::uint64_t> reads;
    std::uint32_t result = kOk;
    // The limit of 100 calls keeps the test finite if reads were to go on succeeding with zero
    // bytes.
    for (int call = 0; call < 100 && got < announced; ++call) {
        // The size is in and out: the room left on entry, the bytes delivered on return. Once 5000
        // bytes have come, the next call offers room for 95000 and gets 0.
        std::uint64_t size = announced - got;
        result = fixture.engine().PtpipReadData(handle, bytes.data() + got, &size);
        if (result != kOk) {
            break;
        }
        reads.push_back(size);
        got += size;
    }
    EXPECT_EQ(result, kWrongPhase);
    EXPECT_EQ(got, 5000u);
    // At least one read with data and the empty one that tells of the end.
    ASSERT_GE(reads.size(), 2u);
    EXPECT_EQ(reads.back(), 0u);
    EXPECT_EQ(std::count(reads.begin(), reads.end(), 0u), 1);
    // The refused read doesn't end the transaction: the camera's early response is still kept for
    // this call.
    ASSERT_EQ(fixture.engine().PtpipReceiveResponse(handle, &response), kOk);
    EXPECT_EQ(field(response.responseCode), 0x2002);
    // The next transaction's phase reads as usual.
    std::vector<std::uint8_t> object;
    ASSERT_EQ(fixture.transact(handle, 0x1009, {2}, &response, &object), kOk);
    EXPECT_EQ(object.size(), 100000u);
    fixture.engine().PtpipCloseDevice(handle);
}

TEST_P(DialectTest, ChangePacketSize)
{
    SessionFixture fixture(GetParam());
    void* handle = nullptr;
    ASSERT_EQ(fixture.open(&handle), kOk);
    // The smallest useful size is one byte above the header, so the rows are built from the header
    // size of the dialect.
    const auto header = static_cast<std::uint32_t>(dataHeaderSize(GetParam()));
    // A size with no room for data keeps the old one; a large one is held to 1 MiB.
    const struct {
        std::uint32_t asked;
        std::uint32_t after;
    } rows[] = {{0, 16384}, {1, 16384}, {header, 16384}, {header + 1, header + 1}, {4096, 4096},
        {0, 4096}, {0xFFFFFFF0, 1024 * 1024}};
    // The rows run in order on one session, each starting from the size the one before left. That
    // is why 0 gives 16384 in the first row but 4096 later: a refused size keeps the current one,
    // not the default. The call still returns kOk and reports the size in force.
    for (const auto& row : rows) {
        std::uint32_t size = row.asked;
        EXPECT_EQ(fixture.engine().PtpipChangePacketSize(handle, &size), kOk) << row.asked;
        EXPECT_EQ(size, row.after) << row.asked;
    }
    // At the largest size a small write still goes as one piece.
    PtpIpOperationResponse response{};
    ASSERT_EQ(fixture.transact(handle, 0x1002, {1}, &response), kOk);
    const std::vector<std::uint8_t> info = objectInfoFor(10);
    EXPECT_EQ(fixture.transact(handle, 0x100C, {0x00010001, 0}, &response, nullptr, &info), kOk);
    EXPECT_EQ(response.responseCode, 0x2001);
    fixture.engine().PtpipCloseDevice(handle);
}

INSTANTIATE_TEST_SUITE_P(Dialects, DialectTest, testing::ValuesIn(kDialects), dialectName);

// A suite of its own because it runs without the 2200 dialect; the Cancel packet it looks for is
// spelled out with the wide header.
class UnknownSizeTest : public testing::TestWithParam<std::uint32_t> { };

TEST_P(UnknownSizeTest, AnUnknownDataInSizeIsCancelled)
{
    SessionFixture fixture(GetParam());
    void* handle = nullptr;
    ASSERT_EQ(fixture.open(&handle), kOk);
    PtpIpOperationResponse response{};
    ASSERT_EQ(fixture.transact(handle, 0x1002, {1}, &response), kOk);
    fixture.faults().armOperation({simcam::FaultPlan::Kind::UnknownSize, 0x1009, 0});
    EXPECT_EQ(fixture.transact(handle, 0x1009, {1}, &response), kCancelled);
    // The expected Cancel has length 12, type 11 and transaction id 1, as OpenSession took id 0.
    EXPECT_EQ(fixture.journalledCount("cmd in",
                  "0c0000000b000000"
                  "01000000",
                  1),
        1);
    ASSERT_EQ(fixture.transact(handle, 0x1004, {}, &response), kOk);
    fixture.engine().PtpipCloseDevice(handle);
}

INSTANTIATE_TEST_SUITE_P(Dialects, UnknownSizeTest,
    testing::Values(kPtpIpVersion10, kPtpIpVersion99D6, kPtpIpVersion99C0), dialectName);

TEST(PtpIpSessionTest, ArgumentsAndVersionsAreChecked)
{
    SessionFixture fixture(kPtpIpVersion10);
    PtpIpGuid guid{};
    // A non-null start value, so the null check below proves that a failed open clears the handle.
    void* handle = reinterpret_cast<void*>(1);
    EXPECT_EQ(fixture.engine().PtpipOpenDevice(
                  0x10001, u"127.0.0.1", fixture.camera().port(), guid, u"abc", &handle),
        kUnknownVersion);
    EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(fixture.engine().PtpipOpenDevice(0x10000, nullptr, 15740, guid, u"abc", &handle),
        kInvalidArgument);
    ASSERT_EQ(fixture.open(&handle), kOk);
    PtpIpOperationRequest request{};
    // 0x2001 is a response code and 0x4001 an event code; neither lies in the operation range, so
    // both are refused.
    request.operationCode = 0x2001;
    EXPECT_EQ(fixture.engine().PtpipSendRequest(handle, &request), kInvalidArgument);
    request.operationCode = 0x4001;
    EXPECT_EQ(fixture.engine().PtpipSendRequest(handle, &request), kInvalidArgument);
    request.operationCode = 0x1001;
    // A PTP operation carries at most five parameters.
    request.parameterCount = 6;
    EXPECT_EQ(fixture.engine().PtpipSendRequest(handle, &request), kInvalidArgument);
    request.parameterCount = 0;
    EXPECT_EQ(fixture.engine().PtpipSendRequest(handle, &request), kOk);
    // The first request is still waiting for its later phases, and a session runs one transaction
    // at a time. The close below is accepted all the same.
    EXPECT_EQ(fixture.engine().PtpipSendRequest(handle, &request), kWrongPhase);
    EXPECT_EQ(fixture.engine().PtpipSendRequest(nullptr, &request), kInvalidArgument);
    EXPECT_EQ(fixture.engine().PtpipCloseDevice(handle), kOk);
    // A closed handle is no session any more.
    EXPECT_EQ(fixture.engine().PtpipSendRequest(handle, &request), kInvalidArgument);
}

TEST(PtpIpSessionTest, HandshakeFailures)
{
    SessionFixture fixture(kPtpIpVersion10);
    void* handle = nullptr;
    fixture.faults().armInitFail();
    EXPECT_EQ(fixture.open(&handle), kWrongPhase);
    EXPECT_EQ(handle, nullptr);
    // The version in the camera's acknowledgement is checked too. 0x10001 gives kInvalidArgument
    // here, but kUnknownVersion when the caller passes it.
    fixture.faults().setAckVersion(0x10001);
    EXPECT_EQ(fixture.open(&handle), kInvalidArgument);
    EXPECT_EQ(handle, nullptr);
    PtpIpGuid guid{};
    // A port nobody listens on: refused at once on loopback, or reported by the connect.
    const std::uint32_t refused
        = fixture.engine().PtpipOpenDevice(kPtpIpVersion10, u"127.0.0.1", 1, guid, u"abc", &handle);
    EXPECT_TRUE(refused == kSocketSetup || refused == kConnectError) << std::hex << refused;
}

TEST(PtpIpSessionTest, TheThirtyThirdSessionFindsNoSlot)
{
    SessionFixture fixture(kPtpIpVersion99D6);
    // The engine holds 32 sessions at once, so these opens use up each slot.
    std::vector<void*> handles(32, nullptr);
    for (void*& handle : handles) {
        ASSERT_EQ(fixture.open(&handle), kOk);
    }
    void* extra = nullptr;
    EXPECT_EQ(fixture.open(&extra), kNoSlotOrMemory);
    EXPECT_EQ(extra, nullptr);
    for (void* handle : handles) {
        EXPECT_EQ(fixture.engine().PtpipCloseDevice(handle), kOk);
    }
    // Shows that closing gives the slots back.
    ASSERT_EQ(fixture.open(&extra), kOk);
    fixture.engine().PtpipCloseDevice(extra);
}

TEST(PtpIpSessionTest, ASixtyCharacterNameIsSentAsThirtyNine)
{
    SessionFixture fixture(kPtpIpVersion10);
    const std::u16string name(60, u'x');
    void* handle = nullptr;
    ASSERT_EQ(fixture.open(&handle, name.c_str()), kOk);
    const std::vector<std::string> in = fixture.journalled("cmd in");
    ASSERT_FALSE(in.empty());
    // Length 0x6C is 108: 8 bytes of length and type, 16 of GUID, 80 for 39 characters and a
    // terminator, and 4 of version. Type 1 is the Init Command Request.
    EXPECT_EQ(in[0].substr(0, 16), "6c00000001000000");
    fixture.engine().PtpipCloseDevice(handle);
}

TEST(PtpIpSessionTest, CancelsOnIdleAndInDataInPerConnection)
{
    SessionFixture fixture(kPtpIpVersion10);
    void* handle = nullptr;
    ASSERT_EQ(fixture.open(&handle), kOk);
    // No transaction is running yet, so this succeeds without sending a packet.
    EXPECT_EQ(fixture.engine().PtpipCancelTransaction(handle, 0xFFFFFFFF), kOk);
    PtpIpOperationResponse response{};
    ASSERT_EQ(fixture.transact(handle, 0x1002, {1}, &response), kOk);
    const std::uint64_t size = startGetObject(fixture, handle, 1);
    ASSERT_EQ(size, 1024u * 1024u);
    // 0xFFFFFFFF means the current transaction; the Cancel packets checked below carry its real
    // id, 1.
    EXPECT_EQ(fixture.engine().PtpipCancelTransaction(handle, 0xFFFFFFFF), kOk);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    std::uint64_t room = size;
    EXPECT_EQ(fixture.engine().PtpipReadData(handle, bytes.data(), &room), kCancelled);
    const std::string cancel = "0c0000000b000000"
                               "01000000";
    // One Cancel goes out on the command connection and one on the event connection. The camera
    // journals them on its own threads, hence the polling count.
    EXPECT_EQ(fixture.journalledCount("cmd in", cancel, 1), 1);
    EXPECT_EQ(fixture.journalledCount("evt in", cancel, 1), 1);
    // The cancel on the idle session sent nothing: those are the only Cancel packets.
    int cancels = 0;
    for (const std::string& hex : fixture.journalled("cmd in")) {
        cancels += hex.rfind("0c0000000b000000", 0) == 0 ? 1 : 0;
    }
    EXPECT_EQ(cancels, 1);
    ASSERT_EQ(fixture.transact(handle, 0x1004, {}, &response), kOk);
    EXPECT_EQ(field(response.responseCode), 0x2001);
    fixture.engine().PtpipCloseDevice(handle);
}

TEST(PtpIpSessionTest, EventsProbesAndEventWaitCancel)
{
    SessionFixture fixture(kPtpIpVersion10);
    void* handle = nullptr;
    ASSERT_EQ(fixture.open(&handle), kOk);
    // The value 1 marks a wait that hasn't returned; it is atomic because the other thread writes
    // it.
    std::atomic<std::uint32_t> result{1};
    PtpIpEventData event{};
    std::thread waiter([&] { result = fixture.engine().PtpipReceiveEvent(handle, &event); });
    // A probe in the middle of the wait is answered and the wait goes on.
    while (fixture.camera().sendProbe() == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The first packet on the event connection is the one that opened it, so the answer to the
    // probe is the second.
    while (fixture.journalled("evt in").size() < 2) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Length 8 and type 14, a Probe Response, which has no payload.
    EXPECT_EQ(fixture.journalled("evt in").back(), "080000000e000000");
    EXPECT_EQ(result.load(), 1u);
    // Four parameters are sent but an event holds three, so the 10 is dropped and parameters[2] is
    // 9.
    fixture.camera().sendEvent(0x4002, {7, 8, 9, 10});
    waiter.join();
    EXPECT_EQ(result.load(), kOk);
    EXPECT_EQ(field(event.eventCode), 0x4002);
    EXPECT_EQ(field(event.parameterCount), 3u);
    EXPECT_EQ(field(event.parameters[2]), 9u);

    result = 1;
    std::thread cancelled([&] { result = fixture.engine().PtpipReceiveEvent(handle, &event); });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // The cancel is repeated until the wait ends, so the test doesn't depend on the thread having
    // entered the call within 100 ms.
    while (result.load() == 1) {
        EXPECT_EQ(fixture.engine().PtpipCancelReceiveEvent(handle), kOk);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    cancelled.join();
    EXPECT_EQ(result.load(), kCancelled);
    fixture.engine().PtpipCloseDevice(handle);
}

TEST(PtpIpSessionTest, AClosedEventLinkEndsTheEventWait)
{
    SessionFixture fixture(kPtpIpVersion99D6);
    void* handle = nullptr;
    ASSERT_EQ(fixture.open(&handle), kOk);
    std::atomic<std::uint32_t> result{1};
    PtpIpEventData event{};
    std::thread waiter([&] { result = fixture.engine().PtpipReceiveEvent(handle, &event); });
    PtpIpOperationResponse response{};
    // The fault hits an operation on the command connection, yet it must also end the wait on the
    // event connection.
    fixture.faults().armOperation({simcam::FaultPlan::Kind::Drop, 0x1004, 0});
    // EXPECT rather than ASSERT, because leaving the test early would destroy a joinable thread
    // and terminate the program.
    EXPECT_NE(fixture.transact(handle, 0x1004, {}, &response), kOk);
    waiter.join();
    EXPECT_TRUE(result == kAborted || result == kNotConnected) << std::hex << result.load();
    EXPECT_EQ(fixture.engine().PtpipCancelReceiveEvent(handle), kNotConnected);
    fixture.engine().PtpipCloseDevice(handle);
}

TEST(PtpIpSessionTest, MalformedResponsesAreDroppedAndAHugeLengthAbortsTheSession)
{
    SessionFixture fixture(kPtpIpVersion10);
    void* handle = nullptr;
    ASSERT_EQ(fixture.open(&handle), kOk);
    PtpIpOperationResponse response{};
    // A malformed response is skipped and the proper one still completes the transaction. The
    // session is closed after each round so that the next OpenSession is accepted.
    for (auto kind : {simcam::FaultPlan::Malformed::Short, simcam::FaultPlan::Malformed::BadType}) {
        fixture.faults().armMalformed(kind);
        ASSERT_EQ(fixture.transact(handle, 0x1002, {1}, &response), kOk);
        EXPECT_EQ(field(response.responseCode), 0x2001);
        ASSERT_EQ(fixture.transact(handle, 0x1003, {}, &response), kOk);
    }
    fixture.faults().armMalformed(simcam::FaultPlan::Malformed::Huge);
    // A packet with an impossible length leaves no way to find where the next one starts, so the
    // session is aborted.
    EXPECT_EQ(fixture.transact(handle, 0x1002, {1}, &response), kAborted);
    fixture.engine().PtpipCloseDevice(handle);
}

TEST(PtpIpSessionTest, AnEmptyWriteSendsOneEmptyPiece)
{
    SessionFixture fixture(kPtpIpVersion10);
    void* handle = nullptr;
    ASSERT_EQ(fixture.open(&handle), kOk);
    PtpIpOperationResponse response{};
    ASSERT_EQ(fixture.transact(handle, 0x1002, {1}, &response), kOk);
    const std::vector<std::uint8_t> info = objectInfoFor(0);
    ASSERT_EQ(fixture.transact(handle, 0x100C, {0x00010001, 0}, &response, nullptr, &info), kOk);
    PtpIpOperationRequest request{};
    request.operationCode = 0x100D;
    // Announces a data-out phase, which the zero-byte write below then enters. The phase is driven
    // by hand because transact skips the write when its data is empty.
    request.dataOutSize = 1;
    ASSERT_EQ(fixture.engine().PtpipSendRequest(handle, &request), kOk);
    std::uint64_t size = 0;
    // Gives the write a valid pointer although no byte is to be sent.
    const std::uint8_t nothing = 0;
    ASSERT_EQ(fixture.engine().PtpipWriteData(handle, &nothing, &size), kOk);
    EXPECT_EQ(size, 0u);
    // A bare header: length 12, type 10, transaction id 2, after OpenSession (0) and
    // SendObjectInfo (1).
    EXPECT_EQ(fixture.journalledCount("cmd in",
                  "0c0000000a000000"
                  "02000000",
                  1),
        1);
    fixture.engine().PtpipCloseDevice(handle);
}

// Cameras that bend the rules: each fails at most its own transaction, never waits a call out,
// and leaves the session ready for the next one.
struct CameraShape {
    const char* name;
    simcam::FaultPlan::OperationFault fault;
    std::uint16_t operation;
    std::vector<std::uint32_t> parameters;
    // What transact should return. The response code and data size below are compared only when
    // this is kOk.
    std::uint32_t result;
    std::uint16_t responseCode;
    // Bytes the caller should receive, which may differ from the object's size: 5000 when the
    // answer comes early, and still 100 when the camera sends more than it announced.
    std::size_t dataIn;
    // The camera answers only a cancel, which comes from another thread meanwhile.
    bool cancelMeanwhile = false;
};

// The fixture's objects: handle 1 of 1 MiB, 2 of 12 MiB, 3 of 100000 bytes, 4 of 100 bytes.
const std::vector<std::uint64_t> kShapeObjects = {1024 * 1024, 12 * 1024 * 1024, 100000, 100};

// Operation codes and object handles must agree with kShapeObjects. The 12 MiB packet is far above
// the 1 MiB limit on the engine's packet size, so it can't be received by assuming that limit for
// incoming data.
const CameraShape kShapes[] = {
    {"OneTwelveMiBDataPacket", {simcam::FaultPlan::Kind::OnePacket, 0x1009, 0}, 0x1009, {2}, kOk,
        0x2001, 12 * 1024 * 1024},
    {"ResponseDuringDataIn", {simcam::FaultPlan::Kind::AnswerMidData, 0x1009, 5000, 0x2002}, 0x1009,
        {3}, kOk, 0x2002, 5000},
    {"DataBeyondTheAnnouncedSize", {simcam::FaultPlan::Kind::Overrun, 0x1009, 900}, 0x1009, {4},
        kOk, 0x2001, 100},
    {"DataForARequestWithoutDataIn", {simcam::FaultPlan::Kind::UnaskedData, 0x1006, 64}, 0x1006, {},
        kOk, 0x2001, 64},
    {"AnEmptyDataOut", {simcam::FaultPlan::Kind::Delay, 0x1016, 0}, 0x1016, {0xD001}, kOk, 0x2005,
        0},
    {"ADoubledResponse", {simcam::FaultPlan::Kind::DoubleResponse, 0x1004, 0}, 0x1004, {}, kOk,
        0x2001, 8},
    {"AResponseThatNeverComes", {simcam::FaultPlan::Kind::NoResponse, 0x1006, 0}, 0x1006, {},
        kCancelled, 0, 0, true},
};

class CameraShapeTest : public testing::TestWithParam<std::uint32_t> { };

TEST_P(CameraShapeTest, OneTransactionFailsAtMostAndTheNextSucceeds)
{
    // The bound is compared after the call has returned; it reports a slow call but doesn't
    // interrupt a stuck one.
    constexpr auto kLongest = std::chrono::seconds(20);
    for (const CameraShape& shape : kShapes) {
        SCOPED_TRACE(shape.name);
        // A new camera and engine for each shape, so that one armed fault can't affect the next
        // shape.
        SessionFixture fixture(GetParam(), kShapeObjects);
        void* handle = nullptr;
        ASSERT_EQ(fixture.open(&handle), kOk);
        PtpIpOperationResponse response{};
        ASSERT_EQ(fixture.transact(handle, 0x1002, {1}, &response), kOk);
        std::vector<std::uint8_t> deviceInfo;
        // Taken before the fault is armed, as the reference for the transaction that follows it.
        ASSERT_EQ(fixture.transact(handle, 0x1001, {}, &response, &deviceInfo), kOk);
        fixture.faults().armOperation(shape.fault);

        std::thread canceller;
        if (shape.cancelMeanwhile) {
            canceller = std::thread([&] {
                // Gives the main thread time to send its request, so that the cancel finds a
                // transaction to end.
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
                fixture.engine().PtpipCancelTransaction(handle, 0xFFFFFFFF);
            });
        }
        // Empty but not null: transact announces zero bytes of data-out and makes no write call.
        const std::vector<std::uint8_t> noData;
        std::vector<std::uint8_t> dataIn;
        response = {};
        const auto started = std::chrono::steady_clock::now();
        const std::uint32_t result = fixture.transact(
            handle, shape.operation, shape.parameters, &response, &dataIn, &noData);
        EXPECT_LT(std::chrono::steady_clock::now() - started, kLongest);
        // Joined before the follow-up transaction, which a late cancel could otherwise hit.
        if (canceller.joinable()) {
            canceller.join();
        }
        EXPECT_EQ(result, shape.result) << std::hex << result;
        if (shape.result == kOk) {
            EXPECT_EQ(field(response.responseCode), shape.responseCode);
            EXPECT_EQ(dataIn.size(), shape.dataIn);
        }

        std::vector<std::uint8_t> again;
        response = {};
        const auto next = std::chrono::steady_clock::now();
        EXPECT_EQ(fixture.transact(handle, 0x1001, {}, &response, &again), kOk);
        EXPECT_LT(std::chrono::steady_clock::now() - next, kLongest);
        EXPECT_EQ(field(response.responseCode), 0x2001);
        // An exact match shows that no bytes or responses left over from the faulty transaction
        // were taken for this one.
        EXPECT_EQ(again, deviceInfo);
        fixture.engine().PtpipCloseDevice(handle);
    }
}

INSTANTIATE_TEST_SUITE_P(Dialects, CameraShapeTest, testing::ValuesIn(kDialects), dialectName);

}  // namespace
