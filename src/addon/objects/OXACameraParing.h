#pragma once

#include <napi.h>

// The JavaScript class that pairs Wi-Fi cameras through the pairing service: its lists of found,
// connected and once-paired cameras, clearing the history, pairing one camera and stopping the
// pairing service; one exchange on the PairingCommand channel per method.
class OXACameraParing : public Napi::ObjectWrap<OXACameraParing> {
public:
    static Napi::Object Init(Napi::Env env, Napi::Object exports);

    explicit OXACameraParing(const Napi::CallbackInfo& info);

private:
    Napi::Value GetUnpairedCameras(const Napi::CallbackInfo& info);
    Napi::Value GetPairedCameras(const Napi::CallbackInfo& info);
    Napi::Value GetPairedHistory(const Napi::CallbackInfo& info);
    Napi::Value ClearPairedHistory(const Napi::CallbackInfo& info);
    Napi::Value ShutdownPairingService(const Napi::CallbackInfo& info);
    Napi::Value PairCamera(const Napi::CallbackInfo& info);
};
