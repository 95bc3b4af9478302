#include "frontends/dshow-filter/PixelConversion.h"

#include "frontends/dshow-filter/PixelKernels.h"
#include "frontends/streamclient/DropAlpha.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Writes each destination row (bottom-up) from the matching source row.
template <typename RowFunction>
void BottomUp(int32_t width, int32_t height, int32_t bitsPerPixel, const uint8_t* source,
    uint8_t* destination, int32_t sourceStride, RowFunction row)
{
    const int64_t rowBytes = RgbRowBytes(width, bitsPerPixel);
    const int64_t used = (static_cast<int64_t>(width) * bitsPerPixel + 7) / 8;
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* in = source + static_cast<int64_t>(y) * sourceStride;
        uint8_t* out = destination + static_cast<int64_t>(height - 1 - y) * rowBytes;
        row(in, out);
        std::memset(out + used, 0, static_cast<std::size_t>(rowBytes - used));
    }
}

inline void Put16(uint8_t* out, uint32_t value)
{
    out[0] = static_cast<uint8_t>(value);
    out[1] = static_cast<uint8_t>(value >> 8);
}

// One axis of a bilinear stretch: for each output position the first source index and the
// weight (0 to 256) of the next one.
struct Taps {
    std::vector<int32_t> index;
    std::vector<int32_t> weight;
};

Taps TapsFor(int32_t sourceLength, int32_t length)
{
    Taps taps;
    taps.index.resize(static_cast<std::size_t>(length));
    taps.weight.resize(static_cast<std::size_t>(length));
    for (int32_t i = 0; i < length; ++i) {
        // The centre of output pixel i in source coordinates, in 1/256 steps.
        const int64_t centre
            = ((2 * static_cast<int64_t>(i) + 1) * sourceLength * 256) / (2 * int64_t{length})
            - 128;
        const int64_t clamped = std::clamp<int64_t>(centre, 0, (sourceLength - 1) * int64_t{256});
        taps.index[i] = static_cast<int32_t>(clamped >> 8);
        taps.weight[i] = taps.index[i] + 1 < sourceLength ? static_cast<int32_t>(clamped & 255) : 0;
    }
    return taps;
}

// Whole rows of Y values, and the U and V values of one row of 2 x 2 blocks. Kept as plain
// loops over arrays so that the compiler vectorises them; each is compiled twice, for the
// baseline processor and for AVX2, and the processor picks one at run time.
[[gnu::always_inline]] inline void LumaRow(const uint8_t* row, uint8_t* y, int32_t width)
{
    // 66 R + 129 G + 25 B + 128 stays below 65536, so 16-bit lanes hold it exactly.
    for (int32_t x = 0; x < width; ++x) {
        const auto r = static_cast<uint16_t>(row[4 * x + 2]);
        const auto g = static_cast<uint16_t>(row[4 * x + 1]);
        const auto b = static_cast<uint16_t>(row[4 * x]);
        const auto sum = static_cast<uint16_t>(66 * r + 129 * g + 25 * b + 128);
        y[x] = static_cast<uint8_t>((sum >> 8) + 16);
    }
}

[[gnu::always_inline]] inline void ChromaRow(
    const uint8_t* row0, const uint8_t* row1, uint8_t* u, uint8_t* v, int32_t blocks)
{
    // The weighted sums lie within -28432 to 28688: 16-bit lanes hold them exactly, and their
    // arithmetic shift is the same as in 32 bits.
    for (int32_t j = 0; j < blocks; ++j) {
        const uint8_t* a = row0 + 8 * j;
        const uint8_t* b = row1 + 8 * j;
        const auto blue = static_cast<int16_t>((a[0] + a[4] + b[0] + b[4]) >> 2);
        const auto green = static_cast<int16_t>((a[1] + a[5] + b[1] + b[5]) >> 2);
        const auto red = static_cast<int16_t>((a[2] + a[6] + b[2] + b[6]) >> 2);
        const auto us = static_cast<int16_t>(112 * blue - 38 * red - 74 * green + 128);
        const auto vs = static_cast<int16_t>(112 * red - 94 * green - 18 * blue + 128);
        u[j] = static_cast<uint8_t>((us >> 8) + 128);
        v[j] = static_cast<uint8_t>((vs >> 8) + 128);
    }
}

// The planes of one I420 image.
struct I420Planes {
    uint8_t* y;
    int64_t yStride;
    uint8_t* u;
    uint8_t* v;
    int64_t chromaStride;
};

