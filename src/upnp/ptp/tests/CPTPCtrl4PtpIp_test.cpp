/*
 * Tests the PTP control layer from its static tables up to whole transactions. The version,
 * mapping and table tests need no camera; the device tests drive a real library against a
 * simulated camera on the local machine and compare both the returned codes and the requests that
 * camera recorded. The CtrlTest fixture opens and powers on a device before each test and closes
 * it afterwards, so its tests share one DevItf. Warnings are observed through the process's debug
 * target, which DebugLines points at a mailslot of its own.
 */
#include "upnp/ptp/CPTPCtrl4PtpIp.h"

#include "PtpTestCamera.h"
#include "platform/TextEncoding.h"
#include "platform/mailslot/Mailslot.h"
#include "upnp/log/dbgOut.h"
#include "upnp/log/mfMAPFILE_OBJ.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// ok is the verdict the constructor is expected to give on the library in folder.
struct VersionCase {
    const char* folder;
    bool ok;
};

class VersionCheckTest : public testing::TestWithParam<VersionCase> { };

TEST_P(VersionCheckTest, TakesTheLibraryFrom1008On)
{
    // Starts as the opposite of the expected verdict, so the test passes only if the constructor
    // really writes it.
    bool ok = !GetParam().ok;
    CPTPCtrl4PtpIp ctrl(&ok, ptpLibraryFolder(GetParam().folder));
    EXPECT_EQ(ok, GetParam().ok);
}

INSTANTIATE_TEST_SUITE_P(Libraries, VersionCheckTest,
    testing::Values(VersionCase{"1.0.0.7", false}, VersionCase{"1.0.0.8", true},
        VersionCase{"1.0.1.0", true}, VersionCase{"missing", false},
        VersionCase{"OnlyCreate", false}));

// A failed version check does not unload the library: ok turns false while the binding still holds
// the module.
TEST(VersionCheckTest, AnOlderLibraryStaysLoadedUntilTheEnd)
{
    bool ok = true;
    CPTPCtrl4PtpIp ctrl(&ok, ptpLibraryFolder("1.0.0.7"));
    EXPECT_FALSE(ok);
    EXPECT_TRUE(ctrl.binding().loaded());
}

TEST(VersionCheckTest, TheFailureLineAlsoReachesTheSharedMemoryLog)
{
    // The process id keeps test processes running at the same time from sharing the named objects.
    const std::string tag = "-" + std::to_string(::getpid());
    mfMAPFILE_OBJ log("Global\\oxw-test-ptp-map" + tag, "Global\\oxw-test-ptp-mutex" + tag,
        "Global\\oxw-test-ptp-event" + tag);
    ASSERT_TRUE(log.createMapFile(4096));
    bool ok = true;
    CPTPCtrl4PtpIp ctrl(&ok, ptpLibraryFolder("1.0.0.7"), &log);
    EXPECT_FALSE(ok);
    const std::uint8_t* view = log.startMapping();
    ASSERT_NE(view, nullptr);
    // The text is searched from byte 24 of the view. The explicit length matters, because zero
    // bytes in the ring would otherwise end the string early.
    const std::string ring(reinterpret_cast<const char*>(view) + 24, 4096);
    EXPECT_NE(ring.find("OxwPTPIP.dll is older than 1.0.0.8"), std::string::npos);
    log.closeMapFile();
    FileMapping::Remove("Global\\oxw-test-ptp-map" + tag);
}

TEST(ConvPtpipStatTest, MapsTransportResultsToDetectorCodes)
{
    // No single formula covers the table. 0x80070005, 0x80070037 and 0x800700A7 keep their low
    // word behind 0x400000, but 0x80070002 becomes 0x400490, and 0x80004005 and 0x80070102 share
    // 0x200002.
    const std::pair<std::uint32_t, std::uint32_t> cases[] = {
        {0x80000008, 0x200063},
        {0x80070002, 0x400490},
        {0x80070005, 0x400005},
        {0x8007000E, 0x200003},
        {0x80070037, 0x400037},
        {0x80070057, 0x200021},
        {0x800700A7, 0x4000A7},
        {0x800703E3, 0x200005},
        {0x80004005, 0x200002},
        {0x80070102, 0x200002},
    };
    for (const auto& [transport, detector] : cases) {
        EXPECT_EQ(convPtpipStat(transport), detector) << std::hex << transport;
    }
}

