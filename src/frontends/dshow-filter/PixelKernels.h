#pragma once

#include <cstdint>

// The vector forms of the filter's conversions. Each covers the part of a frame its width of
// vector fills and returns how much it did; the plain code does the rest, so every edge goes by
// the plain formulas.

// Where the 16-bit formats take red, green and blue from, for the vector forms: each channel's top
// bits shifted down from the pixel's 32 bits and masked into place, blue from bit 3 into bits 0-4.
struct Rgb16Layout {
    int redShift;
    int greenShift;
    uint32_t redMask;
    uint32_t greenMask;
};
inline constexpr Rgb16Layout kRgb565{8, 5, 0xF800, 0x07E0};
inline constexpr Rgb16Layout kRgb555{9, 6, 0x7C00, 0x03E0};

// The two passes of a bilinear stretch, whose products sum to the same integers as the plain
// form's. Blend: column[i] = top[i] x (256 - weight) + bottom[i] x weight for count bytes, which
// stays below 65536. Stretch: output pixel x is (column pixel index[x] x (256 - w) + column pixel
// index[x] + 1 x w + 32768) >> 16 channel by channel, with 256 - w in the low 16 bits of
// weights[x] and w in the high ones; column holds one pixel past the last index. Both return how
// far they got.
#define OXW_PIXEL_KERNELS(ns)                                                                      \
    namespace ns {                                                                                 \
    int32_t I420Blocks(const uint8_t* row0, const uint8_t* row1, uint8_t* y0, uint8_t* y1,         \
        uint8_t* u, uint8_t* v, int32_t width);                                                    \
    int64_t BlendRows(const uint8_t* top, const uint8_t* bottom, int32_t weight, uint16_t* column, \
        int64_t count);                                                                            \
    int32_t StretchRow(const uint16_t* column, const int32_t* index, const uint32_t* weights,      \
        uint8_t* out, int32_t width);                                                              \
    int32_t GreyRow(const uint8_t* row, uint8_t* out, int32_t width);                              \
    template <const Rgb16Layout& layout>                                                           \
    int32_t Rgb16Row(const uint8_t* row, uint8_t* out, int32_t width);                             \
    }

// GreyRow: the full-range luma of a row's pixels; returns how many it did.
// Rgb16Row: the row's pixels as little-endian 16-bit words in the layout kRgb565 or kRgb555 (the
// only two each unit compiles); returns how many it did.
// I420Blocks: the Y values of two rows and the U and V values of their whole 2 x 2 blocks, 32
// columns at a time, as far as the width allows; returns the number of columns written (a
// multiple of 32).
OXW_PIXEL_KERNELS(PixelKernelsAvx2)
OXW_PIXEL_KERNELS(PixelKernelsAvx512)

#undef OXW_PIXEL_KERNELS
