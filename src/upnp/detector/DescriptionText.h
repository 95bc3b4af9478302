#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// What the detector reads of a camera's device description: the text of an element found by its
// exact opening tag, from the first ">" at or after the tag up to the next "<", never past the
// body. Texts are cut to the fields that hold them.
namespace upnp {

inline constexpr std::size_t kModelNameMax = 127;
inline constexpr std::size_t kIpTextMax = 127;
inline constexpr std::size_t kFieldTextMax = 255;

enum class VendorElement { TargetId, DeviceUsbId, OnService };

// nullopt when the tag is missing or no "<" closes the text.
std::optional<std::string> elementText(
    std::string_view body, std::string_view openingTag, std::size_t maxChars);
// "<ns:X_... xmlns:ns=\"urn:schemas-norva-com:schema-upnp\">" exactly.
std::optional<std::string> vendorElementText(std::string_view body, VendorElement element);

// The fields of the camera texts ("Added,%S,%S,%S"): model name, MAC (empty without a UDN that
// is a GUID) and IP address, each without commas or control characters (spaces in their place).
struct CameraTexts {
    std::string model;
    std::string mac;
    std::string ip;
};
CameraTexts cameraTexts(std::string_view body);

// The IP text of an URLBase: after its first 7 characters up to the first ":" (or "/" when it
// has no port); empty when it is shorter.
std::string ipOfUrlBase(const std::string& urlBase);

}  // namespace upnp
