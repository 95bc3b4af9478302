#pragma once

#include <cstdint>

namespace Quor {

// What a caller passes for one compositor layer.
struct LayerSpec {
    // Crop rectangle in source pixels.
    int32_t cropX = 0;
    int32_t cropY = 0;
    int32_t cropWidth = 0;
    int32_t cropHeight = 0;
    // The source frame's geometry; must equal the source's current geometry when added.
    uint32_t rowBytes = 0;
    uint32_t bytesPerPixel = 0;
    int32_t width = 0;
    int32_t height = 0;
    // Orientation code 0-7 (codes above 7 act as 0).
    uint32_t orientation = 0;
    // Target rectangle, normalised: (0, 0, 1, 1) is the whole output.
    double targetX = 0.0;
    double targetY = 0.0;
    double targetWidth = 0.0;
    double targetHeight = 0.0;
};

}  // namespace Quor
