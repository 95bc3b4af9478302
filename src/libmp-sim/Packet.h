#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace libmpsim {

// One SRGBA image of width x height, rows packed, as it was pushed or already halved for the
// graph's nodes: rgba holds it halved `halvings` times (see ImageHalving.h).
struct ImageFrame {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;
    int halvings = 0;

    int PixelsWidth() const { return width >> halvings; }
    int PixelsHeight() const { return height >> halvings; }
};

// The mask of an image of width x height, one float per pixel, row by row. A provider keeps it
// at the size it made it (valuesWidth x valuesHeight, row by row); a model's small mask is
// scaled to the image only when it is written out, straight into the reader's memory, instead
// of into a frame-sized copy of its own first.
struct MaskFrame {
    int width = 0;
    int height = 0;
    int valuesWidth = 0;
    int valuesHeight = 0;
    std::vector<float> values;

    // Writes width x height floats, scaled bilinearly (half-pixel centres, see MaskScaling.h)
    // from the values when they have another size. May throw std::bad_alloc.
    void WriteTo(float* destination) const;
};

// What travels on a stream: packets share their payload, so fanning out and handing the newest
// packet to the caller copies no pixels.
struct Packet {
    std::shared_ptr<const ImageFrame> image;
    std::shared_ptr<const MaskFrame> mask;
};

}  // namespace libmpsim
