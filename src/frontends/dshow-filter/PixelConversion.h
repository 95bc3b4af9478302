#pragma once

#include "quor/VectorWidth.h"

#include <cstdint>

// The pixel conversions of the filter's samples. Sources are BGRA (alpha ignored) with rows
// sourceStride bytes apart, top row first.

// Planar I420 of the same size: the Y plane (width x height), then U and V, I420ChromaWidth x
// I420ChromaHeight each (the halves rounded up, as readers of I420 expect), with the integer
// formulas
//   Y = ((66 R + 129 G + 25 B + 128) >> 8) + 16 per pixel,
//   U = ((112 B - 38 R - 74 G + 128) >> 8) + 128, V = ((112 R - 94 G - 18 B + 128) >> 8) + 128
// over the floor of each 2 x 2 block's channel averages. A block cut by an odd right or bottom
// edge averages the two pixels it has, the corner block its one pixel.
void ConvertBgraToI420(int32_t width, int32_t height, const uint8_t* source, uint8_t* destination,
    int32_t sourceStride);
// The same in the given form; every form the processor runs gives the same bytes.
void ConvertBgraToI420(int32_t width, int32_t height, const uint8_t* source, uint8_t* destination,
    int32_t sourceStride, Quor::VectorWidth vectorWidth);

// The size of I420's chroma planes: one sample for each 2 x 2 block, cut blocks included.
constexpr int32_t I420ChromaWidth(int32_t width)
{
    return static_cast<int32_t>((int64_t{width} + 1) / 2);
}
constexpr int32_t I420ChromaHeight(int32_t height)
{
    return static_cast<int32_t>((int64_t{height} + 1) / 2);
}
// The bytes of an I420 picture: the Y plane and the two chroma planes.
constexpr uint64_t I420ImageSize(int32_t width, int32_t height)
{
    return static_cast<uint64_t>(width) * static_cast<uint64_t>(height)
        + 2 * static_cast<uint64_t>(I420ChromaWidth(width))
        * static_cast<uint64_t>(I420ChromaHeight(height));
}

// Stretches a tightly packed BGRA image to another size, bilinear with pixel centres aligned;
// the weights of each output pixel sum to one exactly, so a uniform image stays uniform.
void ScaleBgra(const uint8_t* source, int32_t sourceWidth, int32_t sourceHeight,
    uint8_t* destination, int32_t width, int32_t height);
void ScaleBgra(const uint8_t* source, int32_t sourceWidth, int32_t sourceHeight,
    uint8_t* destination, int32_t width, int32_t height, Quor::VectorWidth vectorWidth);

// Bytes per row of a bottom-up RGB bitmap: rows padded to whole 32-bit words.
int64_t RgbRowBytes(int32_t width, int32_t bitsPerPixel);

// The RGB bitmaps DirectShow's RGB subtypes carry: bottom-up (the last source row first), rows
// RgbRowBytes apart with their padding zeroed.
void ConvertBgraToRgb32(int32_t width, int32_t height, const uint8_t* source, uint8_t* destination,
    int32_t sourceStride);
void ConvertBgraToRgb24(int32_t width, int32_t height, const uint8_t* source, uint8_t* destination,
    int32_t sourceStride);
// RGB565 and RGB555 as little-endian words of the top bits of red, green and blue (the highest
// bit of RGB555 is 0).
void ConvertBgraToRgb565(int32_t width, int32_t height, const uint8_t* source, uint8_t* destination,
    int32_t sourceStride);
void ConvertBgraToRgb565(int32_t width, int32_t height, const uint8_t* source, uint8_t* destination,
    int32_t sourceStride, Quor::VectorWidth vectorWidth);
void ConvertBgraToRgb555(int32_t width, int32_t height, const uint8_t* source, uint8_t* destination,
    int32_t sourceStride);
void ConvertBgraToRgb555(int32_t width, int32_t height, const uint8_t* source, uint8_t* destination,
    int32_t sourceStride, Quor::VectorWidth vectorWidth);
// Palette indices: the pixel's full-range luma (0 to 255).
void ConvertBgraToRgb8(int32_t width, int32_t height, const uint8_t* source, uint8_t* destination,
    int32_t sourceStride);
void ConvertBgraToRgb8(int32_t width, int32_t height, const uint8_t* source, uint8_t* destination,
    int32_t sourceStride, Quor::VectorWidth vectorWidth);
