#pragma once

#include "quor/IImageBuffer.h"
#include "quor/LayerSpec.h"

#include <chrono>
#include <cstdint>

namespace Quor {

// One layer of a pipeline: a source, not owned, with its placement and drawing flags.
struct PipelineLayer {
    // Crop rectangle, source geometry (passed to the source's Lock), orientation and target.
    LayerSpec spec;
    IImageBuffer* source = nullptr;
    int32_t z = 0;
    // Set by Compile when the layer draws at least one pixel or feeds a reduction.
    uint8_t used = 0;
    uint8_t blend = 0;
    // Set by Compile when the layer draws from a reduced copy of its source.
    uint8_t reduced = 0;
    // Where the layer may show: a byte per pixel of the region placement's crop, nonzero inside.
    const uint8_t* regionMask = nullptr;
    LayerSpec regionPlacement{0, 0, 0, 0, 0, 0, 0, 0, 0, 0.0, 0.0, 1.0, 1.0};
    std::chrono::steady_clock::time_point lastLockTime;
    uint8_t colorMap = 0;
    // Passed to the source's Lock and Unlock as its output layer.
    int32_t lockTag = 0;

    // A record with the layer's placement, no flags, no region, locked "now".
    static PipelineLayer Create(IImageBuffer& source, const LayerSpec& spec, int32_t z);

    ImageGeometry Geometry() const;
};

}  // namespace Quor