// The debug lines while it lives, read from a mailslot target.
class DebugLines {
public:
    // The slot is created before the debug target is set, so it already exists when the first line
    // is written.
    DebugLines()
        : name_("oxw-test-ptp-" + std::to_string(::getpid()))
        , slot_(Mailslot::Create(ObjectName(name_), 0, 0))
    {
        dbgSetTarget(Utf8ToWide("\\\\.\\mailslot\\" + name_));
    }
    // The body runs before the members are destroyed, so the target is changed while the slot
    // still exists.
    ~DebugLines() { dbgSetTarget(L""); }

    std::vector<std::string> read()
    {
        std::vector<std::string> lines;
        std::vector<std::uint8_t> message;
        while (slot_ != nullptr && slot_->Read(message)) {
            // The text ends at the message's first zero byte, so the writer has to send the
            // terminator along.
            lines.emplace_back(reinterpret_cast<const char*>(message.data()));
        }
        return lines;
    }

    // Uses up every waiting line, found or not, because read() empties the slot. A second call
    // sees only what was written since.
    bool has(const std::string& text)
    {
        for (const std::string& line : read()) {
            if (line.find(text) != std::string::npos) {
                return true;
            }
        }
        return false;
    }

private:
    // Must stay declared before slot_, whose initialiser reads it; members are initialised in
    // declaration order.
    std::string name_;
    std::unique_ptr<Mailslot> slot_;
};

TEST(OperationTableTest, CodesOutsideTheTableGiveTheDefaultRowWithTheirCode)
{
    // 0x1000 and 0x101D lie directly outside the run 0x1001 to 0x101C, and 0x903A directly after
    // 0x9039, so a bound that is off by one shows up.
    for (const std::uint16_t code : {0x9050, 0x2001, 0x1000, 0x101D, 0x903A}) {
        DebugLines lines;
        Ope2PhaseDat scratch{};
        const Ope2PhaseDat& row = CPTPCtrl::get_ope2phaseDat(code, &scratch);
        EXPECT_STREQ(row.name, "___Unknown_Operation___");
        EXPECT_EQ(row.code, code);
        EXPECT_EQ(row.phase, kPtpPhaseNoData);
        EXPECT_EQ(row.defaultSize, 0u);
        EXPECT_EQ(row.parameterCount, 0u);
        EXPECT_EQ(row.dump, nullptr);
        EXPECT_FALSE(row.known);
        char warning[64];
        std::snprintf(
            warning, sizeof warning, "get_ope2phaseDat |[WARNING]Unknown Operation (0x%.4x)", code);
        EXPECT_TRUE(lines.has(warning)) << warning;
    }
}

TEST(OperationTableTest, EveryTableCodeHasItsOwnRow)
{
    // The two runs below hold 28 codes (0x1001 to 0x101C) and 57 codes (0x9001 to 0x9039),
    // together 85.
    EXPECT_EQ(ope2phaseDatCount(), 85u);
    for (std::uint32_t code = 0x1001; code <= 0x101C; ++code) {
        Ope2PhaseDat scratch{};
        EXPECT_EQ(
            CPTPCtrl::get_ope2phaseDat(static_cast<std::uint16_t>(code), &scratch).code, code);
    }
    for (std::uint32_t code = 0x9001; code <= 0x9039; ++code) {
        Ope2PhaseDat scratch{};
        const Ope2PhaseDat& row
            = CPTPCtrl::get_ope2phaseDat(static_cast<std::uint16_t>(code), &scratch);
        EXPECT_EQ(row.code, code);
        // The default row carries the asked code as well, so only the address shows that this row
        // came from the table.
        EXPECT_NE(&row, &scratch);
    }
    // Created after the loops, which already asked for 0x9004, so the warning found below comes
    // from the lookup that follows.
    DebugLines lines;
    Ope2PhaseDat scratch{};
    const Ope2PhaseDat& lock = CPTPCtrl::get_ope2phaseDat(0x9004, &scratch);
    EXPECT_STREQ(lock.name, "LockDeviceUI");
    // Having a row is not the same as being known: 0x9004 has a name and still gives the warning.
    EXPECT_FALSE(lock.known);
    EXPECT_TRUE(lines.has("get_ope2phaseDat |[WARNING]Unknown Operation (0x9004)"));
    const Ope2PhaseDat& info = CPTPCtrl::get_ope2phaseDat(0x1001, &scratch);
    EXPECT_EQ(info.defaultSize, 10240u);
    EXPECT_EQ(info.phase, kPtpPhaseDataIn);
    const Ope2PhaseDat& tree = CPTPCtrl::get_ope2phaseDat(0x902D, &scratch);
    EXPECT_STREQ(tree.name, "GetTreeInfo");
    EXPECT_EQ(tree.defaultSize, 760000u);
    EXPECT_EQ(tree.responseParameterCount, 1u);
}

