#pragma once

// Names that scenario files and control commands may use instead of numbers.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace camvexsim {

// A number written in decimal or as 0x followed by hexadecimal digits, with an optional leading
// minus; empty when the text is anything else or leaves the range of a 64-bit integer.
std::optional<int64_t> ParseNumber(std::string_view text);

// A 32-bit value given as signed or unsigned (-1 and 0xFFFFFFFF are the same bits).
std::optional<uint32_t> ParseUInt32Bits(std::string_view text);

// A property id by its name ("av", "iso", "battery", ...) or its number.
std::optional<uint32_t> PropertyByName(std::string_view text);

// The name of a property, or its number in hexadecimal.
std::string PropertyName(uint32_t property);

}  // namespace camvexsim
