#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Standard Base64 with "=" padding and no line breaks; an empty input gives an empty text.
std::string Base64Encode(const std::uint8_t* bytes, std::size_t length);
