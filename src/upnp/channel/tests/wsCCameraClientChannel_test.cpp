/*
 * Drives a real wsCCameraClientChannel through its mailslot and checks the replies byte by byte. A
 * test writes messages to the channel's slot, the channel calls FakeCamera, and the replies arrive
 * at the slot of a WlTestClient, which reads them in order. A client has to connect first, since
 * the handle from that reply opens its later messages. FakeCamera can fail an operation, hold a
 * read or write, or end a download early. Many tests close with ping, whose reply must be the next
 * message, so a stray message or a camera still locked makes them fail. The last group runs the
 * wl-client program instead.
 */
#include "upnp/channel/wsCCameraClientChannel.h"

#include "upnp/server/tests/WlTestClient.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

namespace {

// Written out as numbers instead of taken from ChannelMessages.h, so a kind changed there makes
// these tests fail rather than follow along.
constexpr std::uint32_t kCompatible = 0x2000010;
constexpr std::uint32_t kCompatibleReply = 0x2000020;
constexpr std::uint32_t kDisconnect = 0x2000030;
constexpr std::uint32_t kPtpCommand = 0x2000040;
constexpr std::uint32_t kPtpReply = 0x2000050;
constexpr std::uint32_t kGetFile = 0x2000060;
constexpr std::uint32_t kGetFileReply = 0x2000070;
constexpr std::uint32_t kGetFileEnd = 0x2000090;
constexpr std::uint32_t kSendStart = 0x20000A0;
constexpr std::uint32_t kSendStartReply = 0x20000B0;
constexpr std::uint32_t kSendTrans = 0x20000C0;
constexpr std::uint32_t kSendTransReply = 0x20000D0;
constexpr std::uint32_t kSendEnd = 0x20000F0;
constexpr std::uint32_t kNotice = 0x2000000;
constexpr std::uint32_t kChangePacketSize = 0x200FF10;
constexpr std::uint32_t kWlDisStrictly = 0x2000100;
constexpr std::uint32_t kWlDisStrictlyReply = 0x2000110;

// A camera behind a PTP control: objects by handle, one transaction at a time, the exclusive
// access as a lock that a test with a short lock time sees held.
class FakeCamera : public upnp::CameraChannelPeer {
public:
    // Fill this before the download is requested: sendRequest takes a copy of the object, and
    // getObjectInfo reports its size from here.
    std::map<std::uint32_t, std::vector<std::uint8_t>> objects;
    // Bytes of the uploads in the order written. It is not cleared between uploads, so a test with
    // several sees them joined.
    std::vector<std::uint8_t> uploaded;
    // The size the last ObjectInfo announced, which can differ from the number of bytes that
    // arrive in uploaded.
    std::uint32_t uploadSize = 0;
    // Counts commands answered with success; session commands 0x1002 and 0x1003 and injected
    // failures are left out.
    int escapes = 0;
    // Not reset after a cancel: from the first one on, writeData returns kResultCancelled, so an
    // upload that should succeed has to come before it.
    int cancels = 0;
    bool holdAfterFirstPiece = false;

