/*
 * Picks single texts out of a description by plain string search, so entities and nested markup
 * are not interpreted. cameraTexts passes each element through elementText with a length limit and
 * turns a missing one into an empty field instead of an error. Model and address are cleaned of
 * separators afterwards; the MAC is rebuilt from the parsed UDN and needs no cleaning.
 */
#include "upnp/detector/DescriptionText.h"

#include "upnp/detector/UpnpGuid.h"

namespace upnp {

namespace {

// Ends with the tag's own ">", the first one in the whole tag, which is where elementText starts
// the text.
constexpr std::string_view kVendorNamespace = "\"urn:schemas-norva-com:schema-upnp\">";

// The camera texts are comma-separated lines: a comma or a control character (a NUL included)
// from a description would shift or cut the fields, so each becomes a space.
std::string fieldText(std::string text)
{
    for (char& c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == ',' || byte < 0x20 || byte == 0x7F) {
            c = ' ';
        }
    }
    return text;
}

}  // namespace

std::optional<std::string> elementText(
    std::string_view body, std::string_view openingTag, std::size_t maxChars)
{
    const std::size_t tag = body.find(openingTag);
    if (tag == std::string_view::npos) {
        return std::nullopt;
    }
    // Starting at the tag itself finds its closing ">": for "<URLBase>" at 0 that is 8, and the
    // text begins at 9.
    const std::size_t open = body.find('>', tag);
    if (open == std::string_view::npos) {
        return std::nullopt;
    }
    const std::size_t close = body.find('<', open + 1);
    if (close == std::string_view::npos) {
        return std::nullopt;
    }
    // The limit counts bytes. An element without text gives an empty string, not nullopt.
    return std::string(body.substr(open + 1, std::min(close - open - 1, maxChars)));
}

std::optional<std::string> vendorElementText(std::string_view body, VendorElement element)
{
    const char* name = element == VendorElement::TargetId ? "X_targetId"
        : element == VendorElement::DeviceUsbId           ? "X_deviceUsbId"
                                                          : "X_onService";
    const std::string tag
        = std::string("<ns:") + name + " xmlns:ns=" + std::string(kVendorNamespace);
    return elementText(body, tag, kFieldTextMax);
}

std::string ipOfUrlBase(const std::string& urlBase)
{
    if (urlBase.size() < 7) {
        return {};
    }
    const std::string rest = urlBase.substr(7);
    return rest.substr(0, std::min(rest.find_first_of(":/"), kIpTextMax));
}

CameraTexts cameraTexts(std::string_view body)
{
    CameraTexts texts;
    texts.model = fieldText(elementText(body, "<modelName>", kModelNameMax).value_or(""));
    texts.ip = fieldText(ipOfUrlBase(elementText(body, "<URLBase>", kFieldTextMax).value_or("")));
    if (const std::optional<std::string> udn = elementText(body, "<UDN>", kFieldTextMax)) {
        if (const std::optional<Guid> guid = parseUpnpGuid(*udn)) {
            texts.mac = macText(*guid);
        }
    }
    return texts;
}

}  // namespace upnp
