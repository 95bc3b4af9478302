#pragma once

#include "libmp-sim/ImageHalving.h"
#include "libmp-sim/MaskProvider.h"

namespace libmpsim {

// A mask read from the image itself, for tests that need exact masks: each pixel's mask value
// is its alpha byte / 250, so 25, 75, 125 and 250 give exactly the floats 0.1, 0.3, 0.5 and 1.
// Tests of the byte order the graph receives read the red byte (the first of SRGBA) instead.
class AlphaMaskProvider final : public MaskProvider {
public:
    static constexpr size_t kAlphaByte = 3;
    static constexpr size_t kRedByte = 0;

    explicit AlphaMaskProvider(size_t byte = kAlphaByte)
        : byte_(byte)
    { }

    std::shared_ptr<const MaskFrame> Segment(const ImageFrame& image) override;
    // Every pixel's byte counts.
    int SmallestImageSide() const override { return kWholeImages; }

private:
    size_t byte_;
};

}  // namespace libmpsim
