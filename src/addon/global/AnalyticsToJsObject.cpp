/*
 * Builds the JavaScript object for usage statistics out of one service reply. Single figures are
 * copied from the reply's analytics part, while the camera and stream-request lists sit beside it
 * in the reply and are converted through CameraToJsObject and StreamingAppToJsObject. Enumerations
 * become texts or numbers on the way, and an enumeration value without a counterpart is left out
 * instead of failing the whole object.
 */
#include "addon/global/AnalyticsToJsObject.h"

#include "addon/runtime/ListToJsArray.h"

using oxwservice::common::protobuf::APIAnalytics;
using oxwservice::common::protobuf::APICamera;
using oxwservice::common::protobuf::APIResponse;
using oxwservice::common::protobuf::APIStreamRequest;

namespace {

// Answers nullptr for a number outside the three cases, which the caller uses to skip the entry.
const char* StatusScreenName(int type)
{
    switch (type) {
    case APIAnalytics::DEFAULT:
        return "default";
    case APIAnalytics::BUSY:
        return "busy";
    case APIAnalytics::DISCONNECTED:
        return "disconnected";
    default:
        return nullptr;
    }
}

const char* ConnectionTypeName(APICamera::ConnectionType type)
{
    switch (type) {
    case APICamera::WIRELESS:
        return "wireless";
    case APICamera::USB:
        return "USB";
    case APICamera::CAPTURE_DEVICE:
        return "capture device";
    default:
        return nullptr;
    }
}

// Writes the frame rate as a number, FPS_30 as 30 and FPS_60 as 60. For another value the key is
// not set, so JavaScript reads undefined, not 0.
void SetUsedFps(Napi::Object& object, const char* key, APICamera::Fps fps)
{
    if (fps == APICamera::FPS_30) {
        object.Set(key, 30);
    } else if (fps == APICamera::FPS_60) {
        object.Set(key, 60);
    }
}

Napi::Object CameraToJsObject(Napi::Env env, const APICamera& camera)
{
    Napi::Object object = Napi::Object::New(env);
    object.Set("modelName", camera.model_name());
    object.Set("serialNumber", camera.serial_number());
    object.Set("lensModelName", camera.lens_model_name());
    object.Set("lensSerialNumber", camera.lens_serial_number());
    // A nullptr name leaves connectionType out of the object.
    if (const char* connection = ConnectionTypeName(camera.connection_type())) {
        object.Set("connectionType", connection);
    }
    SetUsedFps(object, "minUsedFps", camera.min_used_fps());
    SetUsedFps(object, "maxUsedFps", camera.max_used_fps());
    object.Set("frameWidth", camera.frame_width());
    object.Set("frameHeight", camera.frame_height());
    // There is no third text: whatever tests false reads as adapter.
    object.Set("batteryMode", camera.battery_mode() ? "battery" : "adapter");
    return object;
}

Napi::Object StreamingAppToJsObject(Napi::Env env, const APIStreamRequest& request)
{
    Napi::Object object = Napi::Object::New(env);
    object.Set("hostDescription", request.host_description());
    object.Set("hostVersion", request.host_version());
    object.Set("totalStreamDuration", request.total_stream_duration());
    object.Set("totalStatusDuration", request.total_status_duration());
    return object;
}

}  // namespace

Napi::Object AnalyticsToJsObject(Napi::Env env, const APIResponse& response)
{
    // Without an analytics part in the reply, protobuf returns its default instance here, so the
    // object is still built, from default values.
    const APIAnalytics& analytics = response.analytics();
    Napi::Object object = Napi::Object::New(env);
    object.Set("uuid", analytics.uuid());
    object.Set("lastStreamDuration", analytics.last_stream_duration());
    object.Set("totalStreamDuration", analytics.total_stream_duration());
    object.Set("avgStreamDuration", analytics.avg_stream_duration());
    object.Set("totalStatusDuration", analytics.total_status_duration());
    // An entry outside the table leaves a hole at its index.
    Napi::Array screens = Napi::Array::New(env, analytics.status_screen_history_size());
    // The array has its full length from the start. For BUSY, an unknown value and DISCONNECTED it
    // has length 3, with texts at 0 and 2 and nothing at 1, so positions keep matching the
    // history.
    for (int index = 0; index < analytics.status_screen_history_size(); ++index) {
        if (const char* name = StatusScreenName(analytics.status_screen_history(index))) {
            screens.Set(static_cast<std::uint32_t>(index), name);
        }
    }
    object.Set("lastFiveStatusScreens", screens);
    object.Set("totalWirelessStreamDuration", analytics.total_wireless_stream_duration());
    object.Set("avgWirelessStreamDuration", analytics.avg_wireless_stream_duration());
    object.Set("maxNumSimultaneousChannels", analytics.max_num_simultaneous_channels());
    object.Set("avgNumSimultaneousChannels", analytics.avg_num_simultaneous_channels());
    // This function applies no limit of five; it hands over the whole list from the reply.
    object.Set("lastFiveCameras", ListToJsArray(env, response.cameras(), CameraToJsObject));
    object.Set("lastFiveStreamingApps",
        ListToJsArray(env, response.stream_requests(), StreamingAppToJsObject));
    return object;
}
