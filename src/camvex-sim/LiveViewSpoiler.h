#pragma once

// Live-view data as faulty cameras send it: damaged bytes, a JPEG cut short, another colour space
// or subsampling, a frame larger than the live-view size the camera reports, or a header that
// claims far more pixels than its data holds.

#include "camvex-sim/LiveViewEncoder.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace camvexsim {

class LiveViewSpoiler {
public:
    // "corrupt", "truncated", "grey", "cmyk", "444", "422", "oversized", "huge".
    static std::optional<SpoilKind> KindByName(std::string_view name);
    static const char* KindName(SpoilKind kind);
    // A comma-separated list of kinds; empty with the reason when a name is unknown.
    static std::optional<std::vector<SpoilKind>> ParseKinds(
        std::string_view list, std::string& error);

    // The kind the frame gets, if any.
    static std::optional<SpoilKind> KindFor(const SpoilSpec& spec, uint32_t frameNumber);
    // Makes the frame's JPEG spoiled in that way; false when TurboJPEG fails.
    static bool Make(SpoilKind kind, const LiveViewFrame& frame, std::vector<uint8_t>& jpeg);
};

}  // namespace camvexsim
