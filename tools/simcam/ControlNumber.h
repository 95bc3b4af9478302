#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>

namespace simcam {

// A number of a simcam-ctl command: decimal, or hexadecimal with 0x, and nothing after it.
inline bool ParseControlNumber(const std::string& text, std::uint64_t* value)
{
    if (text.empty()) {
        return false;
    }
    char* end = nullptr;
    *value = std::strtoull(text.c_str(), &end, 0);
    return *end == '\0';
}

}  // namespace simcam