TEST(SupportCheckTest, WithoutADeviceInfoEverythingIsSupported)
{
    // The step 0x101 visits 256 codes and ends exactly on 0xFFFF. The counter is 32 bits wide
    // because a 16-bit one would wrap and never leave the loop.
    for (std::uint32_t code = 0; code <= 0xFFFF; code += 0x101) {
        EXPECT_TRUE(CPTPCtrl::isSupportedOperation(static_cast<std::uint16_t>(code), nullptr, 0));
        EXPECT_TRUE(CPTPCtrl::isSupportedDevProp(static_cast<std::uint16_t>(code), nullptr, 0));
    }
    // No device at all gives false, whereas a device without a DeviceInfo counts as supporting
    // everything.
    EXPECT_FALSE(CPTPCtrl::isSupportedOperation(0x1001, static_cast<DevItf*>(nullptr)));
    DevItf bare;
    EXPECT_TRUE(CPTPCtrl::isSupportedOperation(0x902F, &bare));
}

// The control layer over the real library against simcam.
class CtrlTest : public testing::Test {
protected:
    // Powers the device on as well, because cmd_common sends nothing for one that is off.
    void SetUp() override
    {
        ASSERT_TRUE(ok);
        ASSERT_EQ(
            ctrl.createDevItf(0x10000, u"127.0.0.1", camera.port(), PtpIpGuid{}, u"Detector", &itf),
            0u);
        ctrl.shiftState4PowerON(itf);
    }

    // A test that closes the device itself must set itf to null, or it would be closed a second
    // time here.
    void TearDown() override
    {
        if (itf != nullptr) {
            EXPECT_EQ(ctrl.closeDevice(itf), 0u);
        }
    }

    // An escape record with its PtpInData header and room for the reply.
    struct Relay {
        std::vector<std::uint8_t> command;
        std::vector<std::uint8_t> reply;
        EscapeCmd* cmd() { return reinterpret_cast<EscapeCmd*>(command.data()); }
        // The PTP request header follows the 16 bytes of the escape record; in the reply, the PTP
        // header follows 8 bytes.
        PtpInData* in() { return reinterpret_cast<PtpInData*>(command.data() + 16); }
        EscapeCmdReply* rep() { return reinterpret_cast<EscapeCmdReply*>(reply.data()); }
        PtpOutData* out() { return reinterpret_cast<PtpOutData*>(reply.data() + 8); }
    };

    // capacity counts the 30-byte reply header: 30 + 4096 leaves 4096 bytes for data. The request
    // is the bare 38-byte header, so no relay made here carries data out.
    Relay relay(
        std::uint32_t escapeCode, std::uint16_t code, std::uint32_t phase, std::uint32_t capacity)
    {
        Relay r;
        r.command.assign(16 + 38, 0);
        r.reply.assign(8 + capacity, 0);
        r.cmd()->hClientFromWL = 0x1234;
        r.cmd()->EscapeCode = escapeCode;
        r.cmd()->InDatSize = 38;
        r.cmd()->OutDatSize = capacity;
        r.in()->operationCode = code;
        r.in()->nextPhase = phase;
        return r;
    }

