#pragma once

#include <array>
#include <cstdint>
#include <memory>

namespace Quor {

// Brightness, contrast, saturation and hue (each -1 .. 1) applied as a lookup from every 24-bit
// colour to its adjusted colour. The table is filled completely by the constructor and never
// changed afterwards.
class ColorMap {
public:
    static constexpr uint32_t kEntries = 1u << 24;

    ColorMap(double brightness, double contrast, double saturation, double hue);

    // The adjusted pixel: blue, green and red through the table, alpha kept.
    uint32_t Apply(uint32_t pixel) const { return table_[pixel & 0xFFFFFF] | (pixel & 0xFF000000u); }
    const uint32_t* Table() const { return table_.get(); }

    double Brightness() const { return brightness_; }
    double Contrast() const { return contrast_; }
    double Saturation() const { return saturation_; }
    double Hue() const { return hue_; }
    bool Matches(double brightness, double contrast, double saturation, double hue) const {
        return brightness == brightness_ && contrast == contrast_ && saturation == saturation_ && hue == hue_;
    }

    // The per-channel terms the table is built from: what one input channel value adds to each
    // output channel (0 blue, 1 green, 2 red), and the saturation term of the brightest channel.
    struct ChannelTables {
        std::array<std::array<double, 3>, 256> blue;
        std::array<std::array<double, 3>, 256> green;
        std::array<std::array<double, 3>, 256> red;
        std::array<double, 256> saturation;

        ChannelTables(double brightness, double contrast, double saturation, double hue);
        // The table entry of index B | G << 8 | R << 16, computed directly.
        uint32_t Entry(uint32_t b, uint32_t g, uint32_t r) const;
    };

private:
    std::unique_ptr<uint32_t[]> table_;
    double brightness_;
    double contrast_;
    double saturation_;
    double hue_;
};

}  // namespace Quor
