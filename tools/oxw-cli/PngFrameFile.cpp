#include "PngFrameFile.h"

#include <png.h>

#include <cstring>
#include <vector>

namespace {

constexpr int64_t kHeaderSize = 12;
constexpr int64_t kMaxDimension = 16384;

int32_t ReadInt32(const uint8_t* data)
{
    int32_t value = 0;
    std::memcpy(&value, data, sizeof value);
    return value;
}

}  // namespace

bool SaveFrameAsPng(const uint8_t* data, int32_t length, const std::string& path)
{
    if (length < kHeaderSize) {
        return false;
    }
    const int64_t width = ReadInt32(data);
    const int64_t height = ReadInt32(data + 4);
    if (ReadInt32(data + 8) != 4 || width <= 0 || height <= 0 || width > kMaxDimension || height > kMaxDimension ||
        kHeaderSize + width * height * 4 != length) {
        return false;
    }
    const uint8_t* bgra = data + kHeaderSize;
    std::vector<uint8_t> rgb(static_cast<size_t>(width * height * 3));
    for (int64_t pixel = 0; pixel < width * height; ++pixel) {
        rgb[pixel * 3] = bgra[pixel * 4 + 2];
        rgb[pixel * 3 + 1] = bgra[pixel * 4 + 1];
        rgb[pixel * 3 + 2] = bgra[pixel * 4];
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGB;
    const bool written = png_image_write_to_file(&image, path.c_str(), 0, rgb.data(), 0, nullptr) != 0;
    png_image_free(&image);
    return written;
}
