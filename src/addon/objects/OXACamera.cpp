/*
 * Exposes the service's cameras to JavaScript as one class whose methods mostly build a protobuf
 * command, exchange it through BridgeCall and turn the outcome into a boolean or an array. Calls
 * about one camera start from a command that carries its model name and serial number; list calls
 * pass the answer through a converter that makes plain objects. A failed exchange is printed and
 * usually comes back as false or an empty array. The object's own state is its list of camera
 * previews, keyed by those same two names, which the start, stop and clear methods change.
 */
#include "addon/objects/OXACamera.h"

#include "addon/objects/BridgeCall.h"
#include "addon/preview/PreviewDelivery.h"
#include "addon/runtime/ArgumentReaders.h"
#include "addon/runtime/ExportClass.h"
#include "addon/runtime/ListToJsArray.h"

#include <string>

using oxwservice::common::protobuf::APICamera;
using oxwservice::common::protobuf::APICameraSetting;
using oxwservice::common::protobuf::APICommand;
using oxwservice::common::protobuf::APIResponse;

namespace {

constexpr std::int32_t kConnectionWireless = 1;
constexpr std::int32_t kConnectionUsb = 2;
constexpr std::int32_t kConnectionOther = 3;
// Handed to both CreatePreviewDelivery and StartPreview, so that the two work with the same kind
// of preview.
const PreviewKind kCameraPreview{
    "Camera Preview Thread", PreviewReceiver::kCameraPreview, CameraPreviewPeriod};

// Needs a command that already holds a camera, since cameras(0) must exist. Model name "A" with
// serial number "12" gives "A.12". Starting and stopping both derive the key here, so equal
// arguments reach the same entry of cameraPreviews_.
std::string PreviewKeyOf(const APICommand& command)
{
    return command.cameras(0).model_name() + "." + command.cameras(0).serial_number();
}

// JavaScript gets the constants above instead of the protobuf numbers, so the enum can be
// renumbered without changing what scripts see. A connection that is neither USB nor wireless, an
// unset one included, becomes 3.
std::int32_t ConnectionTypeOf(APICamera::ConnectionType type)
{
    switch (type) {
    case APICamera::USB:
        return kConnectionUsb;
    case APICamera::WIRELESS:
        return kConnectionWireless;
    default:
        return kConnectionOther;
    }
}

// Null stands for a rate other than 30 or 60, so a script has to expect null as well as a number
// in the fps property.
Napi::Value FpsOf(Napi::Env env, APICamera::Fps fps)
{
    switch (fps) {
    case APICamera::FPS_30:
        return Napi::Number::New(env, 30);
    case APICamera::FPS_60:
        return Napi::Number::New(env, 60);
    default:
        return env.Null();
    }
}

// Relies on the enum running upward from LOW to FULL: values in that range, ends included, keep
// their protobuf number, and those outside become 0. Unlike the connection type, a renumbered enum
// would show through to JavaScript.
std::int32_t BatteryQualityOf(APICamera::BatteryQuality quality)
{
    return quality >= APICamera::LOW && quality <= APICamera::FULL ? std::int32_t(quality) : 0;
}

// Also the base of ActiveCameraOf, so a property added here appears in both the available and the
// active list.
Napi::Object SummaryOf(Napi::Env env, const APICamera& camera)
{
    Napi::Object summary = Napi::Object::New(env);
    summary.Set("modelName", camera.model_name());
    summary.Set("serialNumber", camera.serial_number());
    summary.Set("connectionType", ConnectionTypeOf(camera.connection_type()));
    return summary;
}

Napi::Object ActiveCameraOf(Napi::Env env, const APICamera& camera)
{
    Napi::Object active = SummaryOf(env, camera);
    Napi::Object frameSize = Napi::Object::New(env);
    frameSize.Set("width", camera.frame_width());
    frameSize.Set("height", camera.frame_height());
    active.Set("frameSize", frameSize);
    active.Set("fps", FpsOf(env, camera.fps()));
    active.Set("gazeCorrection", camera.enable_gaze_correction());
    active.Set("backgroundBlur", camera.enable_background_blur());
    active.Set("backgroundBlurAvailable", camera.background_blur_available());
    active.Set("gazeCorrectionAvailable", camera.gaze_correction_available());
    active.Set("batteryLevel", camera.battery_level());
    active.Set("batteryQuality", BatteryQualityOf(camera.battery_quality()));
    return active;
}

Napi::Object SettingOf(Napi::Env env, const APICameraSetting& setting)
{
    Napi::Object object = Napi::Object::New(env);
    // The plain protobuf number, which a script can pass back as the third argument of
    // adjustCameraSetting.
    object.Set("type", std::int32_t(setting.type()));
    object.Set("currentValue", setting.current_value());
    object.Set("available", setting.available());
    // The service sends both lists with the same length; nothing is made past the shorter.
    const int count
        = std::min(setting.valid_values_size(), setting.valid_value_descriptions_size());
    // Values and descriptions are paired by index: with 5 values and 3 descriptions, count is 3
    // and the last two values are left out. The array is created at that length and the loop fills
    // each slot, so it has no holes.
    Napi::Array values = Napi::Array::New(env, std::size_t(count));
    for (int index = 0; index < count; ++index) {
        Napi::Object value = Napi::Object::New(env);
        value.Set("value", setting.valid_values(index));
        value.Set("description", setting.valid_value_descriptions(index));
        values.Set(std::uint32_t(index), value);
    }
    object.Set("validValues", values);
    return object;
}

// Fixes the argument order shared by the methods built on it: model name at 0, serial number at 1.
// Whatever else a method takes therefore starts at index 2, such as the enable flag, the setting
// type or the preview callback. The command holds exactly one camera, which callers may extend
// through mutable_cameras(0).
APICommand CameraCommand(const Napi::CallbackInfo& info, APICommand::CommandType type)
{
    APICommand command = BridgeCall::CommandOf(type);
    APICamera& camera = *command.add_cameras();
    camera.set_model_name(ReadString(info, 0));
    camera.set_serial_number(ReadString(info, 1));
    return command;
}

Napi::Value CameraCall(
    const Napi::CallbackInfo& info, APICommand::CommandType type, const char* failureText)
{
    return BridgeCall::Succeeds(info.Env(), CameraCommand(info, type), failureText);
}

// For commands that concern no single camera: only the command type is sent, and arguments from
// the script are not read.
Napi::Value BareCall(
    const Napi::CallbackInfo& info, APICommand::CommandType type, const char* failureText)
{
    return BridgeCall::Succeeds(info.Env(), BridgeCall::CommandOf(type), failureText);
}

// The enable argument of a feature switch: 1 or 0, else refused with "invalid input".
template <typename SetFlag>
Napi::Value SwitchCall(const Napi::CallbackInfo& info, APICommand::CommandType type,
    const char* failureText, SetFlag setFlag)
{
    // Building the command sends nothing yet, so a refused flag ends the call without an exchange.
    // An enable of 2 prints "invalid input" and returns false; 0 and 1 go on, and setFlag receives
    // false or true.
    APICommand command = CameraCommand(info, type);
    const std::int32_t enable = ReadInt32(info, 2);
    if (enable != 0 && enable != 1) {
        PrintFailure("invalid input");
        return Napi::Boolean::New(info.Env(), false);
    }
    setFlag(*command.mutable_cameras(0), enable == 1);
    return BridgeCall::Succeeds(info.Env(), command, failureText);
}

// The convert function decides the shape of the entries: SummaryOf for available cameras,
// ActiveCameraOf for active ones. A failed exchange gives an empty array, which a script cannot
// tell from a service that knows no cameras; only the printed text shows the difference.
template <typename Convert>
Napi::Value CameraList(
    Napi::Env env, APICommand::CommandType type, const char* failureText, Convert convert)
{
    APIResponse response;
    if (!BridgeCall::Exchange(BridgeCall::CommandOf(type), failureText, response)) {
        return Napi::Array::New(env);
    }
    return ListToJsArray(env, response.cameras(), convert);
}

}  // namespace