// The chroma of a block that an odd right or bottom edge cuts: the floor of the channel
// averages of its two pixels, or of its one pixel (p1 = p0) at the corner.
void EdgeChroma(const uint8_t* p0, const uint8_t* p1, uint8_t* u, uint8_t* v)
{
    const int blue = (p0[0] + p1[0]) >> 1;
    const int green = (p0[1] + p1[1]) >> 1;
    const int red = (p0[2] + p1[2]) >> 1;
    *u = static_cast<uint8_t>(((112 * blue - 38 * red - 74 * green + 128) >> 8) + 128);
    *v = static_cast<uint8_t>(((112 * red - 94 * green - 18 * blue + 128) >> 8) + 128);
}

// The last chroma column of an odd width and the last chroma row of an odd height.
void I420Edges(int32_t width, int32_t height, const uint8_t* source, uint8_t* uPlane,
    uint8_t* vPlane, int32_t sourceStride)
{
    const int32_t chromaWidth = I420ChromaWidth(width);
    const int32_t blocks = width / 2;
    const int32_t blockRows = height / 2;
    if (width % 2 == 1) {
        for (int32_t i = 0; i < blockRows; ++i) {
            const uint8_t* p0
                = source + static_cast<int64_t>(2 * i) * sourceStride + 4 * (width - 1);
            const int64_t at = static_cast<int64_t>(i) * chromaWidth + blocks;
            EdgeChroma(p0, p0 + sourceStride, uPlane + at, vPlane + at);
        }
    }
    if (height % 2 == 1) {
        const uint8_t* row = source + static_cast<int64_t>(height - 1) * sourceStride;
        const int64_t first = static_cast<int64_t>(blockRows) * chromaWidth;
        for (int32_t j = 0; j < blocks; ++j) {
            EdgeChroma(row + 8 * j, row + 8 * j + 4, uPlane + first + j, vPlane + first + j);
        }
        if (width % 2 == 1) {
            const uint8_t* corner = row + 4 * (width - 1);
            EdgeChroma(corner, corner, uPlane + first + blocks, vPlane + first + blocks);
        }
    }
}

// The Y values of every row from column first on (of the last odd row, all of them), the U and V
// values of the whole blocks from column first on, then those an odd edge cuts; the columns
// before first are the vector form's.
void I420From(int32_t first, int32_t width, int32_t height, const uint8_t* source,
    const I420Planes& planes, int64_t sourceStride)
{
    const int32_t blockRows = height / 2;
    for (int32_t y = 0; y < height; ++y) {
        const int32_t x = y < 2 * blockRows ? first : 0;
        LumaRow(source + y * sourceStride + 4 * x, planes.y + y * planes.yStride + x, width - x);
    }
    for (int32_t i = 0; i < blockRows; ++i) {
        const uint8_t* row0 = source + 2 * i * sourceStride + 4 * first;
        ChromaRow(row0, row0 + sourceStride, planes.u + i * planes.chromaStride + first / 2,
            planes.v + i * planes.chromaStride + first / 2, width / 2 - first / 2);
    }
    I420Edges(width, height, source, planes.u, planes.v, static_cast<int32_t>(sourceStride));
}

// The stretch written channel by channel: the form the vector ones are held to.
void ScalePlain(const uint8_t* source, int32_t sourceWidth, int32_t sourceHeight,
    uint8_t* destination, int32_t width, int32_t height)
{
    const Taps columns = TapsFor(sourceWidth, width);
    const Taps rows = TapsFor(sourceHeight, height);
    const int64_t sourceStride = int64_t{sourceWidth} * 4;
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* top = source + rows.index[y] * sourceStride;
        const uint8_t* bottom = rows.weight[y] > 0 ? top + sourceStride : top;
        const int32_t wy = rows.weight[y];
        uint8_t* out = destination + int64_t{y} * width * 4;
        for (int32_t x = 0; x < width; ++x) {
            const int64_t left = int64_t{columns.index[x]} * 4;
            const int64_t right = columns.weight[x] > 0 ? left + 4 : left;
            const int32_t wx = columns.weight[x];
            for (int c = 0; c < 4; ++c) {
                const int32_t upper = top[left + c] * (256 - wx) + top[right + c] * wx;
                const int32_t lower = bottom[left + c] * (256 - wx) + bottom[right + c] * wx;
                out[4 * x + c]
                    = static_cast<uint8_t>((upper * (256 - wy) + lower * wy + 32768) >> 16);
            }
        }
    }
}

// A vector form's row conversion: it does the first pixels of a row and returns how many.
using RowKernel = int32_t (*)(const uint8_t* row, uint8_t* out, int32_t width);

