/*
 * Translates a JavaScript settings object into the service's settings message, key by key.
 * Enumerated values go through the lookups in GlobalSettingsTables; most of these have a fallback,
 * while the two frame rates can be refused. A bad stream rate ends the work at once, so the caller
 * must look at the result before using the command: fields written earlier stay in it.
 */
#include "addon/global/GlobalSettingsFromJsObject.h"

#include "addon/global/GlobalSettingsTables.h"
#include "addon/runtime/ArgumentReaders.h"
#include "addon/runtime/PrintFailure.h"

namespace gs = global_settings;

bool GlobalSettingsFromJsObject(
    const Napi::Object& object, oxwservice::common::protobuf::APICommand& command)
{
    // mutable_global_settings creates the message on its first call, so this lambda is called only
    // inside a branch that sets a field.
    const auto settings
        = [&command]() -> gs::Settings& { return *command.mutable_global_settings(); };
    // One of the two keys alone is ignored.
    if (object.Has("width") && object.Has("height")) {
        const std::int32_t width = ReadInt32(object, "width");
        const std::int32_t height = ReadInt32(object, "height");
        settings().set_stream_size(gs::StreamSizeFor(width, height));
        // 1280 by 720 is stored as its enumerator alone; 1000 by 500 becomes CUSTOM and needs both
        // numbers beside it.
        if (settings().stream_size() == gs::Settings::CUSTOM) {
            settings().set_custom_stream_width(width);
            settings().set_custom_stream_height(height);
        }
    }
    if (object.Has("fps")) {
        const std::optional<gs::Settings::StreamFps> fps
            = gs::StreamFpsFor(ReadInt32(object, "fps"));
        if (!fps) {
            PrintFailure("invalid fps setting");
            return false;
        }
        settings().set_stream_fps(*fps);
    }
    if (object.Has("scaleFactor")) {
        settings().set_preview_scale_factor(
            gs::PreviewScaleFactorFor(ReadInt32(object, "scaleFactor")));
    }
    if (object.Has("enableSyncCameraTimeOnRecord")) {
        settings().set_synccameratimeonrecord(
            ReadInt32(object, "enableSyncCameraTimeOnRecord") != 0);
    }
    if (object.Has("streamTransitionType")) {
        const gs::Settings::StreamTransitionType type
            = gs::TransitionTypeFor(ReadInt32(object, "streamTransitionType"));
        // The length counts for a cross fade alone: type 0 with length 500 stores DIRECT and 0.
        // Without the type key a length is ignored.
        const bool hasLength
            = type == gs::Settings::CROSS_FADE && object.Has("streamTransitionLength");
        settings().set_stream_transition_type(type);
        settings().set_transition_length(
            hasLength ? ReadInt32(object, "streamTransitionLength") : 0);
    }
    if (object.Has("optimizationMode")) {
        settings().set_optimization_mode(
            gs::OptimizationModeFor(ReadInt32(object, "optimizationMode")));
    }
    if (object.Has("sourceResolution")) {
        settings().set_source_resolution(
            gs::SourceResolutionFor(ReadInt32(object, "sourceResolution")));
    }
    if (object.Has("previewFPS")) {
        if (const std::optional<gs::Settings::PreviewFps> fps
            = gs::PreviewFpsFor(ReadInt32(object, "previewFPS"))) {
            settings().set_preview_fps(*fps);
        } else {
            PrintFailure("[addon] invalid preview fps setting");
        }
    }
    return true;
}
