/*
 * Runs PTP transactions with cameras through the PTP/IP transport library, which the constructor
 * loads and checks for its version. openDevice takes the host from a URL, has createDevItf open
 * the connection and store the device in a tree, and sets the power flag that cmd_common requires.
 * Requests go whole through cmd_common or, for relayed clients, escape, or in stages through the
 * lapi calls. escape and the lapi calls translate transport failures with convPtpipStat, while
 * cmd_common leaves the raw result in the data-in buffer.
 */
#include "upnp/ptp/CPTPCtrl4PtpIp.h"

#include "platform/TextEncoding.h"
#include "platform/Win32Error.h"
#include "upnp/log/mfMAPFILE_OBJ.h"
#include "upnp/ptp/PtpTrace.h"
#include "upnp/support/cVERINFO.h"
#include "upnp/sys/sSubUrl.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr const char* kLibraryFile = "OxwPTPIP.dll";
constexpr std::size_t kHostMaxChars = 1024;

// The device's address is its key, so a search compares pointers without reading the object behind
// them.
int compareIdentity(const void* itemOrKey, const void* nodeItem, cAVLTREE_NODE*, void*)
{
    const auto a = reinterpret_cast<std::uintptr_t>(itemOrKey);
    const auto b = reinterpret_cast<std::uintptr_t>(nodeItem);
    return a < b ? -1 : (a > b ? 1 : 0);
}

void deleteDevItf(void* item, void* context);

}  // namespace

// The 0x8007xxxx values carry a Win32 code in their low 16 bits, so 0x80070037 gives
// systemResult(0x37). 0x80070002 does not keep its code: 2 (file not found) becomes 0x490 (element
// not found). A value not listed, even a success, ends as kResultFailed, so callers test
// ptp_hr::failed first.
std::uint32_t convPtpipStat(std::uint32_t transportResult)
{
    switch (transportResult) {
    case 0x80000008:
        return upnp::kResultBufferTooSmall;
    case 0x80070002:
        return upnp::systemResult(0x490);
    case 0x80070005:
        return upnp::systemResult(5);
    case 0x8007000E:
        return upnp::kResultOutOfMemory;
    case 0x80070037:
        return upnp::systemResult(0x37);
    case 0x80070057:
        return upnp::kResultInvalidArg;
    case 0x800700A7:
        return upnp::systemResult(0xA7);
    case 0x800703E3:
        return upnp::kResultCancelled;
    default:
        return upnp::kResultFailed;
    }
}

void CPTPCtrl4PtpIp::failureLine(mfMAPFILE_OBJ* sharedLog, const char* format, ...)
{
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    ctrl4PtpIpTrace("%s", text);
    if (sharedLog != nullptr) {
        sharedLog->addLog(std::string("CPTPCtrl4PtpIp>>> ") + text, true);
    }
}

// These failures are told through ok, not by an exception. The object then exists without
// comparators or delete callback in its tree, so the caller must check ok before opening devices.
CPTPCtrl4PtpIp::CPTPCtrl4PtpIp(bool* ok, std::string folder, mfMAPFILE_OBJ* sharedLog)
    : ptpip_({}, std::move(folder))
{
    bool good = false;
    cVERINFO version;
    if (!ptpip_.loadDLL(kLibraryFile)) {
        failureLine(sharedLog, "CPTPCtrl4PtpIp |[FAILED]loadDLL(%s)", kLibraryFile);
    } else if (!version.init(ptpip_.libraryPath(kLibraryFile))) {
        failureLine(sharedLog, "CPTPCtrl4PtpIp |[FAILED]version of %s (%#.8x)", kLibraryFile,
            Win32::GetLastError());
    } else if (version.compareFileVersion(1, 0, 0, 8) < 0) {
        failureLine(sharedLog, "CPTPCtrl4PtpIp |[FAILED]%s is older than %d.%d.%d.%d", kLibraryFile,
            1, 0, 0, 8);
    } else {
        // Insert and search need the same order, or closeDevice could not find what createDevItf
        // stored. The callback keeps the address of ptpip_, so this object must stay where it was
        // built.
        devices_.setInsertCompare(compareIdentity, nullptr);
        devices_.setSearchCompare(compareIdentity, nullptr);
        devices_.setDeleteCallback(deleteDevItf, &ptpip_);
        devices_.clear();
        good = true;
    }
    if (ok != nullptr) {
        *ok = good;
    }
}

