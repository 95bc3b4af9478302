#pragma once

#include "OxwServiceAPI.pb.h"

#include <napi.h>

// The JavaScript class of the service's global settings, saves, headless end, shutdown and
// usage statistics. Each method makes one exchange on a fresh Command-channel port; the
// single-value setters first refresh the object's pending settings command from the service and
// then send it with their one change, so fields once set go out with every later send.
class OXAGlobal : public Napi::ObjectWrap<OXAGlobal> {
public:
    static Napi::Object Init(Napi::Env env, Napi::Object exports);

    explicit OXAGlobal(const Napi::CallbackInfo& info);

private:
    using Settings = oxwservice::common::protobuf::APIGlobalSettings;

    Napi::Value GetGlobalSettings(const Napi::CallbackInfo& info);
    Napi::Value SetGlobalSettings(const Napi::CallbackInfo& info);
    Napi::Value SyncUpGlobalSettings(const Napi::CallbackInfo& info);
    Napi::Value SetSyncCamTimeOnRecord(const Napi::CallbackInfo& info);
    Napi::Value SetStreamSize(const Napi::CallbackInfo& info);
    Napi::Value SetStreamFps(const Napi::CallbackInfo& info);
    Napi::Value SetPreviewFps(const Napi::CallbackInfo& info);
    Napi::Value GetPreviewFps(const Napi::CallbackInfo& info);
    Napi::Value SetPreviewScaleFactor(const Napi::CallbackInfo& info);
    Napi::Value SetSceneTransition(const Napi::CallbackInfo& info);
    Napi::Value SetOptimizationMode(const Napi::CallbackInfo& info);
    Napi::Value SetSourceResolution(const Napi::CallbackInfo& info);
    Napi::Value SetStartupSceneId(const Napi::CallbackInfo& info);
    Napi::Value EnableDynamicDrivers(const Napi::CallbackInfo& info);
    Napi::Value SetLanguage(const Napi::CallbackInfo& info);
    Napi::Value LoadAll(const Napi::CallbackInfo& info);
    Napi::Value SaveAll(const Napi::CallbackInfo& info);
    Napi::Value ClearAllSaves(const Napi::CallbackInfo& info);
    Napi::Value DisableHeadlessMode(const Napi::CallbackInfo& info);
    Napi::Value ShutdownService(const Napi::CallbackInfo& info);
    Napi::Value GetAnalyticsStats(const Napi::CallbackInfo& info);
    Napi::Value ClearAnalyticsStats(const Napi::CallbackInfo& info);

    // Refreshes the pending command from the service's current settings; false (with its text)
    // when the service did not answer SUCCESS.
    bool SyncUp();
    // The single-value setters' shape: sync up, let change read its arguments and change the
    // pending settings (false when it refused the value, having written its text), send.
    template <typename Change> bool SetPending(const char* failureText, Change change);

    oxwservice::common::protobuf::APICommand pending_;
};
