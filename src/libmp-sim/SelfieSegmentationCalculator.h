#pragma once

#include "libmp-sim/Calculator.h"
#include "libmp-sim/MaskProvider.h"

#include <memory>

namespace libmpsim {

// MediaPipe's SelfieSegmentationCpu: IMAGE in, SEGMENTATION_MASK out, a mask of the image's
// size from the mask provider the environment chooses.
class SelfieSegmentationCalculator final : public Calculator {
public:
    // Throws std::runtime_error for other wiring or a provider that cannot be made.
    explicit SelfieSegmentationCalculator(const NodeSpec& spec);

    bool Process(size_t input, const Packet& packet, const Emit& emit) override;
    int SmallestImageSide() const override { return provider_->SmallestImageSide(); }

private:
    std::unique_ptr<MaskProvider> provider_;
};

}  // namespace libmpsim