CPTPCtrl4PtpIp::~CPTPCtrl4PtpIp()
{
    // The tree goes first, because its delete callback closes handles through the library, which
    // must still be loaded.
    devices_.clear();
    ptpip_.unloadDLL();
}

namespace {

// The handle is closed before the object that holds it is freed. A handle of 0 means there is
// nothing to close.
void deleteDevItf(void* item, void* context)
{
    auto* itf = static_cast<DevItf*>(item);
    auto* ptpip = static_cast<cPTPIPFORI*>(context);
    ctrl4PtpIpTrace("destroyDevItf |hDev=%.8x", itf->dev);
    if (itf->dev != 0) {
        ptpip->lapiCloseDevice(itf->dev);
    }
    delete itf;
}

}  // namespace

// Meant for a device the tree does not hold, as in createDevItf's failure paths; a stored one
// would leave a dangling pointer in the tree.
bool CPTPCtrl4PtpIp::destroyDevItf(DevItf* itf, cPTPIPFORI& ptpip)
{
    if (itf == nullptr) {
        return false;
    }
    deleteDevItf(itf, &ptpip);
    return true;
}

void CPTPCtrl4PtpIp::shiftState4PowerON(DevItf* itf)
{
    if (itf == nullptr) {
        ctrl4PtpIpTrace("shiftState4PowerON |[ERROR]no device");
        return;
    }
    itf->power = 1;
}

// Clears the flag but leaves the transport handle open. cmd_common refuses the device from here
// on, while escape and the lapi calls still reach the library, as they do not refuse on the flag.
void CPTPCtrl4PtpIp::shiftState4Shutdonw(DevItf* itf)
{
    if (itf == nullptr) {
        ctrl4PtpIpTrace("shiftState4Shutdonw |[WARNING]no device");
        return;
    }
    itf->power = 0;
    ctrl4PtpIpTrace("shiftState4Shutdonw |shut down hDev=%.8x", itf->dev);
}

bool CPTPCtrl4PtpIp::isPowerON(DevItf* itf)
{
    if (itf == nullptr) {
        ctrl4PtpIpTrace("isPowerON |[WARNING]no device");
        return false;
    }
    return itf->power != 0;
}

