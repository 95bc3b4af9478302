/*
 * Describes PTP operations by their 16-bit code: name, debug dump, default buffer size, parameter
 * counts and data phase. One table covers the standard codes from 0x1001 and another the vendor
 * codes from 0x9001. ope2phaseDatOf turns a code straight into an index, so the order of the rows
 * is part of the lookup. A code outside both ranges gets a copy of the default row in storage the
 * caller supplies, and the tables themselves are never written.
 */
#include "upnp/ptp/Ope2PhaseDat.h"

#include "upnp/ptp/PtpDumps.h"
#include "upnp/ptp/PtpEscapeData.h"
#include "upnp/ptp/PtpTrace.h"

namespace {

// Marks operations whose payload comes from the camera, such as GetObjectInfo.
constexpr std::uint32_t kIn = kPtpPhaseDataIn;
// Marks operations that send a payload to the camera, such as SendObjectInfo.
constexpr std::uint32_t kOut = kPtpPhaseDataOut;
// No payload does not mean no answer: GetNumObjects has this phase and still returns one response
// parameter.
constexpr std::uint32_t kNone = kPtpPhaseNoData;

// Codes 0x1001 to 0x101C, in code order.
const Ope2PhaseDat kStandardRows[] = {
    {"GetDeviceInfo", dumpDeviceInfo, 10240, 0x1001, 0, 0, kIn, true},
    {"OpenSession", nullptr, 0, 0x1002, 1, 0, kNone, true},
    {"CloseSession", nullptr, 0, 0x1003, 0, 0, kNone, true},
    {"GetStorageIDs", nullptr, 108, 0x1004, 0, 0, kIn, true},
    {"GetStorageInfo", nullptr, 1048, 0x1005, 1, 0, kIn, true},
    {"GetNumObjects", nullptr, 0, 0x1006, 3, 1, kNone, true},
    {"GetObjectHandles", nullptr, 40004, 0x1007, 3, 0, kIn, true},
    {"GetObjectInfo", dumpObjectInfoFileName, 1148, 0x1008, 1, 0, kIn, true},
    {"GetObject", nullptr, 0, 0x1009, 1, 0, kIn, true},
    {"GetThumb", nullptr, 0, 0x100A, 1, 0, kIn, true},
    {"DeleteObject", nullptr, 0, 0x100B, 2, 0, kNone, true},
    {"SendObjectInfo", dumpSendObjectInfoReply, 0, 0x100C, 2, 3, kOut, true},
    {"SendObject", nullptr, 0, 0x100D, 0, 0, kOut, true},
    {"InitiateCapture", nullptr, 0, 0x100E, 2, 0, kNone, true},
    {"FormatStore", nullptr, 0, 0x100F, 2, 0, kNone, true},
    {"ResetDevice", nullptr, 0, 0x1010, 0, 0, kNone, true},
    {"SelfTest", nullptr, 0, 0x1011, 1, 0, kNone, true},
    {"SetObjectProtection", nullptr, 0, 0x1012, 2, 0, kNone, true},
    {"PowerDown", nullptr, 0, 0x1013, 0, 0, kNone, true},
    {"GetDevicePropDesc", nullptr, 10240, 0x1014, 1, 0, kIn, true},
    {"GetDevicePropValue", nullptr, 1024, 0x1015, 1, 0, kIn, true},
    {"SetDevicePropValue", nullptr, 0, 0x1016, 1, 0, kOut, true},
    {"ResetDevicePropValue", nullptr, 0, 0x1017, 1, 0, kNone, true},
    {"TerminateOpenCapture", nullptr, 0, 0x1018, 1, 0, kNone, true},
    {"MoveObject", nullptr, 0, 0x1019, 3, 0, kNone, true},
    {"CopyObject", nullptr, 0, 0x101A, 3, 1, kNone, true},
    {"GetPartialObject", nullptr, 0, 0x101B, 3, 1, kIn, true},
    {"InitiateOpenCapture", nullptr, 0, 0x101C, 2, 0, kNone, true},
};

// Fills the gaps in the vendor codes, at 0x9007 and from 0x9033 to 0x9039. The row at 0x9007 has
// to stay, since removing it would shift each later row away from its index. The known flag of
// these rows is false, so looking one up writes a warning.
constexpr const char* kInvalid = "___Invalid_Operation___";

// Codes 0x9001 to 0x9039, in code order.
const Ope2PhaseDat kVendorRows[] = {
    {"GetPartialObjectInfo", nullptr, 0, 0x9001, 2, 2, kNone, true},
    {"SetObjectArchive", nullptr, 0, 0x9002, 2, 0, kNone, true},
    {"KeepDeviceOn", nullptr, 0, 0x9003, 0, 0, kNone, true},
    {"LockDeviceUI", nullptr, 0, 0x9004, 1, 0, kNone, false},
    {"UnlockDeviceUI", nullptr, 0, 0x9005, 0, 0, kNone, false},
    {"GetObjectHandleByName", nullptr, 0, 0x9006, 0, 1, kOut, true},
    {kInvalid, nullptr, 0, 0x9007, 0, 0, kNone, false},
    {"InitiateReleaseControl", nullptr, 0, 0x9008, 0, 0, kNone, true},
    {"TerminateReleaseControl", nullptr, 0, 0x9009, 0, 0, kNone, true},
    {"TerminatePlayBackMode", nullptr, 0, 0x900A, 0, 0, kNone, true},
    {"RC_InitiateViewFinder", nullptr, 0, 0x900B, 0, 0, kNone, true},
    {"RC_TerminateViewFinder", nullptr, 0, 0x900C, 0, 0, kNone, true},
    {"RC_ReleaseDoAeAfAwb", nullptr, 0, 0x900D, 1, 0, kNone, true},
    {"GetCustomizeSpec", dumpCustomizeSpec, 20, 0x900E, 0, 0, kIn, true},
    {"GetCustomizeItemInfo", dumpCustomizeItems, 1584, 0x900F, 0, 0, kIn, true},
    {"GetCustomizeData", dumpCustomizeData, 0, 0x9010, 1, 0, kIn, true},
    {"SetCustomizeData", nullptr, 0, 0x9011, 2, 0, kOut, true},
    {"RC_GetCaptureStatus", nullptr, 0, 0x9012, 0, 1, kNone, true},
    {"GetEvent", nullptr, 32, 0x9013, 0, 0, kIn, true},
    {"RC_FocusLock", nullptr, 0, 0x9014, 0, 0, kNone, true},
    {"RC_FocusUnlock", nullptr, 0, 0x9015, 0, 0, kNone, true},
    {"RC_GetLocalReleaseParam", nullptr, 0, 0x9016, 0, 0, kNone, false},
    {"RC_SetLocalReleaseParam", nullptr, 0, 0x9017, 0, 0, kNone, false},
    {"RC_AskAboutPcEvf", nullptr, 0, 0x9018, 0, 0, kNone, true},
    {"SendPartialObject", nullptr, 0, 0x9019, 3, 0, kOut, true},
    {"RC_Capture", nullptr, 0, 0x901A, 0, 0, kNone, true},
    {"GetPartialObjectEx", nullptr, 0, 0x901B, 4, 0, kIn, true},
    {"SetObjectTime", nullptr, 0, 0x901C, 3, 0, kNone, true},
    {"RC_GetViewFinderData", nullptr, 0, 0x901D, 0, 1, kIn, true},
    {"GetObjectAttributes", nullptr, 0, 0x901E, 1, 0, kNone, true},
    {"ChageUSBProtocol", nullptr, 0, 0x901F, 1, 0, kNone, true},
    {"RC_GetChangedReleasePramsList", nullptr, 0, 0x9020, 1, 0, kIn, true},
    {"GetObjectInfoEx", dumpObjectList, 28, 0x9021, 4, 1, kIn, true},
    {"InitiateDirectTransfer", nullptr, 0, 0x9022, 0, 0, kNone, true},
    {"TerminateDirectTransfer", nullptr, 0, 0x9023, 0, 0, kNone, true},
    {"SendObjectInfoBypath", dumpSendObjectInfoReply, 0, 0x9024, 2, 3, kOut, true},
    {"SendObjectBypath", nullptr, 0, 0x9025, 0, 0, kOut, true},
    {"InitiateDirectTransferEx", nullptr, 0, 0x9026, 0, 0, kNone, true},
    {"GetAncillaryObjectHandles", dumpHandleArray, 40004, 0x9027, 3, 0, kIn, true},
    {"InitiateDirectTransferEx2", nullptr, 0, 0x9028, 0, 0, kNone, true},
    {"DT_GetTargetHandles", nullptr, 610004, 0x9029, 0, 0, kIn, true},
    {"DT_NotifyProgress", nullptr, 0, 0x902A, 2, 0, kNone, true},
    {"DT_NotifyCancelAccepted", nullptr, 0, 0x902B, 0, 0, kNone, true},
    {"GetTreeInfoSpec", nullptr, 12, 0x902C, 0, 0, kIn, true},
    {"GetTreeInfo", nullptr, 760000, 0x902D, 0, 1, kIn, true},
    {"GetLeafInfo", nullptr, 76, 0x902E, 1, 0, kIn, true},
    {"PingRequest", nullptr, 0, 0x902F, 0, 0, kNone, true},
    {"SetPairingInfo", nullptr, 0, 0x9030, 1, 0, kOut, true},
    {"GetPairingInfo", nullptr, 25060, 0x9031, 1, 1, kIn, true},
    {"DeletePairingInfo", nullptr, 0, 0x9032, 1, 0, kNone, true},
    {kInvalid, nullptr, 0, 0x9033, 0, 0, kNone, false},
    {kInvalid, nullptr, 0, 0x9034, 0, 0, kNone, false},
    {kInvalid, nullptr, 0, 0x9035, 0, 0, kNone, false},
    {kInvalid, nullptr, 0, 0x9036, 0, 0, kNone, false},
    {kInvalid, nullptr, 0, 0x9037, 0, 0, kNone, false},
    {kInvalid, nullptr, 0, 0x9038, 0, 0, kNone, false},
    {kInvalid, nullptr, 0, 0x9039, 0, 0, kNone, false},
};

constexpr std::size_t kStandardCount = sizeof kStandardRows / sizeof kStandardRows[0];
constexpr std::size_t kVendorCount = sizeof kVendorRows / sizeof kVendorRows[0];
// Adding or dropping a row stops the build here, so the row count and the code range have to be
// changed together. Two swapped rows pass this test; the code comparison in ope2phaseDatOf catches
// them.
static_assert(kStandardCount == 28 && kVendorCount == 57);

}  // namespace

