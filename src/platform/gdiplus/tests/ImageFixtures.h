#pragma once

#include <cstdint>
#include <png.h>
#include <string>
#include <turbojpeg.h>
#include <vector>

// Small image files written by the tests themselves.
namespace ImageFixtures {

// A 2 x 1 RGBA PNG: a transparent red pixel (alpha 0), then an opaque green one (alpha 255).
inline std::string TransparentPng()
{
    const uint8_t rgba[] = {255, 0, 0, 0, 0, 255, 0, 255};
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = 2;
    image.height = 1;
    image.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    png_image_write_to_memory(&image, nullptr, &size, 0, rgba, 0, nullptr);
    std::string bytes(size, '\0');
    png_image_write_to_memory(&image, bytes.data(), &size, 0, rgba, 0, nullptr);
    bytes.resize(size);
    return bytes;
}

// A PNG of one grey level (no alpha channel) of that size.
inline std::string GreyPng(uint32_t width, uint32_t height, uint8_t level)
{
    const std::vector<uint8_t> grey(std::size_t{width} * height, level);
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = width;
    image.height = height;
    image.format = PNG_FORMAT_GRAY;
    png_alloc_size_t size = 0;
    png_image_write_to_memory(&image, nullptr, &size, 0, grey.data(), 0, nullptr);
    std::string bytes(size, '\0');
    png_image_write_to_memory(&image, bytes.data(), &size, 0, grey.data(), 0, nullptr);
    bytes.resize(size);
    return bytes;
}

// A JPEG of one colour (blue, green, red) of that size.
inline std::string SolidJpeg(int width, int height, uint8_t blue, uint8_t green, uint8_t red)
{
    std::vector<uint8_t> pixels(std::size_t(width) * height * 4);
    for (std::size_t at = 0; at < pixels.size(); at += 4) {
        pixels[at] = blue;
        pixels[at + 1] = green;
        pixels[at + 2] = red;
        pixels[at + 3] = 255;
    }
    tjhandle compressor = tjInitCompress();
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    tjCompress2(compressor, pixels.data(), width, width * 4, height, TJPF_BGRA, &jpeg, &size,
        TJSAMP_444, 95, 0);
    std::string bytes(reinterpret_cast<const char*>(jpeg), size);
    tjFree(jpeg);
    tjDestroy(compressor);
    return bytes;
}

}  // namespace ImageFixtures