RowKernel RowKernelFor(Quor::VectorWidth vectorWidth, RowKernel avx2, RowKernel avx512)
{
    switch (vectorWidth) {
    case Quor::VectorWidth::Avx2:
        return avx2;
    case Quor::VectorWidth::Avx512:
        return avx512;
    case Quor::VectorWidth::Plain:
        break;
    }
    return nullptr;
}

// RGB565 (6 green bits) or RGB555 (5): the vector form's part of each row, then the rest.
template <int GreenBits>
void Rgb16(int32_t width, int32_t height, const uint8_t* source, uint8_t* destination,
    int32_t sourceStride, RowKernel words)
{
    BottomUp(width, height, 16, source, destination, sourceStride,
        [width, words](const uint8_t* in, uint8_t* out) {
            for (int32_t x = words != nullptr ? words(in, out, width) : 0; x < width; ++x) {
                const uint8_t* p = in + 4 * x;
                Put16(out + 2 * x,
                    ((p[2] >> 3) << (5 + GreenBits)) | ((p[1] >> (8 - GreenBits)) << 5)
                        | (p[0] >> 3));
            }
        });
}

}  // namespace

void ScaleBgra(const uint8_t* source, int32_t sourceWidth, int32_t sourceHeight,
    uint8_t* destination, int32_t width, int32_t height)
{
    ScaleBgra(
        source, sourceWidth, sourceHeight, destination, width, height, Quor::BestVectorWidth());
}

void ScaleBgra(const uint8_t* source, int32_t sourceWidth, int32_t sourceHeight,
    uint8_t* destination, int32_t width, int32_t height, Quor::VectorWidth vectorWidth)
{
    if (vectorWidth == Quor::VectorWidth::Plain) {
        ScalePlain(source, sourceWidth, sourceHeight, destination, width, height);
        return;
    }
    const bool wide = vectorWidth == Quor::VectorWidth::Avx512;
    const Taps columns = TapsFor(sourceWidth, width);
    const Taps rows = TapsFor(sourceHeight, height);
    const int64_t sourceStride = int64_t{sourceWidth} * 4;
    // Each output row is the stretch of one row of the two source rows' blend: the products sum
    // to the same integers as in the plain form, whatever the order. The blend holds one zero
    // pixel past the row for the last column's (zero-weighted) right neighbour.
    std::vector<uint16_t> blend(static_cast<std::size_t>(sourceStride) + 4);
    std::vector<uint32_t> weights(static_cast<std::size_t>(width));
    for (int32_t x = 0; x < width; ++x) {
        weights[x] = static_cast<uint32_t>(columns.weight[x]) << 16
            | static_cast<uint32_t>(256 - columns.weight[x]);
    }
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* top = source + rows.index[y] * sourceStride;
        const uint8_t* bottom = rows.weight[y] > 0 ? top + sourceStride : top;
        const int32_t wy = rows.weight[y];
        int64_t i = wide
            ? PixelKernelsAvx512::BlendRows(top, bottom, wy, blend.data(), sourceStride)
            : PixelKernelsAvx2::BlendRows(top, bottom, wy, blend.data(), sourceStride);
        for (; i < sourceStride; ++i) {
            blend[i] = static_cast<uint16_t>(top[i] * (256 - wy) + bottom[i] * wy);
        }
        uint8_t* out = destination + int64_t{y} * width * 4;
        int32_t x = wide ? PixelKernelsAvx512::StretchRow(
                        blend.data(), columns.index.data(), weights.data(), out, width)
                         : PixelKernelsAvx2::StretchRow(
                             blend.data(), columns.index.data(), weights.data(), out, width);
        for (; x < width; ++x) {
            const uint16_t* left = blend.data() + int64_t{columns.index[x]} * 4;
            const int32_t wx = columns.weight[x];
            for (int c = 0; c < 4; ++c) {
                out[4 * x + c]
                    = static_cast<uint8_t>((left[c] * (256 - wx) + left[4 + c] * wx + 32768) >> 16);
            }
        }
    }
}

void ConvertBgraToI420(int32_t width, int32_t height, const uint8_t* source, uint8_t* destination,
    int32_t sourceStride)
{
    ConvertBgraToI420(width, height, source, destination, sourceStride, Quor::BestVectorWidth());
}