// The quoted names are the ones scripts call. A method added to the class stays out of reach of
// JavaScript until it has an entry in this list.
Napi::Object OXACamera::Init(Napi::Env env, Napi::Object exports)
{
    return ExportClass<OXACamera>(env, exports, "OXACamera",
        {
            InstanceMethod<&OXACamera::GetAvailableCameras>("getAvailableCameras"),
            InstanceMethod<&OXACamera::GetActiveCameras>("getActiveCameras"),
            InstanceMethod<&OXACamera::OpenCameraSession>("openCameraSession"),
            InstanceMethod<&OXACamera::CloseCameraSession>("closeCameraSession"),
            InstanceMethod<&OXACamera::CloseAllCameraSessions>("closeAllCameraSessions"),
            InstanceMethod<&OXACamera::DestroyAllCameras>("destroyAllCameras"),
            InstanceMethod<&OXACamera::StartStreaming>("startStreaming"),
            InstanceMethod<&OXACamera::StopStreaming>("stopStreaming"),
            InstanceMethod<&OXACamera::PushToFocus>("pushToFocus"),
            InstanceMethod<&OXACamera::SyncTime>("syncTime"),
            InstanceMethod<&OXACamera::StartRecording>("startRecording"),
            InstanceMethod<&OXACamera::StopRecording>("stopRecording"),
            InstanceMethod<&OXACamera::GetCameraSettings>("getCameraSettings"),
            InstanceMethod<&OXACamera::AdjustCameraSetting>("adjustCameraSetting"),
            InstanceMethod<&OXACamera::StartCameraPreview>("startCameraPreview"),
            InstanceMethod<&OXACamera::StopCameraPreview>("stopCameraPreview"),
            InstanceMethod<&OXACamera::ConnectAndStream>("connectAndStream"),
            InstanceMethod<&OXACamera::EnableGazeCorrection>("enableGazeCorrection"),
            InstanceMethod<&OXACamera::EnableBackgroundBlur>("enableBackgroundBlur"),
            InstanceMethod<&OXACamera::SetBackgroundEffect>("setBackgroundEffect"),
            InstanceMethod<&OXACamera::LoadCameras>("loadCameras"),
            InstanceMethod<&OXACamera::SaveCameras>("saveCameras"),
            InstanceMethod<&OXACamera::ClearPreviewListeners>("clearPreviewListeners"),
        });
}

