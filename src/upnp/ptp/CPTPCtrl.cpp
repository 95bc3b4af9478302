/*
 * Answers questions about a camera from its raw DeviceInfo bytes: whether it lists an operation or
 * property code, and where its code lists and strings lie. Each query walks the data set anew with
 * walkDeviceInfo and picks one field, so nothing is cached between calls. The overloads taking a
 * device fetch its DeviceInfo and pass on to those taking bytes. checkPtpResponse stands apart and
 * turns a finished transaction's response code into a detector result.
 */
#include "upnp/ptp/CPTPCtrl.h"

#include "upnp/ptp/PtpDeviceInfoWalker.h"
#include "upnp/ptp/PtpEscapeData.h"
#include "upnp/ptp/PtpTrace.h"

namespace {

// The span points into the caller's DeviceInfo bytes and is valid only as long as they are. A
// field that is present but has no elements still gives true.
bool spanOut(const PtpDeviceInfoFields::Span& span, PtpDataSpan* out)
{
    *out = PtpDataSpan{};
    if (!span.present || out == nullptr) {
        return false;
    }
    out->count = span.count;
    out->first = span.first;
    return true;
}

}  // namespace

bool CPTPCtrl::isSupportedOperation(
    std::uint16_t code, const std::uint8_t* deviceInfo, std::size_t length)
{
    if (deviceInfo == nullptr) {
        return true;
    }
    const PtpDeviceInfoFields fields = walkDeviceInfo(deviceInfo, length);
    if (spanHoldsCode(fields.arrays[static_cast<int>(PtpDeviceInfoArray::Operations)], code)) {
        return true;
    }
    Ope2PhaseDat scratch{};
    ctrlTrace("isSupportedOperation |[%s] is NOT Supported", get_ope2phaseDat(code, &scratch).name);
    return false;
}

bool CPTPCtrl::isSupportedDevProp(
    std::uint16_t code, const std::uint8_t* deviceInfo, std::size_t length)
{
    if (deviceInfo == nullptr) {
        return true;
    }
    const PtpDeviceInfoFields fields = walkDeviceInfo(deviceInfo, length);
    if (spanHoldsCode(fields.arrays[static_cast<int>(PtpDeviceInfoArray::DeviceProps)], code)) {
        return true;
    }
    ctrlTrace("isSupportedDevProp |[WARNING]property 0x%.4x is NOT Supported", code);
    return false;
}

bool CPTPCtrl::isSupportedOperation(std::uint16_t code, DevItf* itf)
{
    if (itf == nullptr) {
        return false;
    }
    const auto info = itf->deviceInfo();
    // A device whose DeviceInfo has not been obtained counts as supporting the code, so that early
    // operations are not blocked.
    return info == nullptr ? true : isSupportedOperation(code, info->data(), info->size());
}

bool CPTPCtrl::isSupportedDevProp(std::uint16_t code, DevItf* itf)
{
    if (itf == nullptr) {
        return false;
    }
    const auto info = itf->deviceInfo();
    return info == nullptr ? true : isSupportedDevProp(code, info->data(), info->size());
}

bool CPTPCtrl::getOperationsSupported(
    const std::uint8_t* deviceInfo, std::size_t length, PtpDataSpan* codes)
{
    return spanOut(
        walkDeviceInfo(deviceInfo, length).arrays[static_cast<int>(PtpDeviceInfoArray::Operations)],
        codes);
}

bool CPTPCtrl::getDevicePropsSupported(
    const std::uint8_t* deviceInfo, std::size_t length, PtpDataSpan* codes)
{
    return spanOut(walkDeviceInfo(deviceInfo, length)
                       .arrays[static_cast<int>(PtpDeviceInfoArray::DeviceProps)],
        codes);
}

bool CPTPCtrl::getModel(const std::uint8_t* deviceInfo, std::size_t length, PtpDataSpan* units)
{
    return spanOut(
        walkDeviceInfo(deviceInfo, length).strings[static_cast<int>(PtpDeviceInfoString::Model)],
        units);
}

bool CPTPCtrl::getDeviceVersion(
    const std::uint8_t* deviceInfo, std::size_t length, PtpDataSpan* units)
{
    return spanOut(walkDeviceInfo(deviceInfo, length)
                       .strings[static_cast<int>(PtpDeviceInfoString::DeviceVersion)],
        units);
}

// The response code is the first two bytes of the block: 0x2001 gives 0, 0x2005 gives 0x102005. A
// buffer without a block reads as code 0 and so fails with 0x100000.
std::uint32_t CPTPCtrl::checkPtpResponse(const cPTPBUF* dataIn)
{
    if (dataIn == nullptr) {
        return upnp::kResultInvalidArg;
    }
    const std::uint16_t code = dataIn->block() == nullptr ? 0 : readLe16(dataIn->block());
    return code == kPtpResponseOk ? upnp::kResultOk : upnp::ptpResult(code);
}
