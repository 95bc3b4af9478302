#include "quor/ColorMap.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace Quor {

namespace {

uint32_t ClampChannel(double v) {
    if (v < 0) {
        return 0;
    }
    return static_cast<uint32_t>(std::min(255.0, v));
}

}  // namespace

ColorMap::ChannelTables::ChannelTables(double b, double c, double s, double h) {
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
        blue[i] = {a * k + o, qq * k + o, p * k + o};
        green[i] = {p * k + o, a * k + o, qq * k + o};
        red[i] = {qq * k + o, p * k + o, a * k + o};
        saturation[i] = i * s;
    }
}

uint32_t ColorMap::ChannelTables::Entry(uint32_t b, uint32_t g, uint32_t r) const {
    const double sat = saturation[std::max({r, g, b})];
    uint32_t entry = 0;
    for (int j = 0; j < 3; ++j) {
        const double v = ((blue[b][j] + green[g][j]) + red[r][j]) - sat;
        entry |= ClampChannel(v) << (8 * j);
    }
    return entry;
}

ColorMap::ColorMap(double brightness, double contrast, double saturation, double hue)
    : table_(new uint32_t[kEntries]),
      brightness_(brightness),
      contrast_(contrast),
      saturation_(saturation),
      hue_(hue) {
    const ChannelTables tables(brightness, contrast, saturation, hue);
    uint32_t* out = table_.get();
    for (uint32_t r = 0; r < 256; ++r) {
        for (uint32_t g = 0; g < 256; ++g) {
            for (uint32_t b = 0; b < 256; ++b) {
                *out++ = tables.Entry(b, g, r);
            }
        }
    }
}

}  // namespace Quor
