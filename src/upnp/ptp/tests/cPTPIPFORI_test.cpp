#include "upnp/ptp/cPTPIPFORI.h"

#include "PtpDataSets.h"
#include "PtpTestCamera.h"

#include <atomic>
#include <cstring>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace {

// Loading and having an interface are separate outcomes: a library can load and still give no
// object, which leaves loaded() true and ready() false.
struct LoadCase {
    const char* folder;
    bool loadResult;
    bool withInterface;
};

class LibraryLoadTest : public testing::TestWithParam<LoadCase> { };

TEST_P(LibraryLoadTest, LoadsOnlyAWholeLibraryFromTheDetectorFolder)
{
    const LoadCase& c = GetParam();
    cPTPIPFORI binding({}, ptpLibraryFolder(c.folder));
    EXPECT_EQ(binding.loadDLL("OxwPTPIP.dll"), c.loadResult);
    EXPECT_EQ(binding.loaded(), c.loadResult);
    EXPECT_EQ(binding.ready(), c.withInterface);
    if (c.loadResult) {
        // Loaded already: nothing is loaded again.
        EXPECT_TRUE(binding.loadDLL("OxwPTPIP.dll"));
    }
    if (!c.withInterface) {
        // A value no call hands out here, to show that a failed open leaves the caller's handle
        // alone.
        PtpDevHandle device = 7;
        EXPECT_EQ(binding.lapiOpenDevice(0x10000, u"127.0.0.1", 15740, PtpIpGuid{}, u"x", &device),
            0x80070485u);
        EXPECT_EQ(device, 7u);
        // Both buffers have exactly their header sizes, so the refusal comes from the absent
        // interface and not from a size check.
        std::uint8_t request[38]{};
        std::uint8_t reply[30]{};
        std::uint64_t actual = 0;
        EXPECT_EQ(binding.hapiEscape(1, reinterpret_cast<PtpInData*>(request), 38,
                      reinterpret_cast<PtpOutData*>(reply), 30, &actual),
            0x80070485u);
        EXPECT_EQ(binding.lapiCloseDevice(1), 0x80070485u);
    }
}

// A folder without the library and a library without its destruction export both fail to load.
// NoObject has both exports but returns null, so it loads without an interface.
INSTANTIATE_TEST_SUITE_P(Libraries, LibraryLoadTest,
    testing::Values(LoadCase{"missing", false, false}, LoadCase{"OnlyCreate", false, false},
        LoadCase{"NoObject", true, false}, LoadCase{"1.0.0.8", true, true}));

TEST(LibraryLoadTest, ABareNameIsNeverSearchedForAndNoNameLoadsNothing)
{
    cPTPIPFORI binding({}, ptpLibraryFolder("1.0.0.8"));
    EXPECT_EQ(binding.libraryPath("OxwPTPIP.dll"), ptpLibraryFolder("1.0.0.8") + "/OxwPTPIP.dll");
    EXPECT_FALSE(binding.loadDLL(""));
    EXPECT_FALSE(binding.loaded());
    // Unloading succeeds even though nothing was loaded.
    EXPECT_TRUE(binding.unloadDLL());
}

// The binding over the real transport library against simcam.
class BindingTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(binding.ready());
        ASSERT_EQ(binding.lapiOpenDevice(
                      0x10000, u"127.0.0.1", camera.port(), PtpIpGuid{}, u"Detector", &device),
            0u);
        // Zero is no valid handle; TearDown() uses it to mean that nothing is left to close.
        ASSERT_NE(device, 0u);
    }

    void TearDown() override
    {
        if (device != 0) {
            binding.lapiCloseDevice(device);
        }
    }

    // sent is the request header as it stands after the call, because the binding rewrites it in
    // place. data runs to the full capacity, not to actual, so its tail is zeros when the reply
    // was shorter.
    struct Escaped {
        std::uint32_t result = 0;
        std::uint64_t actual = 0;
        PtpOutData header{};
        std::vector<std::uint8_t> data;
        PtpInData sent{};
    };

    // capacity covers the 30-byte reply header as well and must be at least that, since the header
    // is copied out of the reply. extra adds zero bytes behind dataOut, which makes the request
    // longer than its content.
    Escaped escape(std::uint16_t code, std::vector<std::uint32_t> parameters, std::uint32_t phase,
        std::uint64_t capacity, std::vector<std::uint8_t> dataOut = {}, std::uint64_t extra = 0)
    {
        std::vector<std::uint8_t> request(38 + dataOut.size() + extra, 0);
        PtpInData in{};
        in.operationCode = code;
        in.parameterCount = static_cast<std::uint32_t>(parameters.size());
        for (std::size_t i = 0; i < parameters.size(); ++i) {
            in.parameters[i] = parameters[i];
        }
        in.nextPhase = phase;
        std::memcpy(request.data(), &in, sizeof in);
        std::copy(dataOut.begin(), dataOut.end(), request.begin() + 38);
        std::vector<std::uint8_t> reply(static_cast<std::size_t>(capacity), 0);
        Escaped e;
        e.result = binding.hapiEscape(device, reinterpret_cast<PtpInData*>(request.data()),
            request.size(), reinterpret_cast<PtpOutData*>(reply.data()), capacity, &e.actual);
        std::memcpy(&e.sent, request.data(), sizeof e.sent);
        std::memcpy(&e.header, reply.data(), sizeof e.header);
        e.data.assign(reply.begin() + 30, reply.end());
        return e;
    }

    // Members are destroyed in reverse order, so the camera stops before the binding goes away;
    // TearDown() has closed the device before either.
    cPTPIPFORI binding{"OxwPTPIP.dll", ptpLibraryFolder("1.0.0.8")};
    PtpTestCamera camera;
    PtpDevHandle device = 0;
};