    // Must stay declared before ctrl, which writes its verdict through the pointer; declared
    // later, its own initialiser would reset it to false.
    bool ok = false;
    CPTPCtrl4PtpIp ctrl{&ok, ptpLibraryFolder("1.0.0.8")};
    PtpTestCamera camera;
    DevItf* itf = nullptr;
};

TEST_F(CtrlTest, EscapeAnswersSessionsItselfAndRefusesOtherCodes)
{
    Relay close = relay(0x100, 0x1003, kPtpPhaseNoData, 30);
    EXPECT_EQ(ctrl.escape(itf, close.cmd(), close.rep()), 0u);
    // The reply says 0x2001 although the camera never saw the request, as its record shows below.
    EXPECT_EQ(value(close.out()->responseCode), 0x2001);
    EXPECT_EQ(value(close.rep()->dwWLError), 0u);
    Relay wrong = relay(0x101, 0x1001, kPtpPhaseDataIn, 1024);
    EXPECT_EQ(ctrl.escape(itf, wrong.cmd(), wrong.rep()), 0x200021u);
    EXPECT_EQ(ctrl.escape(nullptr, wrong.cmd(), wrong.rep()), 0x200021u);
    EXPECT_TRUE(camera.requestsOf(0x1003).empty());
    EXPECT_TRUE(camera.requestsOf(0x1001).empty());
}

TEST_F(CtrlTest, EscapeRelaysATransactionAndItsOutcome)
{
    Relay info = relay(0x100, 0x1001, kPtpPhaseDataIn, 30 + 4096);
    EXPECT_EQ(ctrl.escape(itf, info.cmd(), info.rep()), 0u);
    EXPECT_EQ(value(info.rep()->dwWLError), 0u);
    EXPECT_GT(value(info.rep()->actualSize), 30u);
    EXPECT_EQ(value(info.out()->responseCode), 0x2001);
    // Without a session the camera refuses: the code comes back in the reply's result.
    Relay storage = relay(0x100, 0x1004, kPtpPhaseDataIn, 30 + 64);
    // The relay itself succeeded, so escape returns 0 and the refusal is found only in the reply.
    // A response of 0x2003, for example, would be reported as 0x102003.
    EXPECT_EQ(ctrl.escape(itf, storage.cmd(), storage.rep()), 0u);
    EXPECT_EQ(value(storage.rep()->dwWLError), 0x100000u + storage.out()->responseCode);
    EXPECT_NE(value(storage.out()->responseCode), 0x2001);
    // Too small a reply: the transport's result, mapped.
    Relay cut = relay(0x100, 0x1001, kPtpPhaseDataIn, 31);
    EXPECT_EQ(ctrl.escape(itf, cut.cmd(), cut.rep()), 0x200063u);
    // A capacity of 31 leaves one data byte, yet actualSize still gives the full size, the same as
    // for the relay that fitted.
    EXPECT_EQ(value(cut.rep()->actualSize), value(info.rep()->actualSize));
}

TEST_F(CtrlTest, SessionsPassOnlyThroughCmdCommon)
{
    PtpInData open{};
    open.operationCode = 0x1002;
    open.nextPhase = kPtpPhaseNoData;
    // The result is 0 although nothing is sent, so success here does not mean that a session
    // exists.
    EXPECT_EQ(ctrl.lapiSendRequest(itf, &open, 0), 0u);
    EXPECT_TRUE(camera.requestsOf(0x1002).empty());

    cPTPBUF in(cPTPBUF::kDataInHeaderRoom);
    const std::uint32_t sessionId = 3;
    // true speaks only for the transport; the camera's own answer lies in the buffer, where
    // checkPtpResponse reads it.
    EXPECT_TRUE(ctrl.cmd_common(itf, 0x1002, nullptr, &in, &sessionId));
    EXPECT_EQ(in.transportResult, 0u);
    EXPECT_EQ(CPTPCtrl::checkPtpResponse(&in), 0u);
    const auto requests = camera.requestsOf(0x1002);
    ASSERT_EQ(requests.size(), 1u);
    // The first parameter starts at byte 18, after length, type, data phase (4 bytes each), code
    // (2) and transaction id (4). The camera received 65 although the caller passed 3.
    EXPECT_EQ(PtpTestCamera::le32(requests[0], 18), 65u);
}