    // The operation that fails next with the result: 0x1001 escape, 0x1009 a download's
    // request, 0x100D an upload's request, 0x1015 a read, 0x1016 a write, 0x1017 a response,
    // 0xFF10 the packet size.
    void failNext(std::uint16_t operation, upnp::DetectorResult result)
    {
        // Holds one failure at a time: a second call replaces the first, and the failure stays
        // armed until its operation is reached.
        std::lock_guard<std::mutex> lock(mutex_);
        failing_ = operation;
        failResult_ = result;
    }
    // A camera that answers after this many bytes of a download, with the response code.
    void endDownloadsAfter(std::size_t bytes, std::uint16_t code)
    {
        // The response code stays in force for later transactions too, uploads included; escape is
        // not affected, as it sets its own code.
        std::lock_guard<std::mutex> lock(mutex_);
        endsAfter_ = bytes;
        responseCode_ = code;
    }
    std::vector<upnp::DetectorResult> shutdownResults()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return shutdownResults_;
    }
    // A slow camera: from now on each write waits until the test allows it.
    void gateWrites()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // From here 0 means wait, and each allowWrite adds one permit that one write uses up.
        writesAllowed_ = 0;
    }
    // Needs gateWrites first: from the ungated value -1 one increment gives 0, which would close
    // the gate instead of opening it.
    void allowWrite()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++writesAllowed_;
        freed_.notify_all();
    }
    // Lets a test wait until the channel is really inside writeData before it acts; a count above
    // 0 with the gate closed means a piece has left the queue and is held.
    int writesWaiting()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return writesWaiting_;
    }

    upnp::DetectorResult lockPtpIpAccess(std::uint32_t timeoutMs) override
    {
        // The access is a flag rather than a held mutex, so it belongs to no thread and may be
        // released by another one than took it. The mutex is free during the wait, which lets
        // unlockPtpIpAccess get in.
        std::unique_lock<std::mutex> lock(mutex_);
        if (!freed_.wait_for(
                lock, std::chrono::milliseconds(timeoutMs), [this] { return !held_; })) {
            return upnp::kResultTimeout;
        }
        held_ = true;
        return upnp::kResultOk;
    }
    void unlockPtpIpAccess() override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        held_ = false;
        freed_.notify_all();
    }
    // The results the channel hands over: the instance decides from them whether the camera is
    // lost.
    void shiftState4Shutdown(upnp::DetectorResult result) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        shutdownResults_.push_back(result);
    }
    void notifyShutdown() override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++shutdownNotices_;
        freed_.notify_all();
    }
    // True once the instance was told of a shutdown, within 10 s.
    bool awaitShutdownNotice()
    {
        // Tests a counter rather than waiting for a signal, so a notice given before this call
        // counts as well.
        std::unique_lock<std::mutex> lock(mutex_);
        return freed_.wait_for(
            lock, std::chrono::seconds(10), [this] { return shutdownNotices_ > 0; });
    }
    // EndOfTheInstanceEndsAStrictDisconnectsWait builds its event name from the same two parts,
    // joined by a dash instead of the backslash; change both together.
    std::wstring internalDeviceName() override { return L"{uuid:test}\\00000001"; }
    // Named objects of the camera are the machine's: each test process has its own camera.
    std::uint32_t cameraInsFromMain() override { return static_cast<std::uint32_t>(::getpid()); }

    upnp::DetectorResult escape(EscapeCmd* cmd, EscapeCmdReply* reply) override
    {
        // The PTP structures follow directly behind their headers in the same buffer, so one step
        // past the header reaches them.
        auto* in = reinterpret_cast<PtpInData*>(cmd + 1);
        auto* out = reinterpret_cast<PtpOutData*>(reply + 1);
        out->responseCode = 0x2001;
        reply->dwWLError = 0;
        // The size of a packed PtpOutData, which the channel passes on as the reply's data length.
        reply->actualSize = 30;
        // Session commands leave before takeFailure, so they neither use up an armed failure nor
        // count as an escape.
        if (in->operationCode == 0x1002 || in->operationCode == 0x1003) {
            return upnp::kResultOk;
        }
        if (const upnp::DetectorResult failure = takeFailure(0x1001); failure != upnp::kResultOk) {
            return failure;
        }
        ++escapes;
        // Adds one to the first parameter so that a test can tell this answer from an echo or an
        // empty buffer: 41 comes back as 42.
        out->parameters[0] = in->parameters[0] + 1;
        return upnp::kResultOk;
    }
    upnp::DetectorResult getObjectInfo(
        std::uint32_t handle, void* destination, std::uint64_t size, std::uint64_t* length) override
    {
        const auto found = objects.find(handle);
        if (found == objects.end()) {
            // An unknown handle is reported as PTP response 0x2009, not as an empty object.
            return upnp::ptpResult(0x2009);
        }
        // A 52-byte ObjectInfo, zero but for the size at offset 8; an object of 10000 bytes puts
        // 10000 there.
        std::vector<std::uint8_t> info(52, 0);
        const auto objectSize = static_cast<std::uint32_t>(found->second.size());
        std::memcpy(info.data() + 8, &objectSize, 4);
        // Copies no more than the destination holds, while the length still tells the full 52
        // bytes.
        std::memcpy(destination, info.data(), std::min<std::uint64_t>(size, info.size()));
        *length = info.size();
        return upnp::kResultOk;
    }
    upnp::DetectorResult sendObjectInfo(std::uint32_t, std::uint32_t, const void* info,
        std::uint64_t, std::uint32_t replies[3]) override
    {
        // The size sits at offset 8 of the data set; memcpy reads it without asking for an aligned
        // address.
        std::memcpy(&uploadSize, static_cast<const std::uint8_t*>(info) + 8, 4);
        replies[0] = 0x10001;
        replies[1] = 0;
        // The new object's handle, which tests expect back in the reply to the upload's start.
        replies[2] = 0x55;
        return upnp::kResultOk;
    }
    upnp::DetectorResult sendRequest(PtpInData* in, std::uint32_t) override
    {
        // The failure is looked up by the operation code itself, so 0x1009 fails a download and
        // 0x100D an upload at this same place.
        if (const upnp::DetectorResult failure = takeFailure(in->operationCode);
            failure != upnp::kResultOk) {
            return failure;
        }
        if (in->operationCode == 0x1009) {
            const std::uint32_t object = in->parameters[0];
            // Works on a copy and starts at its first byte, so each download request reads the
            // object from the beginning. A handle not in the map gives an empty object.
            reading_ = objects[object];
            readAt_ = 0;
        }
        return upnp::kResultOk;
    }
    // Tells the rest of the whole object even when endDownloadsAfter will cut it short: after 5000
    // of 10000 bytes it still reports 5000, though the reads give nothing more.
    upnp::DetectorResult isReadData(std::uint64_t* remaining) override
    {
        *remaining = reading_.size() - readAt_;
        return upnp::kResultOk;
    }
    upnp::DetectorResult readData(void* buffer, std::uint64_t size, std::uint64_t* actual) override
    {
        // The first piece passes because readAt_ is still 0; the second read is the one held.
        if (holdAfterFirstPiece && readAt_ > 0) {
            // A slow camera: the next piece comes once the transaction was cancelled, and a
            // cancelled read ends as the library ends it.
            std::unique_lock<std::mutex> lock(mutex_);
            // The 10 s limit keeps a test without a cancel from hanging; the read then goes on as
            // usual.
            freed_.wait_for(lock, std::chrono::seconds(10), [this] { return cancels > 0; });
            if (cancels > 0) {
                *actual = 0;
                return upnp::kResultCancelled;
            }
        }
        if (const upnp::DetectorResult failure = takeFailure(0x1015); failure != upnp::kResultOk) {
            *actual = 0;
            return failure;
        }
        // The read below stops at the smaller of object size and endsAfter. With 10000 bytes, an
        // end after 5000 and pieces of 4096 the reads give 4096, 904 and then 0. Taking the larger
        // of endsAfter and readAt_ keeps the unsigned subtraction from going below zero when the
        // end lies before the read position.
        std::size_t endsAfter = 0;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            endsAfter = endsAfter_;
        }
        *actual = std::min<std::uint64_t>(
            size, std::min(reading_.size(), std::max(endsAfter, readAt_)) - readAt_);
        std::memcpy(buffer, reading_.data() + readAt_, *actual);
        readAt_ += *actual;
        return upnp::kResultOk;
    }
    upnp::DetectorResult writeData(
        const void* data, std::uint64_t size, std::uint64_t* actual) override
    {
        // Checked ahead of the gate, so an armed write failure comes back at once even while
        // writes are held.
        if (const upnp::DetectorResult failure = takeFailure(0x1016); failure != upnp::kResultOk) {
            *actual = 0;
            return failure;
        }
        {
            std::unique_lock<std::mutex> lock(mutex_);
            // Raised before the wait and lowered after it, both under the lock, so writesWaiting
            // sees the writes that are held right now.
            ++writesWaiting_;
            // A cancelled transaction ends the write as the library ends it.
            freed_.wait_for(lock, std::chrono::seconds(10),
                [this] { return writesAllowed_ != 0 || cancels > 0; });
            --writesWaiting_;
            // A cancel wins over a permit: the piece is not stored and the permit is left unused.
            if (cancels > 0) {
                *actual = 0;
                return upnp::kResultCancelled;
            }
            // Takes one permit; the ungated -1 stays as it is. After a wait that ran out the value
            // is 0, and the write goes through without a permit.
            if (writesAllowed_ > 0) {
                --writesAllowed_;
            }
        }
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        uploaded.insert(uploaded.end(), bytes, bytes + size);
        *actual = size;
        return upnp::kResultOk;
    }
    upnp::DetectorResult receiveResponse(PtpOutData* out) override
    {
        if (const upnp::DetectorResult failure = takeFailure(0x1017); failure != upnp::kResultOk) {
            return failure;
        }
        std::lock_guard<std::mutex> lock(mutex_);
        // Sets the response code alone; the other fields of the answer stay as the caller left
        // them.
        out->responseCode = responseCode_;
        return upnp::kResultOk;
    }
    void cancelTransaction() override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++cancels;
        // Wakes both a held read and a gated write, since their wait conditions look at cancels.
        freed_.notify_all();
    }
    upnp::DetectorResult changePacketSize(std::uint32_t size, std::uint32_t* actual) override
    {
        // On failure the actual size is left unwritten, while FailureTest expects a 0 in the
        // reply, so that 0 has to come from the channel.
        if (const upnp::DetectorResult failure = takeFailure(0xFF10); failure != upnp::kResultOk) {
            return failure;
        }
        *actual = size;
        return upnp::kResultOk;
    }

