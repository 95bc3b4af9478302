#pragma once

// One command of the control channel, in the text form camvex-simctl writes:
//   plug CAMERA | unplug CAMERA
//   set CAMERA PROPERTY VALUE            (VALUE is text for text properties)
//   state CAMERA EVENT [PARAMETER]       (EVENT a number, "disconnected" or "shutdown_soon")
//   busy CAMERA on|off
//   resize CAMERA full|low WIDTH HEIGHT
//   fail CAMERA|* OPERATION[:PROPERTY] RESULT [COUNT]   (COUNT 1 by default, 0 every call;
//                                                        RESULT 0 removes the rule)
//   advance MILLISECONDS                 (scenarios with a manual clock)
//   delay CAMERA|* OPERATION[:PROPERTY] MILLISECONDS|hang [COUNT]   (the calls wait first;
//                                        MILLISECONDS 0 removes the rule and ends its hangs)
//   spoil CAMERA EVERY KIND[,KIND...] | spoil CAMERA off   (bad live-view data, LiveViewSpoiler.h)
//   values CAMERA PROPERTY VALUE[,VALUE...]|none   (the values the camera accepts now)
//   first_frame CAMERA MILLISECONDS      (how late live view delivers its first frame)
//   sdk stale_handles|wait_for_callbacks on|off
// CAMERA is a serial number or # followed by the camera's index in the scenario. A fail or delay
// rule naming a camera matches only calls on that camera's handle; * matches every call, list and
// stream calls included. Rules and everything else are kept per process.

#include "camvex-sim/Scenario.h"
#include "platform/camvex/Camvex.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace camvexsim {

struct ControlCommand {
    enum class Kind {
        Plug,
        Unplug,
        Set,
        State,
        Busy,
        Resize,
        Fail,
        Advance,
        Delay,
        Spoil,
        Values,
        FirstFrame,
        Sdk
    };

    Kind kind = Kind::Plug;
    std::string camera;
    uint32_t property = 0;
    std::string value;
    uint32_t event = 0;
    uint32_t parameter = 0;
    bool on = false;
    bool full = true;
    FrameSize size;
    std::string operation;
    std::optional<uint32_t> operationProperty;
    CvxError result = CVX_ERR_OK;
    uint32_t count = 1;
    int64_t milliseconds = 0;
    SpoilSpec spoil;
    std::vector<int32_t> values;
    std::string option;

    static std::optional<ControlCommand> Parse(std::string_view line, std::string& error);
};

// Whether an operation of the SDK can be made to fail by a "fail" command.
bool IsFailableOperation(std::string_view name);

// OPERATION[:PROPERTY], as fail and delay rules name the calls they match; false with the reason.
bool ParseOperation(std::string_view text, std::string& operation,
    std::optional<uint32_t>& property, std::string& error);

}  // namespace camvexsim
