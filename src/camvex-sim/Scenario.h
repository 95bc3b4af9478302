#pragma once

// The simulated cameras, as a scenario file describes them (JSON; numbers as integers or as
// text such as "0x405" or "-1"; unknown keys are refused):
//   {"clock": "real" | "manual",                       optional, "real" by default
//    "stale_handles": false,                           true: a camera's handle changes when it is
//                                                      plugged again and ends when released
//    "wait_for_callbacks": true,                       false: replacing a handler returns while a
//                                                      callback of that camera still runs
//    "cameras": [{                                     at most 32; the index is the position
//      "model": "Norva Oxa R8",                        device description, required
//      "serial": "083021000123",                       property 0x15, may be empty
//      "connection": "usb" | "wifi",                   "usb" by default
//      "plugged": true,                                whether listed at start
//      "full": [1920, 1080], "low": [1024, 576],       live-view sizes, required
//      "fps": 30,                                      live-view frames per second, 1-240
//      "battery": 85, "battery_quality": 3,            properties 0x08 and 0x10
//      "firmware": "1.4.0",                            property 0x07
//      "lens_barrel": 0,                               property 0x605; absent: not supported
//      "settings": {                                   by name (av, exposure_compensation, iso,
//        "av": {"value": "0x20", "values": [...]},     picture_style, tv, white_balance,
//        "zoom": {"value": 0, "values": [10]},         color_temperature, zoom) or id; zoom's
//        "picture_style": {"refuse": "0x60"},          one value is its number of steps
//        "iso": {"value": 0, "type": 2}},              "type": the data type the size query
//                                                      reports, instead of the setting's own
//      "delays": {"CvxFetchLiveViewImage": 2000,       milliseconds every call of the operation
//                 "CvxBeginSession": "hang"},          (OPERATION[:PROPERTY]) waits first; "hang":
//                                                      until unplugged or the SDK shuts down
//      "first_frame_ms": 1500,                         live view's first frame comes that late
//      "bad_frames": {"every": 5,                      every fifth frame is spoiled, by the kinds
//                     "kinds": ["corrupt", "huge"]}}]} in turn (LiveViewSpoiler.h)
// A setting left out answers CVX_ERR_NOT_SUPPORTED; a refused one its result, for every access.

#include "platform/camvex/Camvex.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace camvexsim {

struct FrameSize {
    int width = 0;
    int height = 0;

    bool operator==(const FrameSize&) const = default;
};

// One adjustable setting: either offered with its current value and the values it accepts, or
// refused with a result for every access.
struct SettingSpec {
    uint32_t property = 0;
    uint32_t value = 0;
    std::vector<int32_t> values;
    CvxError refusal = CVX_ERR_OK;
    std::optional<CvxDataType> type;
};

// Live-view data as faulty cameras send it (LiveViewSpoiler.h).
enum class SpoilKind { Corrupt, Truncated, Grey, Cmyk, Sub444, Sub422, Oversized, Huge };

// Which frames are spoiled: every `every`th frame number (1: all of them, 0: none), taking the
// kinds in turn.
struct SpoilSpec {
    uint32_t every = 0;
    std::vector<SpoilKind> kinds;
};

// Calls of an operation (of one property, when given) that wait before they run.
struct DelaySpec {
    std::string operation;
    std::optional<uint32_t> property;
    int64_t milliseconds = 0;  // kHang: until the camera is unplugged or the SDK shuts down
    uint32_t remaining = 0;  // 0: every call
};

constexpr int64_t kHang = -1;
constexpr int64_t kMaxDelayMs = 600000;

struct CameraSpec {
    std::string model;
    std::string serial;
    std::string firmware;
    bool wireless = false;
    bool plugged = true;
    FrameSize full;
    FrameSize low;
    int fps = 30;
    uint32_t batteryLevel = 100;
    uint32_t batteryQuality = 3;
    std::optional<uint32_t> lensBarrel;
    std::vector<SettingSpec> settings;
    std::vector<DelaySpec> delays;
    int64_t firstFrameMs = 0;
    SpoilSpec badFrames;
};

struct Scenario {
    // With a manual clock, time moves only by the control command "advance".
    bool manualClock = false;
    bool staleHandles = false;
    bool waitForCallbacks = true;
    std::vector<CameraSpec> cameras;

    static std::optional<Scenario> Parse(const std::string& text, std::string& error);
    static std::optional<Scenario> Load(const std::string& path, std::string& error);
};

constexpr int kMaxCameras = 32;
constexpr int kMaxFrameDimension = 8192;
constexpr int kMaxFps = 240;
constexpr size_t kMaxTextLength = CVX_MAX_NAME - 1;

// Whether a property is one of the eight adjustable settings.
bool IsSettingProperty(uint32_t property);

// A delay as scenarios and control commands write it: milliseconds up to kMaxDelayMs, or "hang".
std::optional<int64_t> ParseDelay(std::string_view text);

}  // namespace camvexsim