TEST_F(CtrlTest, APoweredOffDeviceSendsNothing)
{
    ctrl.shiftState4Shutdonw(itf);
    EXPECT_FALSE(ctrl.isPowerON(itf));
    cPTPBUF in(cPTPBUF::kDataInHeaderRoom);
    EXPECT_FALSE(ctrl.cmd_common(itf, 0x1001, nullptr, &in, nullptr));
    // The refusal is written into the buffer too, so a caller looking only at transportResult does
    // not take it for success.
    EXPECT_EQ(in.transportResult, 0x80070057u);
    EXPECT_FALSE(ctrl.cmd_common(nullptr, 0x1001, nullptr, &in, nullptr));
    EXPECT_TRUE(camera.requestsOf(0x1001).empty());
}

TEST_F(CtrlTest, ClosingRemovesTheDeviceFromTheSet)
{
    EXPECT_EQ(ctrl.openCount(), 1u);
    EXPECT_NE(ctrl.getLastReplyTick(itf), 0u);
    EXPECT_EQ(ctrl.closeDevice(itf), 0u);
    itf = nullptr;
    EXPECT_EQ(ctrl.openCount(), 0u);
    EXPECT_EQ(ctrl.getLastReplyTick(nullptr), 0u);
    DevItf* none = nullptr;
    // A failed connection to port 1 must leave the caller's pointer null.
    EXPECT_EQ(
        ctrl.createDevItf(0x10000, u"127.0.0.1", 1, PtpIpGuid{}, u"Detector", &none), 0x200002u);
    EXPECT_EQ(none, nullptr);
    // With the same dead port the code is now 0x200021, so the missing result pointer is noticed
    // before a connection failure could be reported.
    EXPECT_EQ(
        ctrl.createDevItf(0x10000, u"127.0.0.1", 1, PtpIpGuid{}, u"Detector", nullptr), 0x200021u);
}

TEST(OpenDeviceTest, OpensTheUrlsHostOnThePortGivenAndRefusesBrokenUrls)
{
    bool ok = false;
    CPTPCtrl4PtpIp ctrl(&ok, ptpLibraryFolder("1.0.0.8"));
    ASSERT_TRUE(ok);
    PtpTestCamera camera;
    const std::u16string port = [&] {
        std::u16string text;
        for (char c : std::to_string(camera.port())) {
            // Widening one char at a time is enough because a decimal number has only ASCII
            // digits.
            text.push_back(static_cast<char16_t>(c));
        }
        return text;
    }();
    // The description's port 80 is not where the camera listens.
    DevItf* itf = nullptr;
    EXPECT_EQ(ctrl.openDevice(0x10000, u"http://127.0.0.1:80/desc.xml", camera.port(), PtpIpGuid{},
                  u"Detector", &itf),
        0u);
    ASSERT_NE(itf, nullptr);
    EXPECT_TRUE(ctrl.isPowerON(itf));
    EXPECT_EQ(ctrl.ptpOpenSession(itf, 65, nullptr), 0u);
    EXPECT_EQ(ctrl.closeDevice(itf), 0u);
    // The first URL lacks the scheme, the second has no path after the host.
    for (const char16_t* url : {u"127.0.0.1/desc.xml", u"http://127.0.0.1"}) {
        DevItf* none = nullptr;
        EXPECT_EQ(ctrl.openDevice(0x10000, url, camera.port(), PtpIpGuid{}, u"Detector", &none),
            0x200002u);
        EXPECT_EQ(none, nullptr);
    }
    // The port of the URL alone reaches nothing.
    DevItf* wrong = nullptr;
    // The reverse of the first open: the right port stands in the URL and a dead one in the
    // argument, and the argument decides.
    EXPECT_EQ(ctrl.openDevice(0x10000, (u"http://127.0.0.1:" + port + u"/d.xml").c_str(), 1,
                  PtpIpGuid{}, u"Detector", &wrong),
        0x200002u);
    // Neither the failed opens nor the closed device leave an entry behind.
    EXPECT_EQ(ctrl.openCount(), 0u);
}

}  // namespace
