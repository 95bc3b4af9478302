/*
 * Carries out the settings, save, shutdown and statistics calls of a JavaScript object by
 * exchanging protobuf commands with the service on the command channel. Commands that need nothing
 * but a type go through SendBareCommand. A single-value setter goes through SetPending instead,
 * which costs two exchanges: SyncUp reads the service's current settings into pending_, the
 * setter's lambda changes its part of them, and the whole set is sent back. SetGlobalSettings
 * builds its own command and leaves pending_ alone. A failed exchange reaches JavaScript as false,
 * an empty object or 0.
 */
#include "addon/global/OXAGlobal.h"

#include "addon/global/AnalyticsToJsObject.h"
#include "addon/global/GlobalSettingsFromJsObject.h"
#include "addon/global/GlobalSettingsTables.h"
#include "addon/global/GlobalSettingsToJsObject.h"
#include "addon/runtime/ArgumentReaders.h"
#include "addon/runtime/ExportClass.h"
#include "addon/runtime/PreviewFpsCache.h"
#include "addon/runtime/PrintFailure.h"
#include "addon/runtime/SendBridgeCommand.h"
#include "common/messaging/ChannelNames.h"
#include "platform/ShellFolders.h"

using oxwservice::common::protobuf::APICommand;
using oxwservice::common::protobuf::APIResponse;
namespace gs = global_settings;

namespace {

// One exchange of a command with nothing but its type; false with the text on failure.
bool SendBareCommand(APICommand::CommandType type, APIResponse& response)
{
    APICommand command;
    command.set_command_type(type);
    return SendBridgeCommand(kCommandChannel, command, response);
}

// For commands whose answer carries nothing the caller needs: the response is dropped and only
// success or failure is passed on. The text is written on failure only, so callers that report
// success print that themselves.
bool SendBareCommand(APICommand::CommandType type, const char* failureText, LineEnds ends)
{
    APIResponse response;
    if (!SendBareCommand(type, response)) {
        PrintFailure(failureText, ends);
        return false;
    }
    return true;
}

}  // namespace

// The quoted names are what scripts call, so renaming one breaks its callers even though the C++
// side still compiles.
Napi::Object OXAGlobal::Init(Napi::Env env, Napi::Object exports)
{
    return ExportClass<OXAGlobal>(env, exports, "OXAGlobal",
        {
            InstanceMethod<&OXAGlobal::GetGlobalSettings>("getGlobalSettings"),
            InstanceMethod<&OXAGlobal::SetGlobalSettings>("setGlobalSettings"),
            InstanceMethod<&OXAGlobal::SyncUpGlobalSettings>("syncUpGlobalSettings"),
            InstanceMethod<&OXAGlobal::SetSyncCamTimeOnRecord>("setSyncCamTimeOnRecord"),
            InstanceMethod<&OXAGlobal::SetStreamSize>("setStreamSize"),
            InstanceMethod<&OXAGlobal::SetStreamFps>("setStreamFps"),
            InstanceMethod<&OXAGlobal::SetPreviewFps>("setPreviewFps"),
            InstanceMethod<&OXAGlobal::GetPreviewFps>("getPreviewFps"),
            InstanceMethod<&OXAGlobal::SetPreviewScaleFactor>("setPreviewScaleFactor"),
            InstanceMethod<&OXAGlobal::SetSceneTransition>("setSceneTransition"),
            InstanceMethod<&OXAGlobal::SetOptimizationMode>("setOptimizationMode"),
            InstanceMethod<&OXAGlobal::SetSourceResolution>("setSourceResolution"),
            InstanceMethod<&OXAGlobal::SetStartupSceneId>("setStartupSceneId"),
            InstanceMethod<&OXAGlobal::EnableDynamicDrivers>("enableDynamicDrivers"),
            InstanceMethod<&OXAGlobal::SetLanguage>("setLanguage"),
            InstanceMethod<&OXAGlobal::LoadAll>("loadAll"),
            InstanceMethod<&OXAGlobal::SaveAll>("saveAll"),
            InstanceMethod<&OXAGlobal::ClearAllSaves>("clearAllSaves"),
            InstanceMethod<&OXAGlobal::DisableHeadlessMode>("disableHeadlessMode"),
            InstanceMethod<&OXAGlobal::ShutdownService>("shutdownService"),
            InstanceMethod<&OXAGlobal::GetAnalyticsStats>("getAnalyticsStats"),
            InstanceMethod<&OXAGlobal::ClearAnalyticsStats>("clearAnalyticsStats"),
        });
}

