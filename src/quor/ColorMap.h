#pragma once

#include <cstdint>

namespace Quor {

// Brightness, contrast, saturation and hue (each -1 .. 1) applied to every sampled colour of the
// layers that allow it. Each output channel is ((blue term + green term) + red term) minus the
// saturation term of the brightest input channel, clamped to 0 .. 255 and truncated; the terms
// are computed once per input value. Evaluating them per pixel gives the same bytes as a lookup
// table over all 2^24 colours, draws faster (the tables stay in the first-level cache, the big
// table would not) and needs neither its 64 MiB nor the build that stalls rendering.
class ColorMap {
public:
    ColorMap(double brightness, double contrast, double saturation, double hue);

    // The adjusted colour of blue b, green g and red r: out blue | out green << 8 | out red << 16.
    uint32_t Entry(uint32_t b, uint32_t g, uint32_t r) const;
    // The adjusted pixel: blue, green and red through the map, alpha kept.
    uint32_t Apply(uint32_t pixel) const
    {
        return Entry(pixel & 0xFF, (pixel >> 8) & 0xFF, (pixel >> 16) & 0xFF)
            | (pixel & 0xFF000000u);
    }

    // What one input value adds to the output blue, green and red (the fourth lane is 0, so a row
    // loads as one vector).
    struct alignas(32) Terms {
        double out[4];
    };
    const Terms* BlueTerms() const { return blue_; }
    const Terms* GreenTerms() const { return green_; }
    const Terms* RedTerms() const { return red_; }
    const double* SaturationTerms() const { return saturation_; }

    // The map before clamping as one linear form in single precision and units of 1 / 65536, for
    // vector code that maps eight pixels at once: output channel j is
    // (((offset - saturation·max(b, g, r)) + blue[j]·b) + green[j]·g) + red[j]·r, with or without
    // fused multiply-adds, where `offset` (the same for every channel) holds `window` units more
    // than the map's. Rounded to a whole number of units it lies within `window` units of 65536
    // times the double terms' value plus `window`, so where its low 16 bits are at least
    // 2·window its upper 16 bits, read as signed, are the map's channel before clamping;
    // elsewhere the channel may truncate otherwise and takes the double terms. `usable` is false
    // when the window is too wide for the form to pay or the values too large for 16 whole bits.
    // `diagonal` is true when each output channel takes its own input channel alone, as with hue
    // 0: the other six coefficients are exactly 0, so leaving their products out changes no bit.
    static constexpr int kFractionBits = 16;
    struct LinearForm {
        float blue[3];
        float green[3];
        float red[3];
        float offset;
        float saturation;
        int32_t window;
        bool usable;
        bool diagonal;
    };
    const LinearForm& Linear() const { return linear_; }

    bool Matches(double brightness, double contrast, double saturation, double hue) const
    {
        return brightness == brightness_ && contrast == contrast_ && saturation == saturationValue_
            && hue == hue_;
    }

private:
    Terms blue_[256];
    Terms green_[256];
    Terms red_[256];
    double saturation_[256];
    LinearForm linear_;
    double brightness_;
    double contrast_;
    double saturationValue_;
    double hue_;
};

}  // namespace Quor