// Runs a whole transaction in one hapiEscape call, each direction's header and payload lying in
// one block. True means only that the transport finished: a camera's refusal also gives true, so
// the response code needs its own check, as checkPtpResponse does.
bool CPTPCtrl4PtpIp::cmd_common(DevItf* itf, std::uint16_t code, cPTPBUF* dataOut, cPTPBUF* dataIn,
    const std::uint32_t* parameters)
{
    if (itf == nullptr || !isPowerON(itf)) {
        ctrl4PtpIpTrace("cmd_common |[ERROR]device missing or off code=0x%.4x", code);
        if (dataIn != nullptr) {
            dataIn->transportResult = ptp_hr::kInvalidArg;
        }
        return false;
    }
    Ope2PhaseDat scratch{};
    const Ope2PhaseDat& row = get_ope2phaseDat(code, &scratch);
    // The table's size applies to the operation's own direction: a data-in row of 512 bytes gives
    // 0 out and 512 in.
    const std::uint64_t defaultOut = row.phase == kPtpPhaseDataOut ? row.defaultSize : 0;
    const std::uint64_t defaultIn = row.phase == kPtpPhaseDataIn ? row.defaultSize : 0;
    cPTPBUF ownOut(cPTPBUF::kDataOutHeaderRoom);
    cPTPBUF ownIn(cPTPBUF::kDataInHeaderRoom);
    cPTPBUF* out = dataOut;
    cPTPBUF* in = dataIn;
    bool ready = true;
    if (out == nullptr) {
        out = &ownOut;
        ready = ownOut.allocate(defaultOut) != nullptr;
    } else if (out->block() == nullptr) {
        // A caller's buffer without a block gets size 0, not the table's default, so a caller
        // expecting a payload allocates it beforehand.
        ready = out->allocate(0) != nullptr;
    }
    if (in == nullptr) {
        in = &ownIn;
        ready = ready && ownIn.allocate(defaultIn) != nullptr;
    } else if (in->block() == nullptr) {
        ready = ready && in->allocate(0) != nullptr;
    }
    // The headers are written in front of the payloads: the rooms must be the headers' sizes.
    if (!ready || out->headerRoom() != kPtpInHeaderSize || in->headerRoom() != kPtpOutHeaderSize) {
        ctrl4PtpIpTrace("cmd_common |[ERROR]no buffer for [%s]", row.name);
        in->transportResult = ready ? ptp_hr::kInvalidArg : ptp_hr::kOutOfMemory;
        in->received = 0;
        return false;
    }
    PtpInData request{};
    // Count and phase come from the operation table, so a non-null parameters array needs at least
    // that many entries, up to five.
    request.operationCode = row.code;
    request.parameterCount = row.parameterCount;
    request.nextPhase = row.phase;
    for (std::uint32_t i = 0; parameters != nullptr && i < row.parameterCount && i < 5; ++i) {
        request.parameters[i] = parameters[i];
    }
    std::memcpy(out->block(), &request, sizeof request);
    // Clears the response header, so a reused buffer cannot show an earlier OK after a failed
    // transaction.
    std::memset(in->block(), 0, kPtpOutHeaderSize);
    std::uint64_t actual = 0;
    const std::uint32_t result = ptpip_.hapiEscape(itf->dev,
        reinterpret_cast<PtpInData*>(out->block()), out->capacity() + kPtpInHeaderSize,
        reinterpret_cast<PtpOutData*>(in->block()), in->capacity() + kPtpOutHeaderSize, &actual);
    // actual includes the response header: header plus 8 bytes gives 8. A count at or below the
    // header gives 0 instead of wrapping the unsigned subtraction.
    in->received = actual > kPtpOutHeaderSize ? actual - kPtpOutHeaderSize : 0;
    in->transportResult = result;
    const bool done = !ptp_hr::failed(result);
    if (!done) {
        ctrl4PtpIpTrace(
            "cmd_common |[FAILED]hapiEscape(%#.8x) [%s] hDev=%.8x", result, row.name, itf->dev);
    }
    if (row.dump != nullptr) {
        row.dump(row.name, out, in, parameters);
    }
    return done;
}

// The URL serves only to name the host. After a failed open *itf is null, and the power step then
// merely traces a missing device.
std::uint32_t CPTPCtrl4PtpIp::openDevice(std::uint32_t protocolVersion, const char16_t* url,
    std::uint16_t port, PtpIpGuid initiatorGuid, const char16_t* friendlyName, DevItf** itf)
{
    std::wstring wideUrl;
    for (const char16_t* c = url; c != nullptr && *c != 0; ++c) {
        wideUrl.push_back(static_cast<wchar_t>(*c));
    }
    std::vector<wchar_t> host(kHostMaxChars + 1, 0);
    std::vector<wchar_t> path(kHostMaxChars + 1, 0);
    std::uint16_t urlPort = 0;
    if (url == nullptr
        || !sSub_httpUrl2Name(wideUrl.c_str(), host.data(), static_cast<std::uint32_t>(host.size()),
            &urlPort, path.data(), static_cast<std::uint32_t>(path.size()))) {
        ctrl4PtpIpTrace(
            "openDevice |[FAILED]sSub_httpUrl2Name url=%s", WideToUtf8(wideUrl).c_str());
        return upnp::kResultFailed;
    }
    // The camera is opened on the port asked for, not the one of its description's URL.
    std::u16string hostText;
    for (const wchar_t* c = host.data(); *c != 0; ++c) {
        hostText.push_back(static_cast<char16_t>(*c));
    }
    const std::uint32_t result
        = createDevItf(protocolVersion, hostText.c_str(), port, initiatorGuid, friendlyName, itf);
    if (itf != nullptr) {
        shiftState4PowerON(*itf);
    }
    return result;
}

