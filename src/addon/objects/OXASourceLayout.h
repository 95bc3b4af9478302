#pragma once

#include "OxwServiceAPI.pb.h"

#include <napi.h>

// The JavaScript class that changes one source's placement in a scene (named by scene id and
// z-order) and reads it back: one Command-channel exchange per method, answered with the
// placement the service reports after the change.
class OXASourceLayout : public Napi::ObjectWrap<OXASourceLayout> {
public:
    static Napi::Object Init(Napi::Env env, Napi::Object exports);

    explicit OXASourceLayout(const Napi::CallbackInfo& info);

private:
    using APICommand = oxwservice::common::protobuf::APICommand;
    using APIScene = oxwservice::common::protobuf::APIScene;

    Napi::Value SetSourceRotate(const Napi::CallbackInfo& info);
    Napi::Value SetSourceFlip(const Napi::CallbackInfo& info);
    Napi::Value SetSourceResize(const Napi::CallbackInfo& info);
    Napi::Value SetSourceResizeDelta(const Napi::CallbackInfo& info);
    Napi::Value SetSourceCrop(const Napi::CallbackInfo& info);
    Napi::Value SetSourceUnCrop(const Napi::CallbackInfo& info);
    Napi::Value SetSourceVisible(const Napi::CallbackInfo& info);
    Napi::Value SetSourceMove(const Napi::CallbackInfo& info);
    Napi::Value SetSourceEffect(const Napi::CallbackInfo& info);
    Napi::Value GetFrameModifier(const Napi::CallbackInfo& info);
};
