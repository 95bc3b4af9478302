/*
 * Feeds cut, overstated and hostile PTP payloads to the DeviceInfo walker, the property string
 * reader and the dump functions, and checks that they use only the bytes that arrived.
 * deviceInfo() builds the data set by hand, so the offsets in the tests can be worked out from it.
 * CannedCtrl answers with the payload or response code it was constructed with, and has to be
 * powered on through shiftState4PowerON() before a request goes through.
 */
#include "CannedCtrl.h"
#include "upnp/ptp/PtpDeviceInfoWalker.h"
#include "upnp/ptp/PtpDumps.h"
#include "upnp/ptp/cPTPBUF.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// A DeviceInfo with the arrays and strings given, written apart from the walker.
std::vector<std::uint8_t> deviceInfo(
    const std::vector<std::uint16_t>& operations, const std::string& desc, const std::string& model)
{
    // Eight fixed bytes stand ahead of the first string; they are the 8 in the offsets used below.
    std::vector<std::uint8_t> out = {100, 0, 0, 0, 0, 0, 0, 0};
    auto string = [&](const std::string& text) {
        if (text.empty()) {
            out.push_back(0);
            return;
        }
        // The count is in two-byte characters and includes the terminator: "ABCDE" gives 6, then
        // 12 bytes, 13 in all. An empty string is the lone zero byte above, without a terminator.
        out.push_back(static_cast<std::uint8_t>(text.size() + 1));
        for (char c : text) {
            out.insert(out.end(), {static_cast<std::uint8_t>(c), 0});
        }
        out.insert(out.end(), {0, 0});
    };
    auto array = [&](const std::vector<std::uint16_t>& codes) {
        const std::uint32_t n = static_cast<std::uint32_t>(codes.size());
        out.insert(out.end(),
            {static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8),
                static_cast<std::uint8_t>(n >> 16), static_cast<std::uint8_t>(n >> 24)});
        for (std::uint16_t c : codes) {
            out.insert(
                out.end(), {static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(c >> 8)});
        }
    };
    string(desc);
    out.insert(out.end(), {0, 0});
    array(operations);
    array({});
    array({0xD032});
    array({});
    array({});
    string("Maker");
    string(model);
    string("2.0");
    string("SN");
    return out;
}

TEST(DeviceInfoWalkerTest, EveryFieldIsFoundAndNoneRunsPastTheLength)
{
    const std::vector<std::uint8_t> info = deviceInfo({0x1001, 0x902F}, "ABCDE", "Cam");
    const PtpDeviceInfoFields whole = walkDeviceInfo(info.data(), info.size());
    // strings[3] is the serial number, the last field of the set, so its presence means the walk
    // reached the end.
    ASSERT_TRUE(whole.strings[3].present);
    EXPECT_EQ(ptpUnitsText(whole.strings[1].first, whole.strings[1].count), "Cam");
    for (std::size_t cut = 0; cut < info.size(); ++cut) {
        const std::vector<std::uint8_t> part(info.begin(), info.begin() + cut);
        const PtpDeviceInfoFields f = walkDeviceInfo(part.data(), part.size());
        EXPECT_FALSE(f.strings[3].present) << cut;
        PtpDataSpan operations;
        const bool found = CPTPCtrl::getOperationsSupported(part.data(), part.size(), &operations);
        // The operations end at byte 31: 8 fixed, 13 of description, 2 between, 4 of count and 4
        // for two codes. At 30 bytes the second code is half there and the array counts as
        // missing.
        EXPECT_EQ(found, cut >= 8 + 13 + 2 + 4 + 4) << cut;
    }
    // A count that claims more than the data set holds.
    std::vector<std::uint8_t> lying = info;
    // The count at offset 23 goes from 2 to 0x7F0000FF. Code 0x1001 still follows it, but an array
    // that cannot fit is refused whole.
    lying[8 + 13 + 2] = 0xFF;
    lying[8 + 13 + 2 + 3] = 0x7F;
    EXPECT_FALSE(CPTPCtrl::isSupportedOperation(0x1001, lying.data(), lying.size()));
}

