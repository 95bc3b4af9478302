#pragma once

#include "libmp-sim/Packet.h"

#include <memory>

namespace libmpsim {

// Turns one image into a person mask of the same size (1 person, 0 background).
class MaskProvider {
public:
    virtual ~MaskProvider() = default;
    // May throw (the graph then fails).
    virtual std::shared_ptr<const MaskFrame> Segment(const ImageFrame& image) = 0;
    // How far images may be halved before they reach the provider (Calculator.h).
    virtual int SmallestImageSide() const = 0;

    // The provider OXW_LIBMP_MASK names: unset or "model" the selfie-segmentation model,
    // "alpha" the deterministic mask of AlphaMaskProvider, "red" the same read from red bytes. Throws std::runtime_error for any
    // other value or a model that cannot be loaded.
    static std::unique_ptr<MaskProvider> FromEnvironment();
};

}  // namespace libmpsim