// Makes no contact with the service: pending_ stays empty, without even a command type, until the
// first SyncUp that succeeds.
OXAGlobal::OXAGlobal(const Napi::CallbackInfo& info)
    : Napi::ObjectWrap<OXAGlobal>(info)
{ }

// Copies the settings field by field into pending_ instead of replacing the message. A field
// missing from the list, such as the preview scale factor, therefore keeps what an earlier setter
// put there and goes out again with the next send. A new setting that setters must not overwrite
// with an old value needs its own line here.
bool OXAGlobal::SyncUp()
{
    APIResponse response;
    // Leaving before pending_ is touched keeps the values of the last successful sync when the
    // exchange fails.
    if (!SendBareCommand(APICommand::GLOBAL_SETTINGS_GET, response)) {
        PrintFailure("[addon] error when sync up global settings");
        return false;
    }
    const Settings& current = response.global_settings();
    // The command type is set here and nowhere else for pending_, so SetPending may send it only
    // after a sync has succeeded.
    pending_.set_command_type(APICommand::GLOBAL_SETTINGS_SET);
    Settings& settings = *pending_.mutable_global_settings();
    settings.set_synccameratimeonrecord(current.synccameratimeonrecord());
    settings.set_stream_size(current.stream_size());
    settings.set_custom_stream_width(current.custom_stream_width());
    settings.set_custom_stream_height(current.custom_stream_height());
    settings.set_stream_fps(current.stream_fps());
    settings.set_preview_fps(current.preview_fps());
    settings.set_stream_transition_type(current.stream_transition_type());
    settings.set_transition_length(current.transition_length());
    settings.set_optimization_mode(current.optimization_mode());
    settings.set_source_resolution(current.source_resolution());
    settings.set_startup_scene_id(current.startup_scene_id());
    settings.set_dynamic_drivers_enabled(current.dynamic_drivers_enabled());
    settings.set_log_level(current.log_level());
    settings.set_language(current.language());
    // A result of 0 means the stored value has no frame rate in the table; the cache then keeps
    // its earlier rate instead of taking a 0.
    if (const std::int32_t fps = gs::PreviewFpsOf(current.preview_fps()); fps != 0) {
        PreviewFpsCache::Set(fps);
    }
    return true;
}

// The change works on the freshly synced settings, so a setter overwrites the other copied fields
// with the values the service just reported and not with those of an older call. False can mean a
// failed sync, a refused value or a failed send; failureText is written only for the last of
// these, as the other two have texts of their own.
template <typename Change> bool OXAGlobal::SetPending(const char* failureText, Change change)
{
    if (!SyncUp()) {
        return false;
    }
    // A refusal ends the call before the second exchange, so the service keeps its settings. The
    // lambda has to refuse before it changes a field, because nothing here rolls pending_ back.
    if (!change(*pending_.mutable_global_settings())) {
        return false;
    }
    APIResponse response;
    if (!SendBridgeCommand(kCommandChannel, pending_, response)) {
        PrintFailure(failureText);
        return false;
    }
    return true;
}

