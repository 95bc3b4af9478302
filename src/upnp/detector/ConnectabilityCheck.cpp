/*
 * Decides from a device's description whether its camera may be opened. isConnectable fetches the
 * document and hands its text to checkBody, which reads the vendor elements, turns devices away by
 * onService and pairing version, and then compares the target id with the ids from the settings. A
 * device showing the special target id is instead looked up by its MAC among the pairing requests
 * of the reader, and without a request it is reported through the event sink.
 */
#include "upnp/detector/ConnectabilityCheck.h"

#include "platform/TextEncoding.h"
#include "upnp/detector/DescriptionText.h"
#include "upnp/detector/UpnpGuid.h"
#include "upnp/log/dbgOut.h"

#include <vector>

namespace upnp {

namespace {

constexpr std::uint16_t kPtpIpPort = 15740;
constexpr unsigned kMaxPairingVersion = 0x0100;

// Digits of the base, stopping at the first other character, without overflow past 32 bits.
std::uint32_t LeadingNumber(const std::string& text, int base)
{
    // Text that is empty or only blanks gives 0, the same as text without a leading digit.
    std::size_t at = text.find_first_not_of(" \t");
    if (at == std::string::npos) {
        return 0;
    }
    if (base == 16 && text.compare(at, 2, "0x") == 0) {
        at += 2;
    }
    std::uint64_t value = 0;
    for (; at < text.size(); ++at) {
        const char c = text[at];
        const int digit = (c >= '0' && c <= '9')   ? c - '0'
            : (base == 16 && c >= 'a' && c <= 'f') ? c - 'a' + 10
            : (base == 16 && c >= 'A' && c <= 'F') ? c - 'A' + 10
                                                   : -1;
        if (digit < 0) {
            break;
        }
        // The value is at most 0xFFFFFFFF before each step, so the product fits in 64 bits and is
        // then cut back: decimal 4294967296 gives 4294967295, and further digits leave it there.
        value = std::min<std::uint64_t>(value * static_cast<unsigned>(base) + digit, 0xFFFFFFFF);
    }
    return static_cast<std::uint32_t>(value);
}

}  // namespace

ConnectabilityCheck::ConnectabilityCheck(DescriptionSource& descriptions,
    DetectorSettingsSource& settings, wsCPairingCmdReader& reader, PairingEventSink& events)
    : descriptions_(descriptions)
    , settings_(settings)
    , reader_(reader)
    , events_(events)
{ }

int ConnectabilityCheck::isConnectable(
    const std::string& descriptionUrl, const Guid& udn, ConnectTarget* out)
{
    upnp::cLISTBUF buffer;
    const DetectorResult fetched = descriptions_.getDevDesc(descriptionUrl, buffer);
    const std::size_t size = buffer.getTotalUseSize();
    if (fetched != kResultOk || size == 0) {
        dbgOut("isConnectable |[FAILED] getDevDesc() result=0x%X size=%zu", fetched, size);
        return 0;
    }
    std::string body(size, '\0');
    std::size_t count = 0;
    if (!buffer.readData(body.data(), size, 0, &count, false)) {
        dbgOut("isConnectable |[FAILED] readData()");
        return 0;
    }
    body.resize(count);
    return checkBody(body, udn, out);
}

int ConnectabilityCheck::checkBody(std::string_view body, const Guid& udn, ConnectTarget* out)
{
    // A missing or unparsable X_targetId leaves the unset id, which then goes through the same
    // comparisons below.
    Guid target = unsetTargetId();
    std::uint32_t onService = 1;
    int result = 0;
    if (const auto text = vendorElementText(body, VendorElement::TargetId)) {
        if (const std::optional<Guid> parsed = parseUpnpGuid(*text)) {
            target = *parsed;
        } else {
            dbgOut("isConnectable |[WARNING] X_targetId not a GUID");
        }
    }
    // Cleared first, so that a reused ConnectTarget does not keep the usbId of an earlier device.
    out->usbId = 0;
    if (const auto text = vendorElementText(body, VendorElement::DeviceUsbId);
        text && !text->empty()) {
        out->usbId = LeadingNumber(*text, 16);
    }
    const auto onServiceText = vendorElementText(body, VendorElement::OnService);
    if (onServiceText) {
        onService = LeadingNumber(*onServiceText, 10);
    }
    // A missing element counts as 1, and 1 ends the check with result 0. An element without
    // leading digits reads as 0 and goes on to the version check.
    if (!onServiceText || onService == 1) {
        dbgOut("isConnectable |onService(1)");
    } else if (pairingVersion(udn) > kMaxPairingVersion) {
        dbgOut("isConnectable |[WARNING] pairing version=0x%04X", pairingVersion(udn));
    } else {
        const std::vector<std::wstring> ids = settings_.targetIds();
        if (sameGuid(target, specialTargetId())) {
            const CameraTexts texts = cameraTexts(body);
            if (reader_.isRequested(texts.mac)) {
                reader_.removeRequest(texts.mac);
                // The first stored id takes the place of the special one. With no stored id, or a
                // first one that does not parse, the special id stays and the result is still 1.
                if (!ids.empty()) {
                    if (const auto first = parseUpnpGuid(WideToUtf8(ids.front()))) {
                        target = *first;
                    }
                }
                result = 1;
            } else {
                events_.writeEvent("Added," + texts.model + "," + texts.mac + "," + texts.ip);
                dbgOut("isConnectable |pairingID not conform");
            }
        } else {
            for (const std::wstring& id : ids) {
                const std::optional<Guid> parsed = parseUpnpGuid(WideToUtf8(id));
                // A stored id that does not parse is passed over and does not end the search.
                if (parsed && sameGuid(*parsed, target)) {
                    result = 1;
                    break;
                }
            }
            if (result == 0) {
                dbgOut("isConnectable |pairingID not conform");
            }
        }
    }
    if (result == 1) {
        // The stored onService is never 1, since that value was turned away above.
        out->target = target;
        out->port = kPtpIpPort;
        out->onService = onService;
    }
    dbgOut("isConnectable |port=%u targetId=%s onService=%u", kPtpIpPort, guidText(target).c_str(),
        onService);
    return result;
}

}  // namespace upnp