TEST_F(BindingTest, OpenSessionCarriesExactlyOneParameter65)
{
    // Three parameters go in, yet the binding replaces them with the single session number 65, in
    // the caller's buffer as well as on the wire.
    const Escaped e = escape(0x1002, {7, 8, 9}, kPtpPhaseNoData, 30);
    EXPECT_EQ(e.result, 0u);
    EXPECT_EQ(value(e.header.responseCode), 0x2001);
    EXPECT_EQ(value(e.header.sessionId), 65u);
    EXPECT_EQ(value(e.sent.parameterCount), 1u);
    EXPECT_EQ(value(e.sent.parameters[0]), 65u);
    const auto requests = camera.requestsOf(0x1002);
    ASSERT_EQ(requests.size(), 1u);
    // Length, type, data phase, code, transaction id and the one parameter.
    ASSERT_EQ(requests[0].size(), 22u);
    // The parameter sits at 18: 4 bytes of length, 4 of type, 4 of data phase, 2 of code and 4 of
    // transaction id come first.
    EXPECT_EQ(PtpTestCamera::le32(requests[0], 18), 65u);
}

TEST_F(BindingTest, DataOneByteOverTheCapacityIsCancelledAndTellsTheSizeNeeded)
{
    const Escaped whole = escape(0x1001, {}, kPtpPhaseDataIn, 30 + 4096);
    ASSERT_EQ(whole.result, 0u);
    // actual counts the reply header too, so the data set alone is 30 bytes less.
    const std::uint64_t size = whole.actual - 30;
    ASSERT_GT(size, 0u);

    const Escaped cut = escape(0x1001, {}, kPtpPhaseDataIn, 30 + size - 1);
    EXPECT_EQ(cut.result, 0x80000008u);
    EXPECT_EQ(cut.actual, 30 + size);
    // The cancel of the current transaction: 0xFFFFFFFF became its id on the wire.
    ASSERT_EQ(camera.waitForPackets(PtpTestCamera::kCancel, 1), 1u);
    const auto cancel = camera.commandPacketsOfType(PtpTestCamera::kCancel)[0];
    const auto requests = camera.requestsOf(0x1001);
    ASSERT_EQ(requests.size(), 2u);
    // The transaction id is at offset 8 in a cancel and at 14 in a request. requests[1] is the one
    // that was cut short; requests[0] had room for everything.
    EXPECT_EQ(PtpTestCamera::le32(cancel, 8), PtpTestCamera::le32(requests[1], 14));
    // The same connection has to serve a full transfer afterwards, so nothing of the cancelled one
    // may be left to be read as this reply.
    const Escaped again = escape(0x1001, {}, kPtpPhaseDataIn, 30 + 4096);
    EXPECT_EQ(again.result, 0u);
    EXPECT_EQ(again.actual, whole.actual);
}

