#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// BGRA to I420 written the plain way, one pixel and one block at a time, as the tests' own
// expectation: Y per pixel, and U and V per 2 x 2 block from the floor of the channel averages of
// the block's pixels inside the picture (four, two at an odd right or bottom edge, one at the
// corner). The chroma planes are (width + 1) / 2 x (height + 1) / 2.
inline std::vector<uint8_t> ReferenceI420(const std::vector<uint8_t>& source, int width, int height)
{
    const int cw = (width + 1) / 2;
    const int ch = (height + 1) / 2;
    const std::size_t area = static_cast<std::size_t>(width) * height;
    std::vector<uint8_t> out(area + 2 * static_cast<std::size_t>(cw) * ch);
    auto px = [&](int x, int y, int channel) {
        return int{source[(static_cast<std::size_t>(y) * width + x) * 4 + channel]};
    };
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            out[static_cast<std::size_t>(y) * width + x] = static_cast<uint8_t>(
                ((66 * px(x, y, 2) + 129 * px(x, y, 1) + 25 * px(x, y, 0) + 128) >> 8) + 16);
        }
    }
    for (int i = 0; i < ch; ++i) {
        for (int j = 0; j < cw; ++j) {
            int sum[3] = {0, 0, 0};
            int count = 0;
            for (int y = 2 * i; y < 2 * i + 2 && y < height; ++y) {
                for (int x = 2 * j; x < 2 * j + 2 && x < width; ++x) {
                    for (int c = 0; c < 3; ++c) {
                        sum[c] += px(x, y, c);
                    }
                    ++count;
                }
            }
            const int b = sum[0] / count, g = sum[1] / count, r = sum[2] / count;
            const std::size_t at = static_cast<std::size_t>(i) * cw + j;
            out[area + at] = static_cast<uint8_t>(((112 * b - 38 * r - 74 * g + 128) >> 8) + 128);
            out[area + static_cast<std::size_t>(cw) * ch + at]
                = static_cast<uint8_t>(((112 * r - 94 * g - 18 * b + 128) >> 8) + 128);
        }
    }
    return out;
}