OXACamera::OXACamera(const Napi::CallbackInfo& info)
    : Napi::ObjectWrap<OXACamera>(info)
{ }

Napi::Value OXACamera::GetAvailableCameras(const Napi::CallbackInfo& info)
{
    return CameraList(info.Env(), APICommand::CAMERA_GET_AVAILABLE_LIST,
        "[addon] error when get available cameras", SummaryOf);
}

Napi::Value OXACamera::GetActiveCameras(const Napi::CallbackInfo& info)
{
    return CameraList(info.Env(), APICommand::CAMERA_GET_ACTIVE_LIST,
        "[addon] error when get active cameras", ActiveCameraOf);
}

Napi::Value OXACamera::OpenCameraSession(const Napi::CallbackInfo& info)
{
    return CameraCall(
        info, APICommand::CAMERA_OPEN_SESSION, "[addon] error when open camera session");
}

Napi::Value OXACamera::CloseCameraSession(const Napi::CallbackInfo& info)
{
    return CameraCall(
        info, APICommand::CAMERA_CLOSE_SESSION, "[addon] error when close camera session");
}

Napi::Value OXACamera::CloseAllCameraSessions(const Napi::CallbackInfo& info)
{
    return BareCall(
        info, APICommand::CAMERA_CLOSE_ALL_SESSIONS, "[addon] error when close all camera session");
}

Napi::Value OXACamera::DestroyAllCameras(const Napi::CallbackInfo& info)
{
    return BareCall(info, APICommand::CAMERA_DESTROY_ALL, "[addon] error DestroyAllCameras");
}

Napi::Value OXACamera::StartStreaming(const Napi::CallbackInfo& info)
{
    return CameraCall(info, APICommand::CAMERA_START_STREAM, "[addon] error when start steaming");
}

Napi::Value OXACamera::StopStreaming(const Napi::CallbackInfo& info)
{
    return CameraCall(info, APICommand::CAMERA_STOP_STREAM, "[addon] error when stop steaming");
}

