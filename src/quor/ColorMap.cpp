#include "quor/ColorMap.h"

#include <algorithm>
#include <cmath>
#include <emmintrin.h>
#include <numbers>

namespace Quor {

ColorMap::ColorMap(double b, double c, double s, double h)
    : brightness_(b)
    , contrast_(c)
    , saturationValue_(s)
    , hue_(h)
{
    // Hue turns the colour about the grey axis (A + P + Q = 1, so grey stays grey).
    const double theta = h * std::numbers::pi;
    const double t = (1 - std::cos(theta)) / 3;
    const double q = std::sin(theta) / std::sqrt(3.0);
    const double a = t + std::cos(theta);
    const double p = t - q;
    const double qq = q + t;
    const double f = (c + 1) / (1 - (c * 255) / 259);
    const double sat = s + 1;
    const double offset = ((b - 0.5) * f + 0.5) * 255 * sat;
    const double k0 = sat * f;
    const double o = offset / 3;
    for (int i = 0; i < 256; ++i) {
        const double k = i * k0;
        blue_[i] = {{a * k + o, qq * k + o, p * k + o, 0.0}};
        green_[i] = {{p * k + o, a * k + o, qq * k + o, 0.0}};
        red_[i] = {{qq * k + o, p * k + o, a * k + o, 0.0}};
        saturation_[i] = i * s;
    }
    const double blue[3] = {a, qq, p};
    const double green[3] = {p, a, qq};
    const double red[3] = {qq, p, a};
    // How far the form strays from the double terms, channel by channel. Each rounding to single
    // precision errs by at most 2^-24 of the rounded value, and every value is bounded by the sum
    // of the magnitudes of the terms in it (the window in the offset, below 1/64, included): m0
    // for the offset less the saturation term, m1, m2 and m3 after the blue, green and red steps.
    // The rounded constants err by 2^-24 of m3 together, the four steps by 2^-24 of m0, m1, m2
    // and m3, and the products, when not fused, by another 2^-24 of m3: 2^-24 (m0 + m1 + m2 +
    // 3 m3) in all. What that leaves out (errors of errors, the double terms' own roundings, far
    // below 2^-40 of m3) is covered many times over by adding 2^-24 of m3 / 64; half a unit more
    // covers rounding to units.
    const double unit = std::ldexp(1.0, kFractionBits);
    double largest = 0;
    double spread = 0;
    for (int j = 0; j < 3; ++j) {
        linear_.blue[j] = static_cast<float>(blue[j] * k0 * unit);
        linear_.green[j] = static_cast<float>(green[j] * k0 * unit);
        linear_.red[j] = static_cast<float>(red[j] * k0 * unit);
        const double m0 = std::fabs(3 * o) + 1.0 / 64 + std::fabs(s) * 255;
        const double m1 = m0 + std::fabs(blue[j] * k0) * 255;
        const double m2 = m1 + std::fabs(green[j] * k0) * 255;
        const double m3 = m2 + std::fabs(red[j] * k0) * 255;
        largest = std::max(largest, m3);
        spread = std::max(spread, m0 + m1 + m2 + 3 * m3 + m3 / 64);
    }
    linear_.saturation = static_cast<float>(s * unit);
    const double window = std::ceil(spread * 0x1p-24 * unit + 0.5);
    linear_.usable = std::isfinite(largest) && largest < 0x1p15 && window < unit / 64;
    linear_.window = linear_.usable ? static_cast<int32_t>(window) : 0;
    linear_.offset = static_cast<float>(3 * o * unit + linear_.window);
    linear_.diagonal = linear_.blue[1] == 0 && linear_.blue[2] == 0 && linear_.green[0] == 0
        && linear_.green[2] == 0 && linear_.red[0] == 0 && linear_.red[1] == 0;
}

uint32_t ColorMap::Entry(uint32_t b, uint32_t g, uint32_t r) const
{
    const double sat = saturation_[std::max(r, std::max(g, b))];
    const Terms& tb = blue_[b];
    const Terms& tg = green_[g];
    const Terms& tr = red_[r];
    uint32_t entry = 0;
    for (int j = 0; j < 3; ++j) {
        const double v = ((tb.out[j] + tg.out[j]) + tr.out[j]) - sat;
        // Below 0 gives 0, else min(255, v) truncated; with SSE2 min and max, so that colours
        // that clamp at random cost no mispredicted branches.
        const __m128d clamped
            = _mm_min_sd(_mm_max_sd(_mm_set_sd(v), _mm_setzero_pd()), _mm_set_sd(255.0));
        entry |= static_cast<uint32_t>(_mm_cvttsd_si32(clamped)) << (8 * j);
    }
    return entry;
}

}  // namespace Quor