// On failure the script gets an empty object, not null, so it has to look for missing keys to
// notice. On success the conversion also refreshes PreviewFpsCache.
Napi::Value OXAGlobal::GetGlobalSettings(const Napi::CallbackInfo& info)
{
    APIResponse response;
    if (!SendBareCommand(APICommand::GLOBAL_SETTINGS_GET, response)) {
        PrintFailure("[addon] error GetGlobalSettings");
        return Napi::Object::New(info.Env());
    }
    return GlobalSettingsToJsObject(info.Env(), response.global_settings());
}

// Sends a command built only from the script's object, without a sync first. pending_ does not see
// these values until the next SyncUp reads them back from the service.
Napi::Value OXAGlobal::SetGlobalSettings(const Napi::CallbackInfo& info)
{
    const Napi::Object settings = ReadObject(info, 0);
    APICommand command;
    command.set_command_type(APICommand::GLOBAL_SETTINGS_SET);
    // When the object cannot be converted nothing is sent, so no half-filled command reaches the
    // service.
    if (!GlobalSettingsFromJsObject(settings, command)) {
        return Napi::Boolean::New(info.Env(), false);
    }
    APIResponse response;
    if (!SendBridgeCommand(kCommandChannel, command, response)) {
        PrintFailure("[addon] error");
        return Napi::Boolean::New(info.Env(), false);
    }
    return Napi::Boolean::New(info.Env(), true);
}

// Lets a script run the sync on its own; the setters do not depend on it, since each of them syncs
// again.
Napi::Value OXAGlobal::SyncUpGlobalSettings(const Napi::CallbackInfo& info)
{
    return Napi::Boolean::New(info.Env(), SyncUp());
}

Napi::Value OXAGlobal::SetSyncCamTimeOnRecord(const Napi::CallbackInfo& info)
{
    return Napi::Boolean::New(info.Env(),
        SetPending("[addon] error SetGlobalSetting_SyncCamTimeOnRecord", [&](Settings& settings) {
            // The argument is read as a number and not as a boolean: 0 turns the setting off, and
            // every other value, 2 or -1 for example, turns it on.
            settings.set_synccameratimeonrecord(ReadInt32(info, 0) != 0);
            return true;
        }));
}

Napi::Value OXAGlobal::SetStreamSize(const Napi::CallbackInfo& info)
{
    return Napi::Boolean::New(info.Env(),
        SetPending("[addon] error SetGlobalSetting_StreamSize", [&](Settings& settings) {
            const std::int32_t width = ReadInt32(info, 0);
            const std::int32_t height = ReadInt32(info, 1);
            settings.set_stream_size(gs::StreamSizeFor(width, height));
            // Width and height are stored only when the pair maps to CUSTOM. For any other size
            // the custom fields keep what the sync brought in, so the last custom size is not
            // lost.
            if (settings.stream_size() == Settings::CUSTOM) {
                settings.set_custom_stream_width(width);
                settings.set_custom_stream_height(height);
            }
            return true;
        }));
}

Napi::Value OXAGlobal::SetStreamFps(const Napi::CallbackInfo& info)
{
    return Napi::Boolean::New(
        info.Env(), SetPending("[addon] error SetGlobalSetting_StreamFps", [&](Settings& settings) {
            // An empty optional marks a rate without a matching enum value. It is refused before
            // the field is set, so pending_ still holds the synced rate.
            const std::optional<Settings::StreamFps> fps = gs::StreamFpsFor(ReadInt32(info, 0));
            if (!fps) {
                PrintFailure("invalid fps setting");
                return false;
            }
            settings.set_stream_fps(*fps);
            return true;
        }));
}

Napi::Value OXAGlobal::SetPreviewFps(const Napi::CallbackInfo& info)
{
    // Declared outside the lambda because the rate is needed again after the send, to fill the
    // cache.
    std::int32_t fps = 0;
    const bool set = SetPending("[addon] error SetPreviewFps", [&](Settings& settings) {
        fps = ReadInt32(info, 0);
        const std::optional<Settings::PreviewFps> stored = gs::PreviewFpsFor(fps);
        if (!stored) {
            PrintFailure("[addon] invalid previewFPS setting");
            return false;
        }
        settings.set_preview_fps(*stored);
        return true;
    });
    // The cache takes the new rate only once the service has accepted it. After a refusal or a
    // failed send it keeps what SyncUp left there, which is the service's own rate when that is in
    // the table.
    if (set) {
        PreviewFpsCache::Set(fps);
    }
    return Napi::Boolean::New(info.Env(), set);
}

