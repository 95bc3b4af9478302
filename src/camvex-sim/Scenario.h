#pragma once

// The simulated cameras, as a scenario file describes them.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "camvex-sim/Camvex.h"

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
};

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
};

struct Scenario {
  // With a manual clock, time moves only by the control command "advance".
  bool manualClock = false;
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

}  // namespace camvexsim