private:
    // Gives an armed failure once and disarms it, so the ping after a failure meets a working
    // camera. Asking for another operation leaves it armed.
    upnp::DetectorResult takeFailure(std::uint16_t operation)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (failing_ != operation) {
            return upnp::kResultOk;
        }
        failing_ = 0;
        return failResult_;
    }

    std::mutex mutex_;
    // Shared by waits for the access, for a shutdown notice, for a write permit and for a cancel.
    // That is why its signals use notify_all: waking a single waiter could pick one whose
    // condition is still false.
    std::condition_variable freed_;
    bool held_ = false;
    std::vector<upnp::DetectorResult> shutdownResults_;
    int shutdownNotices_ = 0;
    std::uint16_t failing_ = 0;
    upnp::DetectorResult failResult_ = upnp::kResultOk;
    // The largest value means no early end, as the object's own size is then the smaller bound.
    std::size_t endsAfter_ = SIZE_MAX;
    std::uint16_t responseCode_ = 0x2001;
    std::vector<std::uint8_t> reading_;
    std::size_t readAt_ = 0;
    // Writes the camera takes before it waits again; -1 takes them all.
    int writesAllowed_ = -1;
    int writesWaiting_ = 0;
};

// Builds a command whose announced sizes can be wrong: inSize and outSize go into the header as
// given, while the PtpInData behind it keeps its 38 bytes. The first parameter is 41, the other
// four are zero.
std::vector<std::uint8_t> ptpCommand(
    std::uint32_t client, std::uint16_t code, std::uint32_t inSize, std::uint32_t outSize)
{
    // EscapeCmd, then a PtpInData of 38 bytes: code, session, transaction, 5 parameters, count,
    // next phase.
    return Bytes()
        .u32(client)
        .u32(0x100)
        .u32(inSize)
        .u32(outSize)
        .u16(code)
        .u32(0)
        .u32(1)
        .u32(41)
        .fill(16)
        .u32(1)
        .u32(5)
        .message(kPtpCommand);
}

// Gives each test a started channel over a fresh FakeCamera, and a client that is not yet
// connected. The helpers check the reply's common fields on the way, so a test can look at what is
// special to it.
class ChannelTest : public ::testing::Test {
protected:
    ChannelTest()
    {
        // The last of the times limits how long a strict disconnect waits for the shutdown, here
        // 100 ms; the test that ends the instance during that wait builds its own channel with
        // 60000.
        channel = std::make_unique<upnp::wsCCameraClientChannel>(
            camera, Utf8ToWide(slot), upnp::wsCCameraClientChannel::Timing{300, 5000, 300, 100});
        EXPECT_EQ(channel->start(), upnp::kResultOk);
    }

    // Registers the client's slot name and returns the handle from offset 16 of the reply. The
    // reply carries the channel's own version at offset 12 whatever version was sent, and the
    // handle is returned for refused or mismatched connects too.
    std::uint32_t connect(
        WlTestClient& client, std::uint32_t version = 0x00010001, std::uint32_t expected = 0)
    {
        send(Bytes().u32(version).text(client.name(), 260).message(kCompatible));
        const auto reply = client.next();
        EXPECT_EQ(reply.size(), 20u);
        EXPECT_EQ(fieldAt(reply, 4), kCompatibleReply);
        EXPECT_EQ(fieldAt(reply, 8), expected);
        EXPECT_EQ(fieldAt(reply, 12), 0x00010001u);
        return fieldAt(reply, 16);
    }
    void send(const std::vector<std::uint8_t>& message)
    {
        // A fatal failure leaves this helper alone; the calling test runs on and fails again at
        // the reply it then misses.
        ASSERT_TRUE(WlTestClient::write(slot, message));
    }
    // A command the camera answers: the reply's result.
    std::uint32_t ping(WlTestClient& client, std::uint32_t handle)
    {
        // Uses sizes the channel accepts, 38 bytes in and room for 1024 out, so a result other
        // than 0 points to the camera or the handle.
        send(ptpCommand(handle, 0x1001, 38, 1024));
        const auto reply = client.next();
        EXPECT_EQ(fieldAt(reply, 4), kPtpReply);
        return fieldAt(reply, 8);
    }

    std::string slot = testSlotName("camera-WLS");
    // Declared before channel and so destroyed after it: the channel refers to this object and may
    // still call it while it shuts down.
    FakeCamera camera;
    std::unique_ptr<upnp::wsCCameraClientChannel> channel;
    WlTestClient client{testSlotName("sdk")};
};

TEST_F(ChannelTest, OtherVersionIsReportedAndStillServed)
{
    const std::uint32_t handle = connect(client, 0x00010002, 0x200006);
    EXPECT_EQ(ping(client, handle), 0u);
}

TEST_F(ChannelTest, SameNameTwiceIsRefusedToTheRegisteredClient)
{
    const std::uint32_t handle = connect(client);
    // The second connect gets an error together with the handle from the first one, and the client
    // count stays at 1.
    EXPECT_EQ(connect(client, 0x00010001, 0x200021), handle);
    EXPECT_EQ(channel->clientCount(), 1u);
}

TEST_F(ChannelTest, BadSizesOfATransactionAreRefusedWithoutCameraTraffic)
{
    const std::uint32_t handle = connect(client);
    // The input size must be exactly 38, so 37, 39 and 0 fail. The output size must lie between 30
    // and 16777200: 29 and 0 fall below it, and (16 << 20) - 15 is one byte above.
    const struct {
        std::uint32_t inSize;
        std::uint32_t outSize;
    } cases[] = {{37, 1024}, {39, 1024}, {38, 29}, {38, 0}, {38, (16u << 20) - 15}, {0, 1024}};
    for (const auto& c : cases) {
        send(ptpCommand(handle, 0x1001, c.inSize, c.outSize));
        const auto reply = client.next();
        // A refused command is answered with the 16 leading bytes alone: message size, kind,
        // result and a data length.
        EXPECT_EQ(reply.size(), 16u) << c.inSize << "/" << c.outSize;
        EXPECT_EQ(fieldAt(reply, 8), 0x200021u) << c.inSize << "/" << c.outSize;
    }
    EXPECT_EQ(camera.escapes, 0);
    EXPECT_EQ(ping(client, handle), 0u);
}

