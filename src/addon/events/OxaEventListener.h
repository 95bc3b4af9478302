#pragma once

#include <napi.h>

// The JavaScript class through which the user interface receives the service's events: each
// start method opens one listener on one event channel whose texts reach the given callback.
// The object itself holds nothing.
class OxaEventListener : public Napi::ObjectWrap<OxaEventListener> {
public:
    static Napi::Object Init(Napi::Env env, Napi::Object exports);

    explicit OxaEventListener(const Napi::CallbackInfo& info);

private:
    Napi::Value StartListening(const Napi::CallbackInfo& info);
    Napi::Value StartStreamListening(const Napi::CallbackInfo& info);
    Napi::Value StartInputStreamListening(const Napi::CallbackInfo& info);
    Napi::Value StartHeadlessModeEvent(const Napi::CallbackInfo& info);
    Napi::Value ShutdownService(const Napi::CallbackInfo& info);
    Napi::Value StartSceneEventListening(const Napi::CallbackInfo& info);
    Napi::Value StartStreamDeckEventListening(const Napi::CallbackInfo& info);
};
