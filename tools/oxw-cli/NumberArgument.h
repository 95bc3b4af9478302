#pragma once

#include <cstdint>
#include <string>

// A whole argument in decimal; false for anything else.
bool ParseInt(const std::string& text, int32_t& value);

// "WxH" for a frame whose BGRA pixels fit a frame channel's header.
bool ParseSize(const std::string& text, int32_t& width, int32_t& height);
