#pragma once

// Makes the live-view JPEG of one simulated frame: a test card with the camera's colour and the
// frame's number (TestCard.h), with the frame code in its top-left blocks.

#include "camvex-sim/FrameCode.h"
#include "camvex-sim/Scenario.h"

#include <cstdint>
#include <turbojpeg.h>
#include <vector>

namespace camvexsim {

struct LiveViewFrame {
    FrameCode code;
    FrameSize size;
    // When the camera took it, on the simulator's clock.
    int64_t capturedNs = 0;
};

// How the frame is compressed: cameras send 4:2:0 colour; the others are for faulty cameras.
struct JpegForm {
    int subsampling = TJSAMP_420;
    bool cmyk = false;
};

class LiveViewEncoder {
public:
    // False when TurboJPEG fails; the output is then empty.
    static bool Encode(const LiveViewFrame& frame, std::vector<uint8_t>& jpeg, JpegForm form = {});
};

}  // namespace camvexsim