// The tree keeps the new device; the caller borrows the pointer and ends it with closeDevice, not
// delete. Any nonzero open result counts as failure, and its exact code goes to the trace while
// the caller gets kResultFailed.
std::uint32_t CPTPCtrl4PtpIp::createDevItf(std::uint32_t protocolVersion, const char16_t* host,
    std::uint16_t port, PtpIpGuid initiatorGuid, const char16_t* friendlyName, DevItf** itf)
{
    if (itf == nullptr) {
        ctrl4PtpIpTrace("createDevItf |[ERROR]invalid argument");
        return upnp::kResultInvalidArg;
    }
    *itf = nullptr;
    auto* made = new (std::nothrow) DevItf;
    if (made == nullptr) {
        return upnp::kResultOutOfMemory;
    }
    const std::uint32_t result = ptpip_.lapiOpenDevice(
        protocolVersion, host, port, initiatorGuid, friendlyName, &made->dev);
    if (result != 0) {
        std::string hostText;
        for (const char16_t* c = host; c != nullptr && *c != 0; ++c) {
            hostText.push_back(static_cast<char>(*c < 0x80 ? *c : '?'));
        }
        ctrl4PtpIpTrace("createDevItf |[FAILED]lapiOpenDevice(%#.8x) host=%s port=%u", result,
            hostText.c_str(), port);
        destroyDevItf(made, ptpip_);
        return upnp::kResultFailed;
    }
    if (devices_.create_node(made) == nullptr) {
        ctrl4PtpIpTrace("createDevItf |[FAILED]device set hDev=%.8x", made->dev);
        // The connection is already open, so this closes it as well as freeing the object.
        destroyDevItf(made, ptpip_);
        return upnp::kResultFailed;
    }
    *itf = made;
    ctrl4PtpIpTrace("createDevItf |opened hDev=%.8x", made->dev);
    return upnp::kResultOk;
}

// Answers OK even for null or a device the tree does not know. With the power off first, an event
// wait that fails during the close can be traced as a shutdown instead of a failure.
std::uint32_t CPTPCtrl4PtpIp::closeDevice(DevItf* itf)
{
    shiftState4Shutdonw(itf);
    if (itf != nullptr) {
        void* item = nullptr;
        devices_.destroy_node(itf, &item);
    }
    return upnp::kResultOk;
}

std::uint32_t CPTPCtrl4PtpIp::getLastReplyTick(DevItf* itf)
{
    if (itf == nullptr) {
        ctrl4PtpIpTrace("getLastReplyTick |[ERROR]no device");
        return 0;
    }
    return ptpip_.getLastReplyTick(itf->dev);
}