void ConvertBgraToI420(int32_t width, int32_t height, const uint8_t* source, uint8_t* destination,
    int32_t sourceStride, Quor::VectorWidth vectorWidth)
{
    const int64_t area = static_cast<int64_t>(width) * height;
    const int32_t chromaWidth = I420ChromaWidth(width);
    uint8_t* uPlane = destination + area;
    const I420Planes planes{destination, width, uPlane,
        uPlane + static_cast<int64_t>(chromaWidth) * I420ChromaHeight(height), chromaWidth};
    const auto blocks = vectorWidth == Quor::VectorWidth::Avx512 ? PixelKernelsAvx512::I420Blocks
        : vectorWidth == Quor::VectorWidth::Avx2                 ? PixelKernelsAvx2::I420Blocks
                                                                 : nullptr;
    int32_t first = 0;
    for (int32_t i = 0; blocks != nullptr && i < height / 2; ++i) {
        const uint8_t* row0 = source + 2 * int64_t{i} * sourceStride;
        uint8_t* y0 = planes.y + 2 * int64_t{i} * planes.yStride;
        first = blocks(row0, row0 + sourceStride, y0, y0 + planes.yStride,
            planes.u + i * planes.chromaStride, planes.v + i * planes.chromaStride, width);
    }
    I420From(first, width, height, source, planes, sourceStride);
}

int64_t RgbRowBytes(int32_t width, int32_t bitsPerPixel)
{
    return (static_cast<int64_t>(width) * bitsPerPixel + 31) / 32 * 4;
}

void ConvertBgraToRgb32(int32_t width, int32_t height, const uint8_t* source, uint8_t* destination,
    int32_t sourceStride)
{
    BottomUp(width, height, 32, source, destination, sourceStride,
        [width](const uint8_t* in, uint8_t* out) {
            std::memcpy(out, in, static_cast<std::size_t>(width) * 4);
        });
}

void ConvertBgraToRgb24(int32_t width, int32_t height, const uint8_t* source, uint8_t* destination,
    int32_t sourceStride)
{
    BottomUp(width, height, 24, source, destination, sourceStride,
        [width](const uint8_t* in, uint8_t* out) { DropAlpha(in, out, uint64_t(width)); });
}

void ConvertBgraToRgb565(int32_t width, int32_t height, const uint8_t* source, uint8_t* destination,
    int32_t sourceStride)
{
    ConvertBgraToRgb565(width, height, source, destination, sourceStride, Quor::BestVectorWidth());
}

void ConvertBgraToRgb565(int32_t width, int32_t height, const uint8_t* source, uint8_t* destination,
    int32_t sourceStride, Quor::VectorWidth vectorWidth)
{
    Rgb16<6>(width, height, source, destination, sourceStride,
        RowKernelFor(vectorWidth, PixelKernelsAvx2::Rgb16Row<kRgb565>,
            PixelKernelsAvx512::Rgb16Row<kRgb565>));
}

void ConvertBgraToRgb555(int32_t width, int32_t height, const uint8_t* source, uint8_t* destination,
    int32_t sourceStride)
{
    ConvertBgraToRgb555(width, height, source, destination, sourceStride, Quor::BestVectorWidth());
}

void ConvertBgraToRgb555(int32_t width, int32_t height, const uint8_t* source, uint8_t* destination,
    int32_t sourceStride, Quor::VectorWidth vectorWidth)
{
    Rgb16<5>(width, height, source, destination, sourceStride,
        RowKernelFor(vectorWidth, PixelKernelsAvx2::Rgb16Row<kRgb555>,
            PixelKernelsAvx512::Rgb16Row<kRgb555>));
}

void ConvertBgraToRgb8(int32_t width, int32_t height, const uint8_t* source, uint8_t* destination,
    int32_t sourceStride)
{
    ConvertBgraToRgb8(width, height, source, destination, sourceStride, Quor::BestVectorWidth());
}

void ConvertBgraToRgb8(int32_t width, int32_t height, const uint8_t* source, uint8_t* destination,
    int32_t sourceStride, Quor::VectorWidth vectorWidth)
{
    const RowKernel grey
        = RowKernelFor(vectorWidth, PixelKernelsAvx2::GreyRow, PixelKernelsAvx512::GreyRow);
    BottomUp(width, height, 8, source, destination, sourceStride,
        [width, grey](const uint8_t* in, uint8_t* out) {
            for (int32_t x = grey != nullptr ? grey(in, out, width) : 0; x < width; ++x) {
                const uint8_t* p = in + 4 * x;
                out[x] = static_cast<uint8_t>((77 * p[2] + 150 * p[1] + 29 * p[0] + 128) >> 8);
            }
        });
}
