/*
 * Builds the XML text of a device description from a camera's fields and the plan's overrides. The
 * elements are listed as name and text, and Render looks each one up in the overrides by name,
 * then writes, changes or drops it. The frame around them and the service list are fixed text.
 */
#include "DeviceDescription.h"

#include <vector>

namespace simcam {

namespace {

constexpr const char* kVendorNamespace = "urn:schemas-norva-com:schema-upnp";

struct Element {
    std::string name;
    std::string text;
    // Vendor elements get the ns prefix, and each declares the namespace itself, so dropping one
    // leaves the others valid.
    bool vendor = false;
};

std::string Render(
    const Element& element, const std::map<std::string, DiscoveryPlan::Override>& overrides)
{
    std::string text = element.text;
    const auto changed = overrides.find(element.name);
    if (changed != overrides.end()) {
        // An override without text removes the element: the empty string adds nothing to the
        // document. An override with empty text still writes the element, with nothing in it.
        if (!changed->second.text) {
            return {};
        }
        text = *changed->second.text;
    }
    if (element.vendor) {
        return "<ns:" + element.name + " xmlns:ns=\"" + kVendorNamespace + "\">" + text
            + "</ns:" + element.name + ">\n";
    }
    return "<" + element.name + ">" + text + "</" + element.name + ">\n";
}

}  // namespace

std::string BuildDeviceDescription(const DescriptionFields& fields,
    const std::map<std::string, DiscoveryPlan::Override>& overrides)
{
    // These names are also the keys that overrides are looked up by, so renaming one changes what
    // a desc command must say to reach it.
    const std::vector<Element> device = {
        {"deviceType", kDeviceType},
        {"friendlyName", fields.model},
        {"manufacturer", "Norva Inc."},
        {"modelName", fields.model},
        {"UDN", "uuid:" + fields.udn},
        {"X_targetId", fields.target, true},
        {"X_deviceUsbId", "0", true},
        {"X_onService", "0", true},
    };
    std::string xml = "<?xml version=\"1.0\"?>\n<root xmlns=\"urn:schemas-upnp-org:device-1-0\">\n"
                      "<specVersion><major>1</major><minor>0</minor></specVersion>\n";
    xml += Render({"URLBase", "http://" + fields.address + ":15740/"}, overrides);
    xml += "<device>\n";
    for (const Element& element : device) {
        xml += Render(element, overrides);
    }
    // Appended without Render, so overrides have no effect on the service list.
    xml += std::string("<serviceList><service><serviceType>") + kServiceType
        + "</serviceType><serviceId>urn:schemas-norva-com:serviceId:MDRX-TAVOxaSystemService"
          "</serviceId><SCPDURL>/scpd.xml</SCPDURL><controlURL>/control</controlURL>"
          "<eventSubURL>/event</eventSubURL></service></serviceList>\n";
    xml += "</device>\n</root>\n";
    return xml;
}

}  // namespace simcam