// Asks the service instead of reading PreviewFpsCache, and does not update the cache either. The
// script cannot tell a failed exchange from a stored value outside the table, as both give 0.
Napi::Value OXAGlobal::GetPreviewFps(const Napi::CallbackInfo& info)
{
    APIResponse response;
    if (!SendBareCommand(APICommand::GLOBAL_SETTINGS_GET, response)) {
        PrintFailure("[addon] error when get preview fps setting");
        return Napi::Number::New(info.Env(), 0);
    }
    return Napi::Number::New(
        info.Env(), gs::PreviewFpsOf(response.global_settings().preview_fps()));
}

Napi::Value OXAGlobal::SetPreviewScaleFactor(const Napi::CallbackInfo& info)
{
    return Napi::Boolean::New(info.Env(),
        SetPending("[addon] error SetGlobalSetting_PreviewScaleFactor", [&](Settings& settings) {
            // SyncUp does not copy this field, so the value stays in pending_ and is sent along by
            // every later setter of this object, even if this send fails.
            settings.set_preview_scale_factor(gs::PreviewScaleFactorFor(ReadInt32(info, 0)));
            return true;
        }));
}

Napi::Value OXAGlobal::SetSceneTransition(const Napi::CallbackInfo& info)
{
    return Napi::Boolean::New(info.Env(),
        SetPending("[addon] error SetGlobalSetting_SceneTransition", [&](Settings& settings) {
            // Type and length travel together, so a script that wants to change one of them has to
            // pass the other as well.
            const std::int32_t type = ReadInt32(info, 0);
            const std::int32_t length = ReadInt32(info, 1);
            settings.set_stream_transition_type(gs::TransitionTypeFor(type));
            settings.set_transition_length(length);
            return true;
        }));
}

Napi::Value OXAGlobal::SetOptimizationMode(const Napi::CallbackInfo& info)
{
    return Napi::Boolean::New(info.Env(),
        SetPending("[addon] error SetGlobalSetting_OptimizationMode", [&](Settings& settings) {
            // The mapping returns a plain enum value, not an optional, so this setter has no
            // refusal path: once the sync succeeds, something is sent for any number.
            settings.set_optimization_mode(gs::OptimizationModeFor(ReadInt32(info, 0)));
            return true;
        }));
}

Napi::Value OXAGlobal::SetSourceResolution(const Napi::CallbackInfo& info)
{
    return Napi::Boolean::New(info.Env(),
        SetPending("[addon] error SetGlobalSetting_SourceResolution", [&](Settings& settings) {
            settings.set_source_resolution(gs::SourceResolutionFor(ReadInt32(info, 0)));
            return true;
        }));
}

Napi::Value OXAGlobal::SetStartupSceneId(const Napi::CallbackInfo& info)
{
    return Napi::Boolean::New(info.Env(),
        SetPending("[addon] error SetGlobalSetting_StartupSceneId", [&](Settings& settings) {
            // The id is passed on as it comes; whether such a scene exists is not checked on this
            // side.
            settings.set_startup_scene_id(ReadInt32(info, 0));
            return true;
        }));
}

Napi::Value OXAGlobal::EnableDynamicDrivers(const Napi::CallbackInfo& info)
{
    return Napi::Boolean::New(info.Env(),
        SetPending("[addon] error SetGlobalSetting_EnableDynamicDrivers", [&](Settings& settings) {
            // Read as a boolean, unlike setSyncCamTimeOnRecord, which takes a number.
            settings.set_dynamic_drivers_enabled(ReadBoolean(info, 0));
            return true;
        }));
}