TEST_F(BindingTest, NoDataPhaseUnlessTheRequestNamesIt)
{
    // Even with no parameters given, the binding fills in the session number.
    ASSERT_EQ(escape(0x1002, {}, kPtpPhaseNoData, 30).result, 0u);
    // A data-in request whose camera sends nothing reads nothing and answers the response.
    const Escaped ping = escape(0x902F, {}, kPtpPhaseDataIn, 30 + 64);
    EXPECT_EQ(ping.result, 0u);
    EXPECT_EQ(value(ping.header.responseCode), 0x2001);
    // Only the reply header was filled, so actual is 30 although the capacity allowed 64 bytes of
    // data.
    EXPECT_EQ(ping.actual, 30u);
    // Bytes after the header of a request without a data phase are not sent.
    const Escaped noData = escape(0x902F, {}, kPtpPhaseNoData, 30, {1, 2, 3, 4}, 12);
    EXPECT_EQ(noData.result, 0u);
    EXPECT_EQ(camera.commandPacketsOfType(PtpTestCamera::kStartData).size(), 0u);
    // Both pings are checked, the one that asked for data in as well: the data phase at offset 8
    // is 1 for each.
    for (const auto& request : camera.requestsOf(0x902F)) {
        EXPECT_EQ(PtpTestCamera::le32(request, 8), 1u) << "data phase: none";
    }
}

TEST_F(BindingTest, SizesBelowTheirHeadersAreInvalidArguments)
{
    std::vector<std::uint8_t> request(64, 0);
    std::vector<std::uint8_t> reply(64, 0);
    auto* in = reinterpret_cast<PtpInData*>(request.data());
    auto* out = reinterpret_cast<PtpOutData*>(reply.data());
    in->operationCode = 0x1001;
    in->nextPhase = kPtpPhaseDataOut;
    std::uint64_t actual = 99;
    // Each call breaks one rule: a request one byte under 38, a reply one byte under 30, no place
    // for the size, then handle 0.
    EXPECT_EQ(binding.hapiEscape(device, in, 37, out, 64, &actual), 0x80070057u);
    in->nextPhase = kPtpPhaseDataIn;
    EXPECT_EQ(binding.hapiEscape(device, in, 38, out, 29, &actual), 0x80070057u);
    EXPECT_EQ(binding.hapiEscape(device, in, 38, out, 64, nullptr), 0x80070057u);
    EXPECT_EQ(binding.hapiEscape(0, in, 38, out, 64, &actual), 0x80070057u);
    // Invalid arguments are caught before anything is written back or sent, so the 99 survives and
    // the camera saw no request.
    EXPECT_EQ(actual, 99u);
    EXPECT_TRUE(camera.requestsOf(0x1001).empty());
}

TEST_F(BindingTest, AClosedHandleIsACallersError)
{
    // Opening the device already counts as a reply; no escape has been sent yet.
    EXPECT_NE(binding.getLastReplyTick(device), 0u);
    EXPECT_EQ(binding.lapiCloseDevice(device), 0u);
    std::uint64_t size = 0;
    EXPECT_EQ(binding.lapiIsReadData(device, &size), 0x80070057u);
    EXPECT_EQ(binding.lapiCloseDevice(device), 0x80070057u);
    EXPECT_EQ(binding.getLastReplyTick(device), 0u);
    // Keeps TearDown() from closing the handle again.
    device = 0;
}

TEST_F(BindingTest, TransactionsOfTwoThreadsNeverInterleaveAndEventsWaitApart)
{
    ASSERT_EQ(escape(0x1002, {}, kPtpPhaseNoData, 30).result, 0u);
    const Escaped reference = escape(0x1001, {}, kPtpPhaseDataIn, 30 + 4096);
    ASSERT_EQ(reference.result, 0u);

    std::atomic<std::uint32_t> eventResult{1};
    // The event wait runs alongside the transactions on the same device, so it must not hold up
    // either of the two threads.
    std::thread events([&] {
        PtpIpEventData event{};
        eventResult = binding.lapiReceiveEvent(device, &event);
    });
    std::atomic<int> good{0};
    auto run = [&] {
        for (int i = 0; i < 20; ++i) {
            const Escaped e = escape(0x1001, {}, kPtpPhaseDataIn, 30 + 4096);
            // Adds 1 only if the whole buffer matches the reference, so a packet that strayed in
            // from the other thread would lower the count.
            good += e.result == 0 && e.actual == reference.actual && e.data == reference.data;
        }
    };
    std::thread first(run);
    std::thread second(run);
    first.join();
    second.join();
    EXPECT_EQ(good.load(), 40);
    // The cancel ends the pending wait and must come before the join, which would otherwise wait
    // on that thread.
    EXPECT_EQ(binding.lapiCancelReceiveEvent(device), 0u);
    events.join();
    EXPECT_NE(eventResult.load(), 0u);
    // 41 data sets were moved: the reference and 20 from each of the two threads.
    EXPECT_GE(binding.bytesMoved(device), 41 * (reference.actual - 30));
}

