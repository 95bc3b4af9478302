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
        const std::size_t equals = part.find('=');
        const std::string key = part.substr(0, equals);
        const std::string value = equals == std::string::npos ? "" : part.substr(equals + 1);
        if (key == "dialect") {
            char* end = nullptr;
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
        } else {
            *error = "unknown camera option: " + key;
            return false;
        }
    }
    if (first) {
        *error = "a camera needs an address";
        return false;
    }
    return true;
}

}  // namespace simcam
