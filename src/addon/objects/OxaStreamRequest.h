#pragma once

#include "OxwServiceAPI.pb.h"
#include "addon/preview/PreviewList.h"

#include <napi.h>

// The JavaScript class of the service's stream requests (the video applications with a virtual
// camera open, each known by its host pid and description): lists, scene assignment, muting,
// start and stop, and live previews of what one of them receives; one Command-channel exchange
// per method, none for ending previews.
class OxaStreamRequest : public Napi::ObjectWrap<OxaStreamRequest> {
public:
    static Napi::Object Init(Napi::Env env, Napi::Object exports);

    explicit OxaStreamRequest(const Napi::CallbackInfo& info);

private:
    Napi::Value GetAllStreamRequests(const Napi::CallbackInfo& info);
    Napi::Value GetAvailableStreamRequests(const Napi::CallbackInfo& info);
    Napi::Value GetActiveStreamRequests(const Napi::CallbackInfo& info);
    Napi::Value Mute(const Napi::CallbackInfo& info);
    Napi::Value Unmute(const Napi::CallbackInfo& info);
    Napi::Value AddStreamRequestToScene(const Napi::CallbackInfo& info);
    Napi::Value RemoveStreamRequestFromScene(const Napi::CallbackInfo& info);
    Napi::Value StartStream(const Napi::CallbackInfo& info);
    Napi::Value StopStream(const Napi::CallbackInfo& info);
    Napi::Value StartStreamPreview(const Napi::CallbackInfo& info);
    Napi::Value StopStreamPreview(const Napi::CallbackInfo& info);
    Napi::Value DeleteAllStreamRequests(const Napi::CallbackInfo& info);
    Napi::Value ClearStreamPreviewListeners(const Napi::CallbackInfo& info);

    // Keyed by the host pid in decimal.
    PreviewList streamPreviews_;
};
