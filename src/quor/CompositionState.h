#pragma once

#include "quor/ColorMap.h"
#include "quor/SamplingPlan.h"
#include "quor/SpanSet.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace Quor {

// The drawing state that Compile builds and Render reads, with its own locks. Lock order:
// layout lock, then the state lock or the drawing lock, then a span set's, then a context's.
struct CompositionState {
    std::mutex stateLock;
    // The current colour map, owned; `layoutColorMap` is the same map, read under the layout lock.
    std::unique_ptr<ColorMap> colorMap;
    const ColorMap* layoutColorMap = nullptr;
    // Per layer index the sampling plan for the output.
    std::vector<std::shared_ptr<const SamplingPlan>> plans;
    // Drawn when the output must be redrawn in full, and every frame.
    SpanSet fullRedraw;
    SpanSet everyFrame;
    // Destination, then output row, then the columns Render tints.
    std::map<uint8_t, std::map<uint16_t, std::vector<uint16_t>>> coverage;
    std::mutex drawingLock;
    std::mutex layoutLock;
};

}  // namespace Quor