TEST_F(ChannelTest, OpenSessionIsAnsweredWithoutTheCamera)
{
    const std::uint32_t handle = connect(client);
    send(ptpCommand(handle, 0x1002, 38, 1024));
    const auto reply = client.next();
    // The size tells who answered: with a response from the camera the reply would have 46 bytes,
    // as in TransactionReplyCarriesTheResponse.
    ASSERT_EQ(reply.size(), 16u);
    EXPECT_EQ(fieldAt(reply, 8), 0u);
    EXPECT_EQ(fieldAt(reply, 12), 0u);
    EXPECT_EQ(camera.escapes, 0);
}

TEST_F(ChannelTest, TransactionReplyCarriesTheResponse)
{
    const std::uint32_t handle = connect(client);
    send(ptpCommand(handle, 0x1001, 38, 1024));
    const auto reply = client.next();
    ASSERT_EQ(reply.size(), 16u + 30u);
    EXPECT_EQ(fieldAt(reply, 12), 30u);
    // The response code is put together from its two bytes, low byte first.
    EXPECT_EQ(reply[16] | reply[17] << 8, 0x2001);
    // The first parameter lies 10 bytes into the response, behind code, session and transaction,
    // so at 16 + 10. It is the 41 sent plus the one the fake adds.
    EXPECT_EQ(fieldAt(reply, 26), 42u);
}

TEST_F(ChannelTest, EmptyObjectIsRefused)
{
    const std::uint32_t handle = connect(client);
    camera.objects[9] = {};
    send(Bytes().u32(handle).u32(9).u32(4096).message(kGetFile));
    const auto reply = client.next();
    // This single reply ends the request: the ping below would fail on its kind check if an END
    // followed.
    ASSERT_EQ(reply.size(), 24u);
    EXPECT_EQ(fieldAt(reply, 4), kGetFileReply);
    EXPECT_EQ(fieldAt(reply, 8), 0x200008u);
    EXPECT_EQ(ping(client, handle), 0u);
}

TEST_F(ChannelTest, DownloadComesInPiecesOfTransSize)
{
    const std::uint32_t handle = connect(client);
    std::vector<std::uint8_t> object(10000);
    for (std::size_t i = 0; i < object.size(); ++i) {
        object[i] = static_cast<std::uint8_t>(i * 7);
    }
    camera.objects[9] = object;
    send(Bytes().u32(handle).u32(9).u32(4096).message(kGetFile));
    // The first reply announces the transfer and carries no data; the pieces follow with their own
    // replies.
    const auto first = client.next();
    ASSERT_EQ(first.size(), 24u);
    EXPECT_EQ(fieldAt(first, 8), 0u);
    EXPECT_EQ(fieldAt(first, 20), 0u);
    const std::uint32_t offsets[3] = {0, 4096, 8192};
    // 10000 bytes leave 10000 - 8192 = 1808 for the last piece.
    const std::uint32_t lengths[3] = {4096, 4096, 1808};
    // Percent done after the piece, rounded down: 4096 of 10000 is 40.96 and gives 40, 8192 gives
    // 81.
    const std::uint32_t percents[3] = {40, 81, 100};
    std::vector<std::uint8_t> received;
    for (int i = 0; i < 3; ++i) {
        const auto piece = client.next();
        ASSERT_EQ(piece.size(), 24u + lengths[i]);
        EXPECT_EQ(fieldAt(piece, 4), kGetFileReply);
        EXPECT_EQ(fieldAt(piece, 12), percents[i]);
        EXPECT_EQ(fieldAt(piece, 16), offsets[i]);
        EXPECT_EQ(fieldAt(piece, 20), lengths[i]);
        received.insert(received.end(), piece.begin() + 24, piece.end());
    }
    EXPECT_EQ(received, object);
    const auto end = client.next();
    // An END consists of size, kind and result and nothing more.
    ASSERT_EQ(end.size(), 12u);
    EXPECT_EQ(fieldAt(end, 4), kGetFileEnd);
    EXPECT_EQ(fieldAt(end, 8), 0u);
    EXPECT_EQ(ping(client, handle), 0u);
}

TEST_F(ChannelTest, ADownloadTheCameraEndsEarlyEndsWithItsResponse)
{
    const std::uint32_t handle = connect(client);
    camera.objects[9] = std::vector<std::uint8_t>(10000, 3);
    camera.endDownloadsAfter(5000, 0x2002);
    send(Bytes().u32(handle).u32(9).u32(4096).message(kGetFile));
    EXPECT_EQ(fieldAt(client.next(), 20), 0u);
    // 4096 + 904 are the 5000 bytes the camera gives before it answers.
    const std::uint32_t lengths[2] = {4096, 904};
    for (const std::uint32_t length : lengths) {
        EXPECT_EQ(fieldAt(client.next(), 20), length);
    }
    const auto end = client.next();
    EXPECT_EQ(fieldAt(end, 4), kGetFileEnd);
    // The camera's response code 0x2002 arrives with 0x100000 added, which marks it as a PTP
    // response.
    EXPECT_EQ(fieldAt(end, 8), 0x102002u);
    // The camera closed the transaction itself by answering, so there is nothing to cancel.
    EXPECT_EQ(camera.cancels, 0);
    EXPECT_EQ(ping(client, handle), 0u);
}

// SEND_FILE_DATA_START with an ObjectInfo whose ObjectCompressedSize is size.
std::vector<std::uint8_t> sendStart(std::uint32_t client, std::uint32_t size, std::uint32_t piece)
{
    // With the 8 bytes of size and kind in front, the ObjectInfo length lands at offset 28 and the
    // data set at 32. The data set is 4 + 2 + 2 + 4 + 40 = 52 bytes with the size at its offset 8,
    // and the whole message has 84.
    return Bytes()
        .u32(client)
        .u32(0x10001)
        .u32(0)
        .u32(piece)
        .u32(size)
        .u32(52)
        .u32(0x10001)
        .u16(0x3801)
        .u16(0)
        .u32(size)
        .fill(40)
        .message(kSendStart);
}

