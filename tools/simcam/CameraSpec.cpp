/*
 * Turns one camera's comma-separated command line text into a CameraSpec, going through the pieces
 * from left to right. The first piece must be an IPv4 address and the later ones are key=value
 * options, checked before they are stored. The first bad piece ends the parse with a reason in
 * error, while fields set by earlier pieces keep their new values.
 */
#include "CameraSpec.h"

#include <arpa/inet.h>
#include <sstream>

namespace simcam {

bool ParseCameraSpec(const std::string& text, CameraSpec* spec, std::string* error)
{
    std::stringstream parts(text);
    std::string part;
    bool first = true;
    while (std::getline(parts, part, ',')) {
        if (first) {
            in_addr parsed{};
            if (inet_pton(AF_INET, part.c_str(), &parsed) != 1) {
                *error = "not an IPv4 address: " + part;
                return false;
            }
            spec->address = part;
            first = false;
            continue;
        }
        // Without an equals sign the whole piece is the key and the value is empty. So "model"
        // alone sets an empty model, while "storages" alone is refused.
        const std::size_t equals = part.find('=');
        const std::string key = part.substr(0, equals);
        const std::string value = equals == std::string::npos ? "" : part.substr(equals + 1);
        if (key == "dialect") {
            char* end = nullptr;
            // Base 0 takes decimal as well as 0x notation, so 65536 and 0x10000 name the same
            // dialect.
            const unsigned long dialect = std::strtoul(value.c_str(), &end, 0);
            if (value.empty() || *end != '\0'
                || (dialect != 0x10000 && dialect != 0x99D6 && dialect != 0x99C0
                    && dialect != 0x2200)) {
                *error = "dialect must be 0x10000, 0x99D6, 0x99C0 or 0x2200: " + value;
                return false;
            }
            spec->dialect = static_cast<std::uint32_t>(dialect);
        } else if (key == "model") {
            spec->model = value;
        } else if (key == "udn") {
            spec->udn = value;
        } else if (key == "desc") {
            spec->vendorDesc = value;
        } else if (key == "storages" || key == "without" || key == "cut") {
            char* end = nullptr;
            const unsigned long number = std::strtoul(value.c_str(), &end, 0);
            // The limit for without is what 16 bits hold, so the cast below loses nothing. For cut
            // it is 1048576 bytes, and cut=0 is allowed because it means whole.
            const unsigned long limit
                = key == "storages" ? 8 : (key == "without" ? 0xFFFF : 1u << 20);
            if (value.empty() || *end != '\0' || number > limit
                || (key == "storages" && number == 0)) {
                *error = key + " is out of range: " + value;
                return false;
            }
            if (key == "storages") {
                spec->storages = static_cast<std::uint32_t>(number);
            } else if (key == "without") {
                // Repeats add up here, whereas a repeat of another option replaces the earlier
                // value.
                spec->missingOperations.push_back(static_cast<std::uint16_t>(number));
            } else {
                spec->deviceInfoCut = number;
            }
        } else {
            *error = "unknown camera option: " + key;
            return false;
        }
    }
    // Empty text yields no piece at all, so the loop never ran and no address was checked.
    if (first) {
        *error = "a camera needs an address";
        return false;
    }
    return true;
}

}  // namespace simcam