Napi::Value OXACamera::PushToFocus(const Napi::CallbackInfo& info)
{
    return CameraCall(info, APICommand::CAMERA_PUSH_TO_FOCUS, "[addon] error PushToFocus");
}

Napi::Value OXACamera::SyncTime(const Napi::CallbackInfo& info)
{
    return CameraCall(info, APICommand::CAMERA_SYNC_TIME, "erro SyncTimer");
}

Napi::Value OXACamera::StartRecording(const Napi::CallbackInfo& info)
{
    return CameraCall(info, APICommand::CAMERA_START_RECORDING, "[addon] error StartRecording");
}

Napi::Value OXACamera::StopRecording(const Napi::CallbackInfo& info)
{
    return CameraCall(info, APICommand::CAMERA_STOP_RECORDING, "[addon] error StopRecording");
}

Napi::Value OXACamera::GetCameraSettings(const Napi::CallbackInfo& info)
{
    const Napi::Env env = info.Env();
    APIResponse response;
    // The camera count is looked at only after the exchange succeeded. An answer without a camera
    // is treated like a failure, except that nothing is printed, and this keeps cameras(0) below
    // within range.
    if (!BridgeCall::Exchange(CameraCommand(info, APICommand::CAMERA_GET_SETTINGS),
            "[addon] error GetCameraSettings", response)
        || response.cameras_size() == 0) {
        return Napi::Array::New(env);
    }
    const APICamera& camera = response.cameras(0);
    PrintText("settings length: " + std::to_string(camera.camera_settings_size()), LineEnds::One);
    return ListToJsArray(env, camera.camera_settings(), SettingOf);
}

// Takes the setting type as argument 2 and the new value as argument 3, after the two names. The
// change travels as a single setting inside the command's camera.
Napi::Value OXACamera::AdjustCameraSetting(const Napi::CallbackInfo& info)
{
    APICommand command = CameraCommand(info, APICommand::CAMERA_SET_SETTINGS);
    const std::int32_t type = ReadInt32(info, 2);
    const std::int32_t value = ReadInt32(info, 3);
    APICameraSetting& setting = *command.mutable_cameras(0)->add_camera_settings();
    // The number comes from a script, so it is checked before the cast to the enum. One the enum
    // does not define leaves the type unset, while the value is still filled in and the command
    // sent.
    if (APICameraSetting::Type_IsValid(type)) {
        setting.set_type(static_cast<APICameraSetting::Type>(type));
    }
    setting.set_current_value(value);
    return BridgeCall::Succeeds(info.Env(), command, "[addon] error AdjustCameraSetting");
}

// Two exchanges in a fixed order: the session is opened first, and streaming is asked for only if
// that succeeded. False does not say which step failed; the printed text does.
Napi::Value OXACamera::ConnectAndStream(const Napi::CallbackInfo& info)
{
    const Napi::Env env = info.Env();
    APICommand open = CameraCommand(info, APICommand::CAMERA_OPEN_SESSION);
    // Set only on the open command; the start command below is built anew from the arguments and
    // carries just the two names. This is also what sets the call apart from openCameraSession
    // followed by startStreaming.
    open.mutable_cameras(0)->set_evf_output(APICamera::PC);
    APIResponse response;
    if (!BridgeCall::Exchange(open, "[addon] error CAMERA_OPEN_SESSION", response)) {
        return Napi::Boolean::New(env, false);
    }
    return BridgeCall::Succeeds(env, CameraCommand(info, APICommand::CAMERA_START_STREAM),
        "[addon] error CAMERA_START_STREAM");
}

Napi::Value OXACamera::EnableGazeCorrection(const Napi::CallbackInfo& info)
{
    return SwitchCall(info, APICommand::CAMERA_ENABLE_GAZE_CORRECTION,
        "[addon] error ENABLE_GAZE_CORRECTION",
        [](APICamera& camera, bool enable) { camera.set_enable_gaze_correction(enable); });
}

Napi::Value OXACamera::EnableBackgroundBlur(const Napi::CallbackInfo& info)
{
    return SwitchCall(info, APICommand::CAMERA_ENABLE_BACKGROUND_BLUR,
        "[addon] error EnableBackgroundBlur",
        [](APICamera& camera, bool enable) { camera.set_enable_background_blur(enable); });
}

