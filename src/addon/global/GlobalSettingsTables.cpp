/*
 * Converts between the values JavaScript uses and the enumerators of the settings message, mostly
 * by small constant tables searched from the top. The For functions serve the setters and the Of
 * functions the getters, and some settings differ by direction: optimization mode 1 is stored as
 * FRAME_RATE and reported as the text FrameRate. Values outside a table end as a fallback
 * enumerator, an empty optional, nullptr or 0, depending on the function. Nothing here keeps state
 * between calls.
 */
#include "addon/global/GlobalSettingsTables.h"

#include <span>

namespace global_settings {

namespace {

// Serves both directions: StoredFor searches by value and ValueOf by stored, so a duplicate in
// either column would hide the later row.
template <typename Stored> struct Row {
    std::int32_t value;
    Stored stored;
};

template <typename Stored> struct NameRow {
    Stored stored;
    const char* name;
};

constexpr Row<Settings::StreamFps> kStreamFps[] = {
    {30, Settings::FPS_30},
    {60, Settings::FPS_60},
};

constexpr Row<Settings::PreviewFps> kPreviewFps[] = {
    {10, Settings::PREVIEW_FPS_10},
    {20, Settings::PREVIEW_FPS_20},
    {30, Settings::PREVIEW_FPS_30},
};

// There is no row for 100: PreviewScaleFactorFor answers PREVIEW_SCALE_FACTOR_100 for whatever is
// not listed, 100 included.
constexpr Row<Settings::PreviewScaleFactor> kPreviewScaleFactor[] = {
    {25, Settings::PREVIEW_SCALE_FACTOR_25},
    {50, Settings::PREVIEW_SCALE_FACTOR_50},
};

// 1 has no row; SourceResolutionFor gives USE_LOW_RES_FOR_WIFI for it as for other unlisted
// numbers.
constexpr Row<Settings::SourceResolution> kSourceResolution[] = {
    {0, Settings::ALWAYS_USE_LOW_RES},
    {2, Settings::NEVER_USE_LOW_RES},
};

struct SizeRow {
    StreamDimensions dimensions;
    Settings::StreamSize stored;
};

// Read by StreamSizeFor and in reverse by StreamDimensionsOf, so one new row serves both. CUSTOM
// has no row because its size is in the message itself.
constexpr SizeRow kStreamSizes[] = {
    {{640, 360}, Settings::W640_H360},
    {{1280, 720}, Settings::W1280_H720},
    {{1920, 1080}, Settings::W1920_H1080},
};

constexpr NameRow<Settings::StreamTransitionType> kTransitionNames[] = {
    {Settings::DIRECT, "Direct"},
    {Settings::CROSS_FADE, "CrossFade"},
};

constexpr NameRow<Settings::OptimizationMode> kOptimizationNames[] = {
    {Settings::PICTURE_QUALITY, "PictureQuality"},
    {Settings::FRAME_RATE, "FrameRate"},
};

constexpr NameRow<Settings::SourceResolution> kSourceResolutionNames[] = {
    {Settings::ALWAYS_USE_LOW_RES, "AlwaysUseLowRes"},
    {Settings::USE_LOW_RES_FOR_WIFI, "UseLowResForWiFi"},
    {Settings::NEVER_USE_LOW_RES, "NeverUseLowRes"},
};

constexpr NameRow<Settings::LogLevel> kLogLevelNames[] = {
    {Settings::LOG_LEVEL_NONE, "None"},
    {Settings::LOG_LEVEL_ERROR, "Error"},
    {Settings::LOG_LEVEL_WARNING, "Warning"},
    {Settings::LOG_LEVEL_INFO, "Info"},
    {Settings::LOG_LEVEL_DEBUG, "Debug"},
};

// An empty result leaves the choice to the caller: StreamFpsFor passes it on,
// PreviewScaleFactorFor replaces it.
template <typename Stored>
std::optional<Stored> StoredFor(std::span<const Row<Stored>> rows, std::int32_t value)
{
    for (const Row<Stored>& row : rows) {
        if (row.value == value) {
            return row.stored;
        }
    }
    return std::nullopt;
}

template <typename Stored>
std::optional<std::int32_t> ValueOf(std::span<const Row<Stored>> rows, Stored stored)
{
    for (const Row<Stored>& row : rows) {
        if (row.stored == stored) {
            return row.value;
        }
    }
    return std::nullopt;
}

// The names are string literals, so the returned pointer stays valid for the whole run.
template <typename Stored> const char* NameOf(std::span<const NameRow<Stored>> rows, Stored stored)
{
    for (const NameRow<Stored>& row : rows) {
        if (row.stored == stored) {
            return row.name;
        }
    }
    return nullptr;
}

}  // namespace

// Both numbers must match the same row: 1920 by 1080 gives W1920_H1080, 1080 by 1920 gives CUSTOM.
Settings::StreamSize StreamSizeFor(std::int32_t width, std::int32_t height)
{
    for (const SizeRow& row : kStreamSizes) {
        if (row.dimensions.width == width && row.dimensions.height == height) {
            return row.stored;
        }
    }
    return Settings::CUSTOM;
}

std::optional<Settings::StreamFps> StreamFpsFor(std::int32_t fps)
{
    // The template argument is written out because the compiler cannot deduce it from an array
    // passed as a span.
    return StoredFor<Settings::StreamFps>(kStreamFps, fps);
}

std::optional<Settings::PreviewFps> PreviewFpsFor(std::int32_t fps)
{
    return StoredFor<Settings::PreviewFps>(kPreviewFps, fps);
}

Settings::PreviewScaleFactor PreviewScaleFactorFor(std::int32_t percent)
{
    return StoredFor<Settings::PreviewScaleFactor>(kPreviewScaleFactor, percent)
        .value_or(Settings::PREVIEW_SCALE_FACTOR_100);
}

// 1 means a cross fade; other numbers, negative ones included, give DIRECT.
Settings::StreamTransitionType TransitionTypeFor(std::int32_t type)
{
    return type == 1 ? Settings::CROSS_FADE : Settings::DIRECT;
}

Settings::OptimizationMode OptimizationModeFor(std::int32_t mode)
{
    return mode == 1 ? Settings::FRAME_RATE : Settings::PICTURE_QUALITY;
}

Settings::SourceResolution SourceResolutionFor(std::int32_t mode)
{
    return StoredFor<Settings::SourceResolution>(kSourceResolution, mode)
        .value_or(Settings::USE_LOW_RES_FOR_WIFI);
}

// A range test, not a table: the cast relies on the enumerators from DE to ZH having no gaps.
Settings::Language LanguageFor(std::int32_t language)
{
    return language >= Settings::DE && language <= Settings::ZH
        ? static_cast<Settings::Language>(language)
        : Settings::EN;
}

std::optional<StreamDimensions> StreamDimensionsOf(const Settings& settings)
{
    if (settings.stream_size() == Settings::CUSTOM) {
        return StreamDimensions{settings.custom_stream_width(), settings.custom_stream_height()};
    }
    for (const SizeRow& row : kStreamSizes) {
        if (row.stored == settings.stream_size()) {
            return row.dimensions;
        }
    }
    return std::nullopt;
}

std::optional<std::int32_t> StreamFpsOf(Settings::StreamFps fps)
{
    return ValueOf<Settings::StreamFps>(kStreamFps, fps);
}

std::int32_t PreviewFpsOf(Settings::PreviewFps fps)
{
    // 0 is no rate in the table, so it cannot be mistaken for a known one.
    return ValueOf<Settings::PreviewFps>(kPreviewFps, fps).value_or(0);
}

const char* TransitionTypeNameOf(Settings::StreamTransitionType type)
{
    return NameOf<Settings::StreamTransitionType>(kTransitionNames, type);
}

const char* OptimizationModeNameOf(Settings::OptimizationMode mode)
{
    return NameOf<Settings::OptimizationMode>(kOptimizationNames, mode);
}

const char* SourceResolutionNameOf(Settings::SourceResolution mode)
{
    return NameOf<Settings::SourceResolution>(kSourceResolutionNames, mode);
}

const char* LogLevelNameOf(Settings::LogLevel level)
{
    return NameOf<Settings::LogLevel>(kLogLevelNames, level);
}

// Repeats the range of LanguageFor; the two must change together, or a language could be stored
// and then read back as EN.
std::int32_t LanguageOf(Settings::Language language)
{
    return language >= Settings::DE && language <= Settings::ZH ? language : Settings::EN;
}

}  // namespace global_settings