// The count byte of a property string bounded by what arrived.
TEST(PropStringBoundsTest, ACountBytePastThePayloadTakesOnlyWhatArrived)
{
    // needed is the size in bytes with the terminator. With count 200 and two characters present
    // it is 4, and the second character gives way to the terminator; half a character at the end
    // is dropped.
    struct Case {
        std::vector<std::uint8_t> payload;
        std::uint64_t needed;
        std::u16string text;
    };
    const Case cases[] = {
        {{4, 'A', 0, 'B', 0, 'C', 0, 0, 0}, 8, u"ABC"},
        {{200, 'A', 0, 'B', 0}, 4, u"A"},
        {{200}, 2, u""},
        {{}, 2, u""},
        {{0}, 2, u""},
        {{3, 'A', 0, 'B'}, 2, u""},
    };
    for (const Case& c : cases) {
        CannedCtrl ctrl(c.payload);
        DevItf itf;
        ctrl.shiftState4PowerON(&itf);
        char16_t text[300];
        // The filler keeps a missing terminator from passing as an empty string.
        std::fill(std::begin(text), std::end(text), u'#');
        std::uint64_t size = 0;
        EXPECT_EQ(ctrl.ptpGetDevicePropString(&itf, 0xD032, text, sizeof text, &size, nullptr), 0u);
        EXPECT_EQ(size, c.needed);
        EXPECT_EQ(std::u16string(text), c.text);
    }
}

TEST(PropStringBoundsTest, RefusalsAndPowerComeFirst)
{
    CannedCtrl refusing({}, 0x2019);
    DevItf itf;
    char16_t text[8];
    std::uint64_t size = 9;
    EXPECT_EQ(refusing.ptpGetDevicePropString(&itf, 0xD032, text, sizeof text, &size, nullptr),
        0x200002u);
    refusing.shiftState4PowerON(&itf);
    // The camera's response code comes back added to 0x100000, and size drops from 9 to 0.
    EXPECT_EQ(refusing.ptpGetDevicePropString(&itf, 0xD032, text, sizeof text, &size, nullptr),
        0x102019u);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(refusing.ptpGetDevicePropString(&itf, 0xD032, text, sizeof text, nullptr, nullptr),
        0x200021u);
    EXPECT_EQ(CPTPCtrl::checkPtpResponse(nullptr), 0x200021u);
    cPTPBUF empty(cPTPBUF::kDataInHeaderRoom);
    EXPECT_EQ(CPTPCtrl::checkPtpResponse(&empty), 0x100000u);
}

// Dumps of hostile data sets read nothing beyond what arrived (the sanitizer build sees to that).
TEST(DumpBoundsTest, HostileDataSetsStayInsideTheirBuffers)
{
    const PtpDumpFn dumps[] = {dumpDeviceInfo, dumpObjectInfoFileName, dumpSendObjectInfoReply,
        dumpHandleArray, dumpObjectList, dumpCustomizeSpec, dumpCustomizeItems, dumpCustomizeData};
    for (std::size_t size : {0, 1, 5, 27, 28, 52, 53, 60, 100}) {
        cPTPBUF in(cPTPBUF::kDataInHeaderRoom);
        std::uint8_t* payload = in.allocate(size);
        ASSERT_NE(payload, nullptr);
        std::fill(payload, payload + size, 0xFF);
        // The 30 header bytes ahead of the payload are made hostile too.
        std::fill(in.block(), in.block() + 30, 0xFF);
        // Claims more than it holds, as a camera might.
        in.received = size + 1000;
        const std::uint32_t parameters[5] = {1, 2, 3, 4, 5};
        for (PtpDumpFn dump : dumps) {
            dump("Hostile", nullptr, &in, parameters);
            dump("Hostile", nullptr, nullptr, nullptr);
        }
    }
    SUCCEED();
}

TEST(CannedCtrlTest, OperationsTheDeviceInfoLacksAreNotSent)
{
    CannedCtrl ctrl(deviceInfo({0x1001, 0x1015}, "", "Cam"));
    DevItf itf;
    ctrl.shiftState4PowerON(&itf);
    std::uint8_t info[512];
    std::uint64_t length = 0;
    ASSERT_EQ(ctrl.ptpGetDeviceInfo(&itf, info, sizeof info, &length, nullptr), 0u);
    // 0x902F is not among the operations just fetched, so the ping is refused without reaching the
    // camera.
    EXPECT_EQ(ctrl.ptpPingRequest(&itf, nullptr), 0x102005u);
    std::uint64_t small = 0;
    EXPECT_EQ(ctrl.ptpGetDeviceInfo(&itf, info, 4, &small, nullptr), 0x200063u);
    EXPECT_EQ(small, length);
    EXPECT_NE(itf.deviceInfo(), nullptr);
    // The call with 4 bytes of room did ask the camera, hence 0x1001 twice and no ping.
    EXPECT_EQ(ctrl.codes, (std::vector<std::uint16_t>{0x1001, 0x1001}));
}

}  // namespace
