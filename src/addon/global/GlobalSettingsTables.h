#pragma once

#include "OxwServiceAPI.pb.h"

#include <cstdint>
#include <optional>

// The value tables between what JavaScript passes or receives and the enumerations of the
// service's global settings.
namespace global_settings {

using Settings = oxwservice::common::protobuf::APIGlobalSettings;

struct StreamDimensions {
    std::int32_t width = 0;
    std::int32_t height = 0;
};

// What the setters store for JavaScript's values. A pair outside the three standard sizes is
// CUSTOM; the frame rates refuse anything outside their lists.
Settings::StreamSize StreamSizeFor(std::int32_t width, std::int32_t height);
std::optional<Settings::StreamFps> StreamFpsFor(std::int32_t fps);
std::optional<Settings::PreviewFps> PreviewFpsFor(std::int32_t fps);
Settings::PreviewScaleFactor PreviewScaleFactorFor(std::int32_t percent);
Settings::StreamTransitionType TransitionTypeFor(std::int32_t type);
Settings::OptimizationMode OptimizationModeFor(std::int32_t mode);
Settings::SourceResolution SourceResolutionFor(std::int32_t mode);
Settings::Language LanguageFor(std::int32_t language);

// What the getters report for stored values; nothing (or nullptr) for a value outside its table.
std::optional<StreamDimensions> StreamDimensionsOf(const Settings& settings);
std::optional<std::int32_t> StreamFpsOf(Settings::StreamFps fps);
// 0 for a value outside the table.
std::int32_t PreviewFpsOf(Settings::PreviewFps fps);
const char* TransitionTypeNameOf(Settings::StreamTransitionType type);
const char* OptimizationModeNameOf(Settings::OptimizationMode mode);
const char* SourceResolutionNameOf(Settings::SourceResolution mode);
const char* LogLevelNameOf(Settings::LogLevel level);
// 1 (English) for a value outside the table.
std::int32_t LanguageOf(Settings::Language language);

}  // namespace global_settings
