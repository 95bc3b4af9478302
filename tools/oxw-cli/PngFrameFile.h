#pragma once

#include <cstdint>
#include <string>

// Writes the picture of a frame message (int32 width, height and bytes per pixel 4, then BGRA
// rows) as an RGB PNG file, the alpha left out so that the picture shows as the camera sent it.
// False when the bytes are no such frame or the file cannot be written.
bool SaveFrameAsPng(const uint8_t* data, int32_t length, const std::string& path);
