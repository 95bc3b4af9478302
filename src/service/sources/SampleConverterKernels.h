#pragma once

#include <cstdint>

// The vector forms of the YUY2 and NV12 rows: each converts the pixels of one row as far as
// whole vectors go and returns how many it did.
#define OXW_SAMPLE_KERNELS(ns)                                                                     \
    namespace ns {                                                                                 \
    uint32_t Yuy2Row(const uint8_t* in, uint8_t* out, uint32_t width);                             \
    uint32_t Nv12Row(const uint8_t* y, const uint8_t* uv, uint8_t* out, uint32_t width);           \
    }

OXW_SAMPLE_KERNELS(SampleKernelsAvx2)
OXW_SAMPLE_KERNELS(SampleKernelsAvx512)

#undef OXW_SAMPLE_KERNELS

// The sums of the vector forms, written once for 16-bit lanes of any width. The formula's
// 298 (Y - 16) is split into 256 (Y - 16) + 42 (Y - 16), and its large chroma weights likewise
// into multiples of 256 and a rest, so that every sum stays within 16 bits and the result is the
// formula's exactly. With c = Y - 16,
// d = U - 128 and e = V - 128 in each lane:
//   B = c + 2d + ((42c + 4d + 128) >> 8)
//   G = c - e + ((42c - 100d + 48e + 128) >> 8)
//   R = c + e + ((42c + 153e + 128) >> 8)
// are (298c + 516d + 128) >> 8, (298c - 100d - 208e + 128) >> 8 and (298c + 409e + 128) >> 8;
// the callers' saturating packs then clamp them to 0..255 as the formula does.
template <typename Lanes>
inline void YuvSums(Lanes c, Lanes d, Lanes e, Lanes& b, Lanes& g, Lanes& r)
{
    const Lanes t = c * 42 + 128;
    b = ((t + d * 4) >> 8) + c + d * 2;
    g = ((t - d * 100 + e * 48) >> 8) + c - e;
    r = ((t + e * 153) >> 8) + c + e;
}
