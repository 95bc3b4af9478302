#pragma once

// Makes the live-view JPEG of one simulated frame: a test card with the camera's colour and the
// frame's number (TestCard.h), with the frame code in its top-left blocks.

#include "camvex-sim/FrameCode.h"
#include "camvex-sim/Scenario.h"

#include <cstdint>
#include <vector>

namespace camvexsim {

struct LiveViewFrame {
    FrameCode code;
    FrameSize size;
    // When the camera took it, on the simulator's clock.
    int64_t capturedNs = 0;
};

class LiveViewEncoder {
public:
    // False when TurboJPEG fails; the output is then empty.
    static bool Encode(const LiveViewFrame& frame, std::vector<uint8_t>& jpeg);
};

}  // namespace camvexsim
