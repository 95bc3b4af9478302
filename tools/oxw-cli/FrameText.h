#pragma once

#include <cstdint>
#include <string>

// One line for a frame message (int32 width, height and bytes per pixel, then the rows): its
// width, height, bytes per pixel, pixel bytes and first pixel in hexadecimal. Empty when the
// bytes are not a frame message of a consistent size.
std::string DescribeFrame(const uint8_t* data, int32_t length);