// Its known flag is false, so a lookup that ends here also writes the warning. ope2phaseDatOf
// replaces the code 0x1000 in its copy with the code asked for.
const Ope2PhaseDat kDefaultOpe2PhaseDat
    = {"___Unknown_Operation___", nullptr, 0, 0x1000, 0, 0, kNone, false};

// The index is the code less the first code of its range: 0x1008 gives row 7, GetObjectInfo, and
// 0x902F gives row 46, PingRequest. The result refers to a table row or to the scratch row, so
// scratch must not be null and has to live as long as the reference is used.
const Ope2PhaseDat& ope2phaseDatOf(std::uint16_t code, Ope2PhaseDat* scratch)
{
    ctrlTrace("get_ope2phaseDat |code=0x%.4x", code);
    const Ope2PhaseDat* row = nullptr;
    // The upper bound is exclusive: 0x1001 + 28 is 0x101D, so 0x101C is the last standard code
    // accepted.
    if (code >= 0x1001 && code < 0x1001 + kStandardCount) {
        row = &kStandardRows[code - 0x1001];
    } else if (code >= 0x9001 && code < 0x9001 + kVendorCount) {
        row = &kVendorRows[code - 0x9001];
    }
    // Catches a code outside both ranges and also a row standing at the wrong index, so a
    // misplaced row yields the default and not another operation's sizes and phase.
    if (row == nullptr || row->code != code) {
        *scratch = kDefaultOpe2PhaseDat;
        scratch->code = code;
        row = scratch;
    }
    // Some named rows, such as LockDeviceUI, are also marked as not known. They cause the warning
    // but are returned with their own contents.
    if (!row->known) {
        ctrlTrace("get_ope2phaseDat |[WARNING]Unknown Operation (0x%.4x)", code);
    }
    return *row;
}

// Includes the invalid and unknown rows but not the default one: 28 + 57 = 85.
std::uint32_t ope2phaseDatCount()
{
    return static_cast<std::uint32_t>(kStandardCount + kVendorCount);
}