// A one-byte object moved in pieces of each size: 0 asks for no transfer and gets no reply, a
// piece above the cap is refused as a buffer that cannot be had (a download with its END too),
// and the camera serves the next command either way.
TEST_F(ChannelTest, PieceSizesOfATransfer)
{
    constexpr std::uint32_t kCap = 4u << 20;
    const struct {
        std::uint32_t transSize;
        // The result of the transfer's first reply; none when no reply comes.
        std::optional<std::uint32_t> result;
    } cases[] = {{0, std::nullopt}, {1, 0}, {kCap, 0}, {kCap + 1, 0x200003}};
    const std::uint32_t handle = connect(client);
    camera.objects[9] = {7};
    for (const bool upload : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(upload ? "upload" : "download") + " of pieces of "
                + std::to_string(c.transSize));
            send(upload ? sendStart(handle, 1, c.transSize)
                        : Bytes().u32(handle).u32(9).u32(c.transSize).message(kGetFile));
            if (c.result) {
                const auto reply = client.next();
                ASSERT_EQ(fieldAt(reply, 4), upload ? kSendStartReply : kGetFileReply);
                EXPECT_EQ(fieldAt(reply, 8), *c.result);
                if (*c.result == 0) {
                    if (upload) {
                        send(Bytes().u32(handle).fill(1, 7).message(kSendTrans));
                    }
                    const auto piece = client.next();
                    EXPECT_EQ(fieldAt(piece, 4), upload ? kSendTransReply : kGetFileReply);
                    EXPECT_EQ(fieldAt(piece, 20), 1u);
                }
                // A refused download still gets its END, while an upload refused at its start ends
                // with the start reply.
                if (!upload || *c.result == 0) {
                    const auto end = client.next();
                    EXPECT_EQ(fieldAt(end, 4), upload ? kSendEnd : kGetFileEnd);
                    EXPECT_EQ(fieldAt(end, 8), *c.result);
                }
            }
            // The next message is the command's reply, and the camera was free for it.
            EXPECT_EQ(ping(client, handle), 0u);
        }
    }
    // Two of the four upload cases move data, those with pieces of 1 byte and of 4 MiB, and each
    // adds one 7.
    EXPECT_EQ(camera.uploaded, (std::vector<std::uint8_t>{7, 7}));
}

TEST_F(ChannelTest, UploadIsAcknowledgedPerPiece)
{
    const std::uint32_t handle = connect(client);
    send(sendStart(handle, 6000, 4096));
    const auto started = client.next();
    ASSERT_EQ(started.size(), 16u);
    EXPECT_EQ(fieldAt(started, 4), kSendStartReply);
    EXPECT_EQ(fieldAt(started, 8), 0u);
    EXPECT_EQ(fieldAt(started, 12), 0x55u);
    // Both pieces are sent before an acknowledgement is read, so the channel has to keep the
    // second while it handles the first.
    send(Bytes().u32(handle).fill(4096, 1).message(kSendTrans));
    send(Bytes().u32(handle).fill(1904, 2).message(kSendTrans));
    const std::uint32_t offsets[2] = {0, 4096};
    const std::uint32_t lengths[2] = {4096, 1904};
    // 4096 of 6000 bytes is 68.27 percent, rounded down to 68.
    const std::uint32_t percents[2] = {68, 100};
    for (int i = 0; i < 2; ++i) {
        const auto ack = client.next();
        ASSERT_EQ(ack.size(), 24u);
        EXPECT_EQ(fieldAt(ack, 4), kSendTransReply);
        EXPECT_EQ(fieldAt(ack, 12), percents[i]);
        EXPECT_EQ(fieldAt(ack, 16), offsets[i]);
        EXPECT_EQ(fieldAt(ack, 20), lengths[i]);
    }
    const auto end = client.next();
    EXPECT_EQ(fieldAt(end, 4), kSendEnd);
    EXPECT_EQ(fieldAt(end, 8), 0u);
    EXPECT_EQ(camera.uploaded.size(), 6000u);
    EXPECT_EQ(ping(client, handle), 0u);
}

// A client that announces 4 GiB and sends faster than the camera takes its pieces.
class FastUploadTest : public ChannelTest {
protected:
    // The bound in bytes: kQueuedPieces full pieces of the 4096 bytes used here, not counting the
    // one being written.
    static constexpr std::size_t kMost = upnp::wsCCameraClientChannel::kQueuedPieces * 4096;