Napi::Value OXAGlobal::SetLanguage(const Napi::CallbackInfo& info)
{
    return Napi::Boolean::New(
        info.Env(), SetPending("[addon] error SetGlobalSetting_Language", [&](Settings& settings) {
            // The script passes a number that LanguageFor maps to the stored value, so the
            // language numbers are part of the contract with the scripts.
            settings.set_language(gs::LanguageFor(ReadInt32(info, 0)));
            return true;
        }));
}

// Does not refresh pending_ or PreviewFpsCache, even if the load changes settings in the service;
// the next sync does that.
Napi::Value OXAGlobal::LoadAll(const Napi::CallbackInfo& info)
{
    return Napi::Boolean::New(info.Env(),
        SendBareCommand(APICommand::SERVICE_LOAD, "[addon] error LoadAll", LineEnds::Two));
}

Napi::Value OXAGlobal::SaveAll(const Napi::CallbackInfo& info)
{
    return Napi::Boolean::New(info.Env(),
        SendBareCommand(APICommand::SERVICE_SAVE, "[addon] error SaveAll", LineEnds::Two));
}

Napi::Value OXAGlobal::ClearAllSaves(const Napi::CallbackInfo& info)
{
    return Napi::Boolean::New(info.Env(),
        SendBareCommand(
            APICommand::SERVICE_CLEAR_SAVES, "[addon] error ClearAllSaves", LineEnds::Two));
}

// Builds its command by hand because it may carry a folder path besides its type, which
// SendBareCommand cannot do.
Napi::Value OXAGlobal::DisableHeadlessMode(const Napi::CallbackInfo& info)
{
    APICommand command;
    command.set_command_type(APICommand::SERVICE_DISABLE_HEADLESS_MODE);
    // An empty path means the folder was not found. The field is then left unset and the command
    // still goes out, so a failed lookup does not stop the change of mode.
    if (const std::string folder = GetShellFolderPath(ShellFolder::RoamingAppData);
        !folder.empty()) {
        command.set_win_user_data_dir_path(folder);
    }
    APIResponse response;
    if (!SendBridgeCommand(kCommandChannel, command, response)) {
        PrintFailure("[addon] error disabling headless mode");
        return Napi::Boolean::New(info.Env(), false);
    }
    return Napi::Boolean::New(info.Env(), true);
}

// Success means that the service answered the command; the process itself is not watched here.
Napi::Value OXAGlobal::ShutdownService(const Napi::CallbackInfo& info)
{
    if (!SendBareCommand(
            APICommand::SERVICE_SHUTDOWN, "[addon] error shutting down service", LineEnds::One)) {
        return Napi::Boolean::New(info.Env(), false);
    }
    PrintText("[addon] service shutdown successfully", LineEnds::One);
    return Napi::Boolean::New(info.Env(), true);
}

Napi::Value OXAGlobal::GetAnalyticsStats(const Napi::CallbackInfo& info)
{
    APIResponse response;
    if (!SendBareCommand(APICommand::ANALYTICS_GET_STATS, response)) {
        PrintFailure("[addon] Error when GetAnalyticsStats", LineEnds::One);
        return Napi::Object::New(info.Env());
    }
    // The whole response is handed over, not one part of it as with the settings.
    return AnalyticsToJsObject(info.Env(), response);
}

Napi::Value OXAGlobal::ClearAnalyticsStats(const Napi::CallbackInfo& info)
{
    if (!SendBareCommand(APICommand::ANALYTICS_CLEAR_STATS,
            "[addon] Error when ClearAnalyticsStats", LineEnds::One)) {
        return Napi::Boolean::New(info.Env(), false);
    }
    PrintText("[addon] ClearAnalyticsStats Successfully", LineEnds::One);
    return Napi::Boolean::New(info.Env(), true);
}