// The PTP request lies directly behind cmd and the response directly behind reply, so both blocks
// need that extra room. A transport failure is the return value, but a camera's refusal returns
// kResultOk with the code in dwWLError: response 0x2019 gives 0x102019.
std::uint32_t CPTPCtrl4PtpIp::escape(DevItf* itf, EscapeCmd* cmd, EscapeCmdReply* reply)
{
    if (itf == nullptr || cmd == nullptr || reply == nullptr) {
        ctrl4PtpIpTrace("escape |[ERROR]invalid argument");
        return upnp::kResultInvalidArg;
    }
    if (cmd->EscapeCode != kEscapeCodeTransaction) {
        ctrl4PtpIpTrace(
            "escape |[ERROR]escape code %#.8x client=%.8x", cmd->EscapeCode, cmd->hClientFromWL);
        return upnp::kResultInvalidArg;
    }
    auto* in = reinterpret_cast<PtpInData*>(cmd + 1);
    auto* out = reinterpret_cast<PtpOutData*>(reply + 1);
    // Sessions belong to the camera instance, never to a relayed client.
    if (in->operationCode == kPtpOpenSession || in->operationCode == kPtpCloseSession) {
        // The client gets a header-only OK reply, and nothing is sent to the camera.
        out->responseCode = kPtpResponseOk;
        reply->dwWLError = 0;
        reply->actualSize = static_cast<std::uint32_t>(kPtpOutHeaderSize);
        return upnp::kResultOk;
    }
    std::uint64_t actual = 0;
    const std::uint32_t result
        = ptpip_.hapiEscape(itf->dev, in, cmd->InDatSize, out, cmd->OutDatSize, &actual);
    reply->actualSize = static_cast<std::uint32_t>(actual);
    if (ptp_hr::failed(result)) {
        ctrl4PtpIpTrace("escape |[FAILED]hapiEscape(%#.8x) client=%.8x code=0x%.4x", result,
            cmd->hClientFromWL, in->operationCode);
        return convPtpipStat(result);
    }
    reply->dwWLError = out->responseCode == kPtpResponseOk ? 0 : upnp::ptpResult(out->responseCode);
    return upnp::kResultOk;
}

// Common ending of the lapi calls other than lapiReceiveEvent. The flags change only the trace:
// quietGone drops the line for a lost connection, and cancelIsWarning softens a cancel's tag. The
// returned code stays the same.
std::uint32_t CPTPCtrl4PtpIp::mapped(
    const char* method, DevItf* itf, std::uint32_t result, bool quietGone, bool cancelIsWarning)
{
    if (!ptp_hr::failed(result)) {
        return upnp::kResultOk;
    }
    const std::uint32_t code = convPtpipStat(result);
    if (quietGone && result == ptp_hr::kNetworkGone) {
        return code;
    }
    const char* tag = cancelIsWarning && code == upnp::kResultCancelled ? "[WARNING]" : "[FAILED]";
    ctrl4PtpIpTrace("%s |%s(%#.8x) hDev=%.8x", method, tag, result, itf->dev);
    return code;
}

// First stage of a split transaction: the payload follows through lapiWriteData, or lapiIsReadData
// and lapiReadData, and lapiReceiveResponse ends it. Session operations answer OK without being
// sent, as in escape.
std::uint32_t CPTPCtrl4PtpIp::lapiSendRequest(DevItf* itf, PtpInData* in, std::uint32_t dataOutSize)
{
    if (itf == nullptr) {
        ctrl4PtpIpTrace("lapiSendRequest |[ERROR]no device");
        return upnp::kResultInvalidArg;
    }
    if (in != nullptr
        && (in->operationCode == kPtpOpenSession || in->operationCode == kPtpCloseSession)) {
        return upnp::kResultOk;
    }
    return mapped(
        "lapiSendRequest", itf, ptpip_.lapiSendRequest(itf->dev, in, dataOutSize), false, false);
}

// A cancel can end a transfer in the normal course, so this and the two read calls trace it as a
// warning.
std::uint32_t CPTPCtrl4PtpIp::lapiWriteData(
    DevItf* itf, const void* data, std::uint64_t size, std::uint64_t* actual)
{
    if (itf == nullptr) {
        ctrl4PtpIpTrace("lapiWriteData |[ERROR]no device");
        return upnp::kResultInvalidArg;
    }
    return mapped(
        "lapiWriteData", itf, ptpip_.lapiWriteData(itf->dev, data, size, actual), false, true);
}

std::uint32_t CPTPCtrl4PtpIp::lapiIsReadData(DevItf* itf, std::uint64_t* dataInSize)
{
    if (itf == nullptr) {
        ctrl4PtpIpTrace("lapiIsReadData |[ERROR]no device");
        return upnp::kResultInvalidArg;
    }
    return mapped("lapiIsReadData", itf, ptpip_.lapiIsReadData(itf->dev, dataInSize), false, true);
}