    // Starts the upload on a camera that writes only when let, sends the pieces and waits until
    // the camera writes the first of them and those behind it fill the bound: the bytes sent.
    std::vector<std::uint8_t> sendFasterThanTheCamera(std::uint32_t handle, int pieces)
    {
        // Closed before the upload starts, so no piece can slip through before the test watches.
        camera.gateWrites();
        // Announces 4294967295 bytes, far more than the test sends, so the upload cannot finish by
        // reaching its size.
        send(sendStart(handle, 0xFFFFFFFF, 4096));
        EXPECT_EQ(fieldAt(client.next(), 8), 0u);
        std::vector<std::uint8_t> sent;
        for (int i = 0; i < pieces; ++i) {
            // Each piece gets its own fill value, which makes a lost, doubled or swapped piece
            // visible in the uploaded bytes.
            const auto fill = static_cast<std::uint8_t>(i + 1);
            send(Bytes().u32(handle).fill(4096, fill).message(kSendTrans));
            sent.insert(sent.end(), 4096, fill);
        }
        // Polls for up to 10 s, 1000 rounds of 10 ms. On running out it simply returns, and the
        // caller's own checks show what is missing.
        for (int i = 0;
             i < 1000 && (camera.writesWaiting() == 0 || channel->uploadQueued() < kMost); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return sent;
    }
};

TEST_F(FastUploadTest, TheClientsNextPieceWaitsForRoom)
{
    const std::uint32_t handle = connect(client);
    // For the last piece to get in, one of the 11 before it may be in the write and kQueuedPieces
    // - 1 in the queue, so 12 - kQueuedPieces - 1 have been written by then. The lower limit on
    // acksBeforeTheReply below is this number.
    constexpr int kPieces = 12;
    const std::vector<std::uint8_t> sent = sendFasterThanTheCamera(handle, kPieces);
    // The client's name once more: its reply shows when the channel has read past the pieces.
    send(Bytes().u32(0x00010001).text(client.name(), 260).message(kCompatible));
    std::size_t mostQueued = 0;
    int acks = 0;
    // -1 stands for a reply not seen yet; 0 would be a valid count.
    int acksBeforeTheReply = -1;
    while (acks < kPieces || acksBeforeTheReply < 0) {
        mostQueued = std::max(mostQueued, channel->uploadQueued());
        if (acks < kPieces) {
            // One permit per round, and the round then waits for that piece's acknowledgement, so
            // the queue is looked at between single writes.
            camera.allowWrite();
        }
        // The acknowledgement of the piece let through, and the reply when it comes first.
        for (bool acked = acks == kPieces; !acked;) {
            const auto message = client.next();
            ASSERT_FALSE(message.empty());
            if (fieldAt(message, 4) == kCompatibleReply) {
                acksBeforeTheReply = acks;
                continue;
            }
            ASSERT_EQ(fieldAt(message, 4), kSendTransReply);
            EXPECT_EQ(fieldAt(message, 16), static_cast<std::uint32_t>(acks) * 4096);
            ++acks;
            acked = true;
        }
        // With the last piece acknowledged the inner loop no longer reads, so a reply still
        // outstanding is fetched here; otherwise the outer loop would not end.
        if (acks == kPieces && acksBeforeTheReply < 0) {
            const auto reply = client.next();
            ASSERT_EQ(fieldAt(reply, 4), kCompatibleReply);
            acksBeforeTheReply = acks;
        }
    }
    // Equality checks both sides: the queue did fill up to the bound, and no sample taken between
    // writes was above it.
    EXPECT_EQ(mostQueued, kMost);
    // The last piece came in once the camera had taken all but the bound behind it.
    EXPECT_GE(acksBeforeTheReply,
        kPieces - static_cast<int>(upnp::wsCCameraClientChannel::kQueuedPieces) - 1);
    EXPECT_EQ(camera.uploaded, sent);
    // No more data comes: the upload ends after its wait.
    const auto end = client.next();
    EXPECT_EQ(fieldAt(end, 4), kSendEnd);
    EXPECT_EQ(fieldAt(end, 8), 0x200002u);
    EXPECT_EQ(ping(client, handle), 0u);
}

TEST_F(FastUploadTest, TheInstanceEndsWhileAPieceWaitsForRoom)
{
    const std::uint32_t handle = connect(client);
    sendFasterThanTheCamera(handle, 8);
    // Ends the channel while one write is held in the camera and the pieces behind it fill the
    // queue. No permit is given, so a cancel has to free the write.
    channel.reset();
    // The notice is the first message after the start reply: no piece was written, so no
    // acknowledgement comes before it.
    const auto notice = client.next();
    EXPECT_EQ(fieldAt(notice, 4), kNotice);
    EXPECT_GE(camera.cancels, 1);
}

TEST_F(ChannelTest, ObjectInfoPastTheMessageIsRefused)
{
    const std::uint32_t handle = connect(client);
    auto start = sendStart(handle, 6000, 4096);
    // Offset 28 is the low byte of the ObjectInfo length. Raising it from 52 to 53 claims one byte
    // more than the message has.
    start[28] = 53;
    send(start);
    const auto reply = client.next();
    EXPECT_EQ(fieldAt(reply, 4), kSendStartReply);
    EXPECT_EQ(fieldAt(reply, 8), 0x200021u);
    EXPECT_EQ(ping(client, handle), 0u);
}

TEST_F(ChannelTest, ForeignPieceEndsTheUploadAtItsNextPiece)
{
    WlTestClient other(testSlotName("other"));
    const std::uint32_t handle = connect(client);
    const std::uint32_t foreign = connect(other);
    send(sendStart(handle, 8192, 4096));
    EXPECT_EQ(fieldAt(client.next(), 8), 0u);
    // A piece with another client's handle sent during this upload. It gets no answer here; the
    // upload's END comes when the rightful client sends its own piece.
    send(Bytes().u32(foreign).fill(4096, 1).message(kSendTrans));
    send(Bytes().u32(handle).fill(4096, 1).message(kSendTrans));
    const auto end = client.next();
    EXPECT_EQ(fieldAt(end, 4), kSendEnd);
    EXPECT_EQ(fieldAt(end, 8), 0x200005u);
    // Neither the foreign piece nor the rightful one behind it reached the camera.
    EXPECT_TRUE(camera.uploaded.empty());
    EXPECT_EQ(ping(client, handle), 0u);
}

TEST_F(ChannelTest, UploadWithoutDataEndsAfterTheWait)
{
    const std::uint32_t handle = connect(client);
    send(sendStart(handle, 8192, 4096));
    EXPECT_EQ(fieldAt(client.next(), 8), 0u);
    const auto end = client.next();
    EXPECT_EQ(fieldAt(end, 4), kSendEnd);
    EXPECT_EQ(fieldAt(end, 8), 0x200002u);
    // The camera had already accepted the upload's request, so the open transaction has to be
    // cancelled before the next command can run.
    EXPECT_GE(camera.cancels, 1);
    EXPECT_EQ(ping(client, handle), 0u);
}

// A camera failure in each operation of the channel: the channel hands the failure itself to
// the instance, which gives the camera up for a lost connection only, and the camera serves the
// next command.
struct FailedOperation {
    // Becomes part of the test's name, where GoogleTest accepts letters, digits and underscores.
    const char* name;
    std::uint16_t operation;
};

class FailureTest : public ChannelTest,
                    public testing::WithParamInterface<std::tuple<FailedOperation, std::uint32_t>> {
protected:
    // Runs the operation; the result its reply or END carries.
    std::uint32_t run(std::uint32_t handle, std::uint16_t operation)
    {
        // Picks the message that makes the channel reach the failing operation, and the place its
        // result shows up: the direct reply for a command, an upload's request or the packet size,
        // the END once a transfer is under way.
        switch (operation) {
        case 0x1001: {
            send(ptpCommand(handle, 0x1001, 38, 1024));
            return fieldAt(client.next(), 8);
        }
        case 0x100D:
            send(sendStart(handle, 100, 4096));
            return fieldAt(client.next(), 8);
        case 0x1016:
            send(sendStart(handle, 100, 4096));
            // The start succeeds, because the failure waits for the write that the piece below
            // brings about.
            EXPECT_EQ(fieldAt(client.next(), 8), 0u);
            send(Bytes().u32(handle).fill(100, 1).message(kSendTrans));
            return endOf(kSendEnd);
        case 0xFF10: {
            send(Bytes().u32(handle).u32(5).message(kChangePacketSize));
            const auto reply = client.next();
            EXPECT_EQ(fieldAt(reply, 12), 0u) << "actual size";
            return fieldAt(reply, 8);
        }
        // Covers 0x1009, 0x1015 and 0x1017, which fail at different steps of the same download.
        // 5000 bytes make two pieces, so the response is reached after 4096 + 904.
        default:
            camera.objects[9] = std::vector<std::uint8_t>(5000, 1);
            send(Bytes().u32(handle).u32(9).u32(4096).message(kGetFile));
            return endOf(kGetFileEnd);
        }
    }
    // Skips start replies, pieces and acknowledgements on the way to the END. A full download here
    // has four messages, so eight tries are enough; the size check keeps a shorter message from
    // being read at offset 8.
    std::uint32_t endOf(std::uint32_t kind)
    {
        for (int i = 0; i < 8; ++i) {
            const auto message = client.next();
            if (message.size() >= 12 && fieldAt(message, 4) == kind) {
                return fieldAt(message, 8);
            }
        }
        ADD_FAILURE() << "no END";
        return 0;
    }
};

TEST_P(FailureTest, TheFailureItselfDecidesAndTheCameraServesOn)
{
    const auto& [failed, failure] = GetParam();
    const std::uint32_t handle = connect(client);
    // Armed after connect and used up by run, so the ping at the end finds the camera working
    // again.
    camera.failNext(failed.operation, failure);
    const std::uint32_t replied = run(handle, failed.operation);
    // For the packet size the reply's result is left unchecked, and the hand-over to the instance
    // below is what counts.
    if (failed.operation != 0xFF10) {
        EXPECT_EQ(replied, failure);
    }
    // Compares the whole list: the failure is handed over once, unchanged, and with no second
    // result such as one from the clean-up.
    EXPECT_EQ(camera.shutdownResults(), std::vector<upnp::DetectorResult>{failure});
    EXPECT_EQ(ping(client, handle), 0u);
}

const FailedOperation kFailedOperations[] = {
    {"Command", 0x1001},
    {"DownloadRequest", 0x1009},
    {"DownloadRead", 0x1015},
    {"DownloadResponse", 0x1017},
    {"UploadRequest", 0x100D},
    {"UploadWrite", 0x1016},
    {"PacketSize", 0xFF10},
};

// Seven operations with four results each give 28 tests, named like Command_400037.
INSTANTIATE_TEST_SUITE_P(Operations, FailureTest,
    testing::Combine(testing::ValuesIn(kFailedOperations),
        testing::Values(0x400037u, 0x400005u, 0x200063u, 0x200002u)),
    [](const testing::TestParamInfo<std::tuple<FailedOperation, std::uint32_t>>& info) {
        char name[64];
        std::snprintf(
            name, sizeof name, "%s_%X", std::get<0>(info.param).name, std::get<1>(info.param));
        return std::string(name);
    });

TEST_F(ChannelTest, DisconnectSendsTheNotice)
{
    const std::uint32_t handle = connect(client);
    send(Bytes().u32(handle).message(kDisconnect));
    const auto notice = client.next();
    // Little-endian: size 12, kind 0x02000000, result 0x400037.
    const std::vector<std::uint8_t> expected = {0x0c, 0, 0, 0, 0, 0, 0, 2, 0x37, 0, 0x40, 0};
    EXPECT_EQ(notice, expected);
    // Uses the handle after its disconnect. The probe's connect and ping come behind it in the
    // same slot, so their replies show that the channel got past it.
    send(ptpCommand(handle, 0x1001, 38, 1024));
    WlTestClient probe(testSlotName("probe"));
    const std::uint32_t second = connect(probe);
    EXPECT_EQ(ping(probe, second), 0u);
    EXPECT_EQ(channel->clientCount(), 1u);
}

TEST_F(ChannelTest, EndOfTheInstanceSendsTheNotice)
{
    connect(client);
    channel.reset();
    const auto notice = client.next();
    EXPECT_EQ(fieldAt(notice, 4), kNotice);
    EXPECT_EQ(fieldAt(notice, 8), 0x400037u);
}

// A strict disconnect whose camera never completes its shutdown: the end of the instance ends
// the wait, long before the minute it may last, and the client still hears its reply.
TEST_F(ChannelTest, EndOfTheInstanceEndsAStrictDisconnectsWait)
{
    // The old channel must go first: make_unique builds the new one before the assignment releases
    // the old, and both use the same slot name.
    channel.reset();
    channel = std::make_unique<upnp::wsCCameraClientChannel>(
        camera, Utf8ToWide(slot), upnp::wsCCameraClientChannel::Timing{300, 5000, 300, 60000});
    ASSERT_EQ(channel->start(), upnp::kResultOk);
    const std::uint32_t handle = connect(client);
    char event[64];
    std::snprintf(event, sizeof event, "Global\\NORVA-OXALIB-{uuid:test}-00000001-%.8x",
        camera.cameraInsFromMain());
    // Created by the test and not signalled, so the strict disconnect has no finished shutdown to
    // see and stays in its wait.
    const Sync::SyncHandle shutdownDone
        = Sync::CreateEvent(true, false, ObjectName(Utf8ToWide(event)));
    ASSERT_TRUE(shutdownDone);
    send(Bytes().u32(handle).u32(1).message(kWlDisStrictly));
    // Makes sure the channel has begun the shutdown, so that the reset below meets a disconnect
    // under way and not an unread message.
    ASSERT_TRUE(camera.awaitShutdownNotice());
    const auto ending = std::chrono::steady_clock::now();
    channel.reset();
    // 20 s leave room for a slow machine and are still far below the 60 s the wait could last.
    EXPECT_LT(std::chrono::steady_clock::now() - ending, std::chrono::seconds(20));
    // The order matters: first the reply to the strict disconnect, then the notice that the
    // instance has ended.
    const auto reply = client.next();
    EXPECT_EQ(fieldAt(reply, 4), kWlDisStrictlyReply);
    EXPECT_EQ(fieldAt(reply, 8), 0u);
    EXPECT_EQ(fieldAt(client.next(), 4), kNotice);
}

TEST_F(ChannelTest, VanishedClientIsRemovedAfterItsNextFailedReply)
{
    auto gone = std::make_unique<WlTestClient>(testSlotName("gone"));
    const std::uint32_t handle = connect(*gone);
    // Takes the client's slot away without a disconnect message, so the channel learns of it when
    // its reply to the command fails.
    gone.reset();
    send(ptpCommand(handle, 0x1001, 38, 1024));
    const std::uint32_t second = connect(client);
    EXPECT_EQ(ping(client, second), 0u);
    EXPECT_EQ(channel->clientCount(), 1u);
}

TEST_F(ChannelTest, MessagesWhoseSizeLiesAreDropped)
{
    const std::uint32_t handle = connect(client);
    auto command = ptpCommand(handle, 0x1001, 38, 1024);
    // The first byte is the low byte of the message's size, which now claims one byte more than
    // was sent.
    command[0] += 1;
    send(command);
    // Here the size is right but the content is not: a handle alone, without the rest of the
    // command's header and its PtpInData.
    send(Bytes().u32(handle).message(kPtpCommand));
    EXPECT_EQ(ping(client, handle), 0u);
    // The one escape is the ping's, so neither of the two bad messages reached the camera.
    EXPECT_EQ(camera.escapes, 1);
}

// wl-client on the channel, as the camera-control SDK uses it: its printed replies.
class WlClientOnChannelTest : public ChannelTest {
protected:
    // Runs the program through the shell and returns its standard output; exitCode is set on each
    // call, so read it before the next run.
    std::string run(const std::string& arguments)
    {
        const std::string command = std::string(WL_CLIENT) + " --timeout 3000 " + arguments;
        std::FILE* pipe = ::popen(command.c_str(), "r");
        std::string output;
        char buffer[512];
        // A line longer than the buffer comes in several parts, which the appending joins again.
        while (pipe != nullptr && std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
            output += buffer;
        }
        // pclose returns the wait status, not the bare exit code; it is 0 when the program ended
        // normally with 0, and -1 stands for a program that could not be started.
        exitCode = pipe == nullptr ? -1 : ::pclose(pipe);
        return output;
    }
    // The quotes keep the shell from changing characters of the slot name.
    std::string cameraSlot() const { return "'" + slot + "'"; }
    // The process id keeps test processes that run side by side from using the same file.
    std::string file(const char* what) const
    {
        return ::testing::TempDir() + "wl-client-" + what + "-" + std::to_string(::getpid());
    }

