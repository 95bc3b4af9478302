// oxa-addon-test: the addon's reply conversions over serialised replies, so that tests can feed
// them any reply without a peer, while the product module keeps to its classes.
#include "addon/convert/FrameModifierToJsObject.h"
#include "addon/convert/SceneToJsObject.h"
#include "addon/global/AnalyticsToJsObject.h"
#include "addon/global/GlobalSettingsToJsObject.h"
#include "addon/runtime/PreviewFpsCache.h"

#include <napi.h>

using oxwservice::common::protobuf::APIFrameModifier;
using oxwservice::common::protobuf::APIResponse;

namespace {

// Parses the first argument, a Buffer of serialised bytes, as the message type the caller names.
// The message is returned by value and no longer depends on the Buffer.
template <typename Message> Message ParseArgument(const Napi::CallbackInfo& info)
{
    const Napi::Buffer<std::uint8_t> bytes = info[0].As<Napi::Buffer<std::uint8_t>>();
    Message message;
    if (!message.ParseFromArray(bytes.Data(), static_cast<int>(bytes.Length()))) {
        // Thrown out of the method as a JavaScript exception, so a partly filled message does not
        // reach a conversion.
        throw Napi::Error::New(info.Env(), "the bytes do not parse");
    }
    return message;
}

Napi::Value SceneFromBytes(const Napi::CallbackInfo& info)
{
    return SceneToJsObject(info.Env(), ParseArgument<APIResponse>(info));
}

Napi::Value FrameModifierFromBytes(const Napi::CallbackInfo& info)
{
    // These bytes are a bare APIFrameModifier, not a reply holding one; the protobuf wire format
    // does not name its message type.
    return FrameModifierToJsObject(info.Env(), ParseArgument<APIFrameModifier>(info));
}

Napi::Value GlobalSettingsFromBytes(const Napi::CallbackInfo& info)
{
    // The parsed reply is a temporary that lives to the end of this full expression, which covers
    // the reference the conversion reads from. A reply without settings converts the default ones.
    return GlobalSettingsToJsObject(info.Env(), ParseArgument<APIResponse>(info).global_settings());
}

Napi::Value AnalyticsFromBytes(const Napi::CallbackInfo& info)
{
    return AnalyticsToJsObject(info.Env(), ParseArgument<APIResponse>(info));
}

Napi::Value PreviewFpsCacheValue(const Napi::CallbackInfo& info)
{
    // The cache outlives a single call, so a value stored earlier in the process is still seen
    // here.
    return Napi::Number::New(info.Env(), PreviewFpsCache::Get());
}

Napi::Object Init(Napi::Env env, Napi::Object exports)
{
    exports.Set("sceneToJsObject", Napi::Function::New<SceneFromBytes>(env));
    exports.Set("frameModifierToJsObject", Napi::Function::New<FrameModifierFromBytes>(env));
    exports.Set("globalSettingsToJsObject", Napi::Function::New<GlobalSettingsFromBytes>(env));
    exports.Set("analyticsToJsObject", Napi::Function::New<AnalyticsFromBytes>(env));
    exports.Set("previewFpsCache", Napi::Function::New<PreviewFpsCacheValue>(env));
    return exports;
}

}  // namespace

NODE_API_MODULE(oxa_addon_test, Init)