// Cameras and requests that leave a phase without its step: each escape ends with the camera's
// response, and the next escape, storage and ping work on the same session.
struct EscapeShape {
    const char* name;
    simcam::FaultPlan::OperationFault fault;
    std::uint16_t code;
    std::vector<std::uint32_t> parameters;
    std::uint32_t phase;
    std::vector<std::uint8_t> dataOut;
    std::uint16_t responseCode;
    // An ObjectInfo of an empty object is sent first.
    bool emptyObjectFirst = false;
};

// A camera with nothing odd about it.
constexpr simcam::FaultPlan::OperationFault kPlain{simcam::FaultPlan::Kind::Delay, 0x1001, 0};

// In the first row a request without a data phase meets 64 bytes it never asked for, and the
// escape must still come back with 0x2001. The rows for 0x1016 expect the camera's refusal 0x2005.
const EscapeShape kEscapeShapes[] = {
    {"DataForARequestWithoutADataPhase", {simcam::FaultPlan::Kind::UnaskedData, 0x902F, 64}, 0x902F,
        {}, kPtpPhaseNoData, {}, 0x2001},
    {"DataForADataOutRequest", {simcam::FaultPlan::Kind::UnaskedData, 0x1016, 64}, 0x1016, {0xD001},
        kPtpPhaseDataOut, {1, 0}, 0x2005},
    {"AnEmptySetDevicePropValue", kPlain, 0x1016, {0xD001}, kPtpPhaseDataOut, {}, 0x2005},
    {"AnEmptySendObject", kPlain, 0x100D, {}, kPtpPhaseDataOut, {}, 0x2001, true},
    {"ADoubledResponse", {simcam::FaultPlan::Kind::DoubleResponse, 0x1004, 0}, 0x1004, {},
        kPtpPhaseDataIn, {}, 0x2001},
};

class EscapeShapeTest : public BindingTest, public testing::WithParamInterface<EscapeShape> { };

TEST_P(EscapeShapeTest, TheCamerasResponseEndsTheEscapeAndTheSessionGoesOn)
{
    const EscapeShape& shape = GetParam();
    ASSERT_EQ(escape(0x1002, {}, kPtpPhaseNoData, 30).result, 0u);
    const Escaped reference = escape(0x1001, {}, kPtpPhaseDataIn, 30 + 4096);
    ASSERT_EQ(reference.result, 0u);
    // The camera accepts an object only after its ObjectInfo, here one with size 0.
    if (shape.emptyObjectFirst) {
        const Escaped info = escape(0x100C, {simcam::kStorageId, 0}, kPtpPhaseDataOut, 30,
            simcam::BuildObjectInfo({.size = 0, .fileName = "EMPTY.JPG"}));
        ASSERT_EQ(value(info.header.responseCode), 0x2001);
    }
    // Armed after the preparation, so the session, the reference and the ObjectInfo meet a plain
    // camera.
    camera.faults().armOperation(shape.fault);
    const Escaped e = escape(shape.code, shape.parameters, shape.phase, 30 + 4096, shape.dataOut);
    EXPECT_EQ(e.result, 0u) << std::hex << e.result;
    EXPECT_EQ(value(e.header.responseCode), shape.responseCode);

    // Data or a second response left over from the odd exchange would surface here. Both buffers
    // have the same capacity, so their zero tails compare equal too.
    const Escaped again = escape(0x1001, {}, kPtpPhaseDataIn, 30 + 4096);
    EXPECT_EQ(again.result, 0u) << std::hex << again.result;
    EXPECT_EQ(again.actual, reference.actual);
    EXPECT_EQ(again.data, reference.data);
    const Escaped storage = escape(0x1004, {}, kPtpPhaseDataIn, 30 + 64);
    EXPECT_EQ(storage.result, 0u) << std::hex << storage.result;
    EXPECT_EQ(value(storage.header.responseCode), 0x2001);
    // The storage list is a 4-byte count and one 4-byte id.
    EXPECT_EQ(storage.actual, 30u + 8u);
    const Escaped ping = escape(0x902F, {}, kPtpPhaseNoData, 30);
    EXPECT_EQ(ping.result, 0u) << std::hex << ping.result;
    EXPECT_EQ(value(ping.header.responseCode), 0x2001);
}

INSTANTIATE_TEST_SUITE_P(Shapes, EscapeShapeTest, testing::ValuesIn(kEscapeShapes),
    [](const testing::TestParamInfo<EscapeShape>& info) { return info.param.name; });

}  // namespace