std::uint32_t CPTPCtrl4PtpIp::lapiReadData(
    DevItf* itf, void* buffer, std::uint64_t size, std::uint64_t* actual)
{
    if (itf == nullptr) {
        ctrl4PtpIpTrace("lapiReadData |[ERROR]no device");
        return upnp::kResultInvalidArg;
    }
    return mapped(
        "lapiReadData", itf, ptpip_.lapiReadData(itf->dev, buffer, size, actual), false, true);
}

// OK covers the transport alone; the camera's verdict is in out->responseCode, for the caller to
// check.
std::uint32_t CPTPCtrl4PtpIp::lapiReceiveResponse(DevItf* itf, PtpOutData* out)
{
    if (itf == nullptr) {
        ctrl4PtpIpTrace("lapiReceiveResponse |[ERROR]no device");
        return upnp::kResultInvalidArg;
    }
    return mapped(
        "lapiReceiveResponse", itf, ptpip_.lapiReceiveResponse(itf->dev, out), false, false);
}

// Does its own tracing because the power flag matters here: once it is cleared, a failure is put
// down to the shutdown. A lost connection or a cancel is tested first and keeps its own wording.
// The returned code does not depend on the flag.
std::uint32_t CPTPCtrl4PtpIp::lapiReceiveEvent(DevItf* itf, PtpIpEventData* event)
{
    if (itf == nullptr) {
        ctrl4PtpIpTrace("lapiReceiveEvent |[ERROR]no device");
        return upnp::kResultInvalidArg;
    }
    const std::uint32_t result = ptpip_.lapiReceiveEvent(itf->dev, event);
    if (!ptp_hr::failed(result)) {
        return upnp::kResultOk;
    }
    const std::uint32_t code = convPtpipStat(result);
    if (code == upnp::systemResult(0x37)) {
        ctrl4PtpIpTrace("lapiReceiveEvent |[WARNING]connection gone hDev=%.8x", itf->dev);
    } else if (code == upnp::kResultCancelled) {
        ctrl4PtpIpTrace("lapiReceiveEvent |[WARNING]cancelled hDev=%.8x", itf->dev);
    } else if (itf->power == 0) {
        ctrl4PtpIpTrace("lapiReceiveEvent |[WARNING]camera shut down hDev=%.8x", itf->dev);
    } else {
        ctrl4PtpIpTrace("lapiReceiveEvent |[FAILED](%#.8x) hDev=%.8x", result, itf->dev);
    }
    return code;
}

// A lost connection leaves nothing to cancel, so it goes untraced, though the caller still gets
// the failure code.
std::uint32_t CPTPCtrl4PtpIp::lapiCancelTransaction(DevItf* itf, std::uint32_t transactionId)
{
    if (itf == nullptr) {
        ctrl4PtpIpTrace("lapiCancelTransaction |[ERROR]no device");
        return upnp::kResultInvalidArg;
    }
    return mapped("lapiCancelTransaction", itf,
        ptpip_.lapiCancelTransaction(itf->dev, transactionId), true, false);
}

std::uint32_t CPTPCtrl4PtpIp::lapiCancelReceiveEvent(DevItf* itf)
{
    if (itf == nullptr) {
        ctrl4PtpIpTrace("lapiCancelReceiveEvent |[ERROR]no device");
        return upnp::kResultInvalidArg;
    }
    return mapped(
        "lapiCancelReceiveEvent", itf, ptpip_.lapiCancelReceiveEvent(itf->dev), true, false);
}

std::uint32_t CPTPCtrl4PtpIp::lapiChangePacketSize(
    DevItf* itf, std::uint32_t size, std::uint32_t* newSize)
{
    if (itf == nullptr) {
        ctrl4PtpIpTrace("lapiChangePacketSize |[ERROR]no device");
        return upnp::kResultInvalidArg;
    }
    return mapped("lapiChangePacketSize", itf, ptpip_.lapiChangePacketSize(itf->dev, size, newSize),
        true, false);
}
