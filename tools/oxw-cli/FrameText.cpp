#include "FrameText.h"

#include <cstdio>

namespace {

constexpr int64_t kHeaderSize = 12;

int32_t ReadInt32(const uint8_t* data)
{
    return static_cast<int32_t>(static_cast<uint32_t>(data[0]) | static_cast<uint32_t>(data[1]) << 8
        | static_cast<uint32_t>(data[2]) << 16 | static_cast<uint32_t>(data[3]) << 24);
}

}  // namespace

std::string DescribeFrame(const uint8_t* data, int32_t length)
{
    if (length < kHeaderSize)
        return {};
    int64_t width = ReadInt32(data);
    int64_t height = ReadInt32(data + 4);
    int64_t bytesPerPixel = ReadInt32(data + 8);
    // Each factor is at most the length, so no product below overflows 64 bits.
    if (width <= 0 || height <= 0 || bytesPerPixel <= 0 || width > length || height > length
        || bytesPerPixel > 16 || width * height > length
        || kHeaderSize + width * height * bytesPerPixel != length)
        return {};
    char line[160];
    int used = std::snprintf(line, sizeof line,
        "frame width=%lld height=%lld bytes_per_pixel=%lld payload=%lld first_pixel=",
        static_cast<long long>(width), static_cast<long long>(height),
        static_cast<long long>(bytesPerPixel), static_cast<long long>(length - kHeaderSize));
    std::string text(line, static_cast<size_t>(used));
    for (int64_t index = 0; index < bytesPerPixel; ++index) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02x", data[kHeaderSize + index]);
        text += hex;
    }
    return text;
}
