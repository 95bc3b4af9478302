/*
 * Converts between GUID text and Guid values and reads the fields that a camera packs into the
 * last eight bytes of its UDN. Parsing brings the accepted spellings to the braced form and leaves
 * the validation to GuidFromString.
 */
#include "upnp/detector/UpnpGuid.h"

#include "platform/TextEncoding.h"
#include "platform/com/ComGuid.h"

#include <cstdio>

namespace upnp {

namespace {

bool StartsWithUuid(std::string_view text)
{
    static constexpr std::string_view kPrefix = "uuid:";
    if (text.size() < kPrefix.size()) {
        return false;
    }
    for (std::size_t i = 0; i < kPrefix.size(); ++i) {
        // The cast matters: tolower is undefined for negative char values, which bytes above 0x7F
        // may give.
        if (std::tolower(static_cast<unsigned char>(text[i])) != kPrefix[i]) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::optional<Guid> parseUpnpGuid(std::string_view text)
{
    if (StartsWithUuid(text)) {
        text.remove_prefix(5);
    }
    std::string braced(text);
    if (braced.empty() || braced.front() != '{') {
        braced = "{" + braced + "}";
    }
    return GuidFromString(Utf8ToWide(braced));
}

bool sameGuid(const Guid& a, const Guid& b)
{
    return a == b;
}

Guid specialTargetId()
{
    return Guid{0, 0, 0, {0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}};
}

Guid unsetTargetId()
{
    return Guid{0xFFFFFFFF, 0xFFFF, 0xFFFF, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}};
}

std::string macText(const Guid& udn)
{
    // Six pairs of digits, five colons and the NUL make exactly 18.
    char text[18];
    std::snprintf(text, sizeof text, "%02X:%02X:%02X:%02X:%02X:%02X", udn.data4[2], udn.data4[3],
        udn.data4[4], udn.data4[5], udn.data4[6], udn.data4[7]);
    return text;
}

unsigned pairingVersion(const Guid& udn)
{
    // A UDN whose fourth group is "0001" has data4[0] = 0x00 and data4[1] = 0x01, which gives
    // 0x0100.
    return static_cast<unsigned>(udn.data4[1]) << 8 | udn.data4[0];
}

std::string guidText(const Guid& g)
{
    // The text takes 38 characters and a NUL.
    char text[40];
    std::snprintf(text, sizeof text, "{%.8X-%.4X-%.4X-%.2X%.2X-%.2X%.2X%.2X%.2X%.2X%.2X}", g.data1,
        g.data2, g.data3, g.data4[0], g.data4[1], g.data4[2], g.data4[3], g.data4[4], g.data4[5],
        g.data4[6], g.data4[7]);
    return text;
}

}  // namespace upnp