// Takes one object instead of positional arguments, so it builds its camera itself rather than
// through CameraCommand. Called with no argument at all, it prints the failure and returns false
// before anything is read or sent.
Napi::Value OXACamera::SetBackgroundEffect(const Napi::CallbackInfo& info)
{
    static constexpr char kFailure[] = "[addon] error SetBackgroundEffect";
    if (info.Length() == 0) {
        PrintFailure(kFailure);
        return Napi::Boolean::New(info.Env(), false);
    }
    const Napi::Object argument = ReadObject(info, 0);
    APICommand command = BridgeCall::CommandOf(APICommand::CAMERA_SET_BACKGROUND_EFFECT);
    APICamera& camera = *command.add_cameras();
    // A missing name becomes an empty string and does not stop the call. One that is present must
    // already be a string, because As converts nothing.
    camera.set_model_name(
        argument.Has("modelName") ? argument.Get("modelName").As<Napi::String>().Utf8Value() : "");
    camera.set_serial_number(argument.Has("serialNumber")
            ? argument.Get("serialNumber").As<Napi::String>().Utf8Value()
            : "");
    const std::int32_t effect
        = argument.Has("backgroundEffect") ? ReadInt32(argument, "backgroundEffect") : 0;
    // Only 1 selects removal. A missing property counts as 0 and so gives BLUR, as does 2 or
    // another number; no value here switches the effect off.
    camera.set_background_effect(effect == 1 ? APICamera::REMOVAL : APICamera::BLUR);
    return BridgeCall::Succeeds(info.Env(), command, kFailure);
}

Napi::Value OXACamera::LoadCameras(const Napi::CallbackInfo& info)
{
    return BareCall(info, APICommand::CAMERA_LOAD, "[addon] error LoadCameras");
}

Napi::Value OXACamera::SaveCameras(const Napi::CallbackInfo& info)
{
    return BareCall(info, APICommand::CAMERA_SAVE, "[addon] error SaveCameras");
}

// Argument 2 is the callback that receives the preview. The key is taken from the same command
// that is sent, so the stopped preview, the new receiver and a later stopCameraPreview all refer
// to one camera.
Napi::Value OXACamera::StartCameraPreview(const Napi::CallbackInfo& info)
{
    const Napi::Env env = info.Env();
    const APICommand command = CameraCommand(info, APICommand::CAMERA_START_PREVIEW);
    PreviewDelivery* delivery = CreatePreviewDelivery(env, info[2], kCameraPreview);
    // A start replaces the camera's running preview whatever the service answers.
    const std::string key = PreviewKeyOf(command);
    cameraPreviews_.Stop(key);
    std::shared_ptr<PreviewReceiver> receiver
        = StartPreview(delivery, kCameraPreview, key, command, "[addon] error StartCameraPreview");
    // The earlier preview was stopped above and is not brought back, so after a failed start the
    // script has to start again to see images from this camera.
    if (!receiver) {
        return Napi::Boolean::New(env, false);
    }
    // Added only once the start succeeded, and after the stop for the same key, so that one camera
    // does not end up with two previews here. The list shares ownership of the receiver and keeps
    // it beyond this call.
    cameraPreviews_.Add(std::move(receiver));
    return Napi::Boolean::New(env, true);
}

Napi::Value OXACamera::StopCameraPreview(const Napi::CallbackInfo& info)
{
    const APICommand command = CameraCommand(info, APICommand::CAMERA_STOP_PREVIEW);
    APIResponse response;
    // The outcome is left aside on purpose of the steps below: whatever the service answers, the
    // local preview is stopped and true is returned. A failure shows only as the printed text.
    BridgeCall::Exchange(command, "[addon] error StopCameraPreview", response);
    cameraPreviews_.Stop(PreviewKeyOf(command));
    return Napi::Boolean::New(info.Env(), true);
}

// Works on this object's list alone and sends no command, so the service is not told;
// stopCameraPreview is the call that does both for one camera.
Napi::Value OXACamera::ClearPreviewListeners(const Napi::CallbackInfo& info)
{
    cameraPreviews_.Clear();
    return Napi::Boolean::New(info.Env(), true);
}
