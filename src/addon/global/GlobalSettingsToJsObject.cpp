/*
 * Turns the stored global settings into the object JavaScript reads, running the lookups of
 * GlobalSettingsTables from stored value to number or name. A size, stream rate or name without a
 * counterpart costs its own keys and a console line, and the rest of the object is still built; an
 * unknown preview rate is reported as 0. The conversion also has a side effect: it stores the
 * preview rate in PreviewFpsCache.
 */
#include "addon/global/GlobalSettingsToJsObject.h"

#include "addon/global/GlobalSettingsTables.h"
#include "addon/runtime/PreviewFpsCache.h"
#include "addon/runtime/PrintFailure.h"

namespace gs = global_settings;

namespace {

// Sets the key to the name, or writes the text when the stored value has none.
void SetName(
    Napi::Object& object, const char* key, const char* name, const char* failureText, LineEnds ends)
{
    if (name == nullptr) {
        PrintFailure(failureText, ends);
        return;
    }
    object.Set(key, name);
}

}  // namespace

Napi::Object GlobalSettingsToJsObject(Napi::Env env, const gs::Settings& settings)
{
    Napi::Object object = Napi::Object::New(env);
    // Width and height are set together or not at all.
    if (const std::optional<gs::StreamDimensions> size = gs::StreamDimensionsOf(settings)) {
        object.Set("width", size->width);
        object.Set("height", size->height);
    } else {
        PrintFailure("[addon] error", LineEnds::One);
    }
    if (const std::optional<std::int32_t> fps = gs::StreamFpsOf(settings.stream_fps())) {
        object.Set("fps", *fps);
    } else {
        PrintFailure("[addon] error", LineEnds::One);
    }
    const std::int32_t previewFps = gs::PreviewFpsOf(settings.preview_fps());
    if (previewFps == 0) {
        PrintFailure("[addon] error get previewFPS", LineEnds::One);
    }
    // Runs for an unknown rate too, so the cache is given the same number as the object, 0 in that
    // case.
    PreviewFpsCache::Set(previewFps);
    object.Set("previewFPS", previewFps);
    object.Set("syncCameraTimeOnRecord", settings.synccameratimeonrecord());
    SetName(object, "streamTransitionType",
        gs::TransitionTypeNameOf(settings.stream_transition_type()), "[addon] error",
        LineEnds::One);
    // Set whatever the transition type is; GlobalSettingsFromJsObject stores 0 here when it sets a
    // type other than a cross fade.
    object.Set("streamTransitionLength", settings.transition_length());
    SetName(object, "optimizationMode", gs::OptimizationModeNameOf(settings.optimization_mode()),
        "[addon] error", LineEnds::One);
    SetName(object, "sourceResolution", gs::SourceResolutionNameOf(settings.source_resolution()),
        "[addon] error", LineEnds::Two);
    SetName(object, "logLevel", gs::LogLevelNameOf(settings.log_level()),
        "[addon] error response.global_settings().log_level", LineEnds::One);
    object.Set("headlessModeEnabled", settings.headlessmodeenabled());
    object.Set("startUpSceneId", settings.startup_scene_id());
    object.Set("ceModeEnable", settings.ce_mode_enabled());
    object.Set("dynamicDriversEnabled", settings.dynamic_drivers_enabled());
    // A number, unlike the names above, and with no failure line: LanguageOf turns a value outside
    // its range into EN.
    object.Set("language", gs::LanguageOf(settings.language()));
    return object;
}