    int exitCode = -1;
};

TEST_F(WlClientOnChannelTest, ConnectWithAnotherVersionIsReportedThenDisconnects)
{
    const std::string output = run("connect " + cameraSlot() + " 0x00010002");
    EXPECT_EQ(exitCode, 0);
    EXPECT_NE(output.find("kind=0x02000020 size=20 error=0x00200006 version=0x00010001"),
        std::string::npos)
        << output;
    EXPECT_NE(output.find("kind=0x02000000 size=12 error=0x00400037"), std::string::npos) << output;
    // No client is left once the program has ended, so its disconnect was carried out.
    EXPECT_EQ(channel->clientCount(), 0u);
}

TEST_F(WlClientOnChannelTest, RepliesArePrintedWithTheirFields)
{
    const struct {
        const char* arguments;
        const char* line;
    } cases[] = {
        {"ptp CAMERA 0x1001 5",
            "kind=0x02000050 size=46 error=0x00000000 actual=30 response=0x2001 p=0x00000006"},
        {"ptp CAMERA 0x1002 1", "kind=0x02000050 size=16 error=0x00000000 actual=0\n"},
        {"strict CAMERA", "kind=0x02000110 size=12 error=0x00000000"},
        {"strict CAMERA 2", "kind=0x02000110 size=12 error=0x00200021"},
        {"packet-size CAMERA 1400", "kind=0x0200ff20 size=16 error=0x00000000 actual=1400"},
        {"packet-size CAMERA 0x80000001", "kind=0x0200ff20 size=16 error=0x00200021 actual=0"},
    };
    for (const auto& c : cases) {
        std::string arguments = c.arguments;
        // CAMERA is a placeholder, as the slot name is known only when the test runs.
        arguments.replace(arguments.find("CAMERA"), 6, cameraSlot());
        const std::string output = run(arguments);
        EXPECT_EQ(exitCode, 0) << c.arguments;
        EXPECT_NE(output.find(c.line), std::string::npos) << c.arguments << "\n" << output;
    }
    // Of the six runs just the 0x1001 command counts as an escape; its p=0x00000006 is the 5 given
    // plus one.
    EXPECT_EQ(camera.escapes, 1);
}

TEST_F(WlClientOnChannelTest, DownloadIsPrintedPieceByPieceAndWritten)
{
    std::vector<std::uint8_t> object(10000);
    for (std::size_t i = 0; i < object.size(); ++i) {
        object[i] = static_cast<std::uint8_t>(i * 7);
    }
    camera.objects[9] = object;
    const std::string path = file("get");
    const std::string output = run("get " + cameraSlot() + " 9 4096 " + path);
    EXPECT_EQ(exitCode, 0);
    // The printed size is the 24 leading bytes plus the data: 24 + 4096 = 4120 and 24 + 1808 =
    // 1832.
    for (const char* line : {"error=0x00000000 percent=0 offset=0 length=0\n",
             "size=4120 error=0x00000000 percent=40 offset=0 length=4096\n",
             "size=4120 error=0x00000000 percent=81 offset=4096 length=4096\n",
             "size=1832 error=0x00000000 percent=100 offset=8192 length=1808\n",
             "kind=0x02000090 size=12 error=0x00000000\n"}) {
        EXPECT_NE(output.find(line), std::string::npos) << line << output;
    }
    std::ifstream in(path, std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    const std::vector<std::uint8_t> written(
        (std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(written, object);
    std::remove(path.c_str());
}

TEST_F(WlClientOnChannelTest, DownloadCancelledAfterItsFirstPieceEndsCancelled)
{
    camera.objects[9] = std::vector<std::uint8_t>(10000, 1);
    // The second read waits until the cancel arrives, so the result does not depend on how fast
    // the program reacts to the first piece.
    camera.holdAfterFirstPiece = true;
    const std::string output = run("get-cancel " + cameraSlot() + " 9 4096");
    EXPECT_EQ(exitCode, 0);
    EXPECT_NE(output.find("percent=40 offset=0 length=4096\n"), std::string::npos) << output;
    EXPECT_NE(output.find("kind=0x02000090 size=12 error=0x00200005\n"), std::string::npos)
        << output;
    // Of the pieces at 40, 81 and 100 percent the last must not appear, or the download would have
    // run to its end.
    EXPECT_EQ(output.find("percent=100"), std::string::npos) << output;
    EXPECT_GE(camera.cancels, 1);
    // The cancelled read is no camera failure.
    for (const upnp::DetectorResult result : camera.shutdownResults()) {
        EXPECT_EQ(result, 0x200005u);
    }
}

TEST_F(WlClientOnChannelTest, UploadIsAcknowledgedPerPieceAndCancelEndsIt)
{
    std::vector<std::uint8_t> data(10000, 0x5a);
    const std::string path = file("send");
    std::ofstream(path, std::ios::binary)
        .write(
            reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));

    std::string output = run("send " + cameraSlot() + " 0x10001 0 4096 " + path);
    EXPECT_EQ(exitCode, 0);
    for (const char* line : {"kind=0x020000b0 size=16 error=0x00000000 object=0x00000055\n",
             "error=0x00000000 percent=40 offset=0 length=4096\n",
             "error=0x00000000 percent=100 offset=8192 length=1808\n",
             "kind=0x020000f0 size=12 error=0x00000000\n"}) {
        EXPECT_NE(output.find(line), std::string::npos) << line << output;
    }
    // The size comes from the ObjectInfo that the program built for the file.
    EXPECT_EQ(camera.uploadSize, 10000u);
    // Compared before the second run, because that one may append its own first piece to the same
    // bytes.
    EXPECT_EQ(camera.uploaded, data);

    output = run("send-cancel " + cameraSlot() + " 0x10001 0 4096 " + path);
    EXPECT_EQ(exitCode, 0);
    EXPECT_NE(output.find("percent=40 offset=0 length=4096\n"), std::string::npos) << output;
    EXPECT_NE(output.find("kind=0x020000f0 size=12 error=0x00200005\n"), std::string::npos)
        << output;
    // 81 percent would be the acknowledgement of the second piece, so its absence shows that the
    // upload stopped after the first.
    EXPECT_EQ(output.find("percent=81"), std::string::npos) << output;
    std::remove(path.c_str());
}

}  // namespace
