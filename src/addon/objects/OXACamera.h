#pragma once

#include "OxwServiceAPI.pb.h"
#include "addon/preview/PreviewList.h"

#include <napi.h>

// The JavaScript class of the cameras and capture devices the service knows, each named by its
// model name and serial number: lists, sessions, streams, recordings, settings and the image
// features; one Command-channel exchange per method (connectAndStream makes two).
class OXACamera : public Napi::ObjectWrap<OXACamera> {
public:
    static Napi::Object Init(Napi::Env env, Napi::Object exports);

    explicit OXACamera(const Napi::CallbackInfo& info);

private:
    Napi::Value GetAvailableCameras(const Napi::CallbackInfo& info);
    Napi::Value GetActiveCameras(const Napi::CallbackInfo& info);
    Napi::Value OpenCameraSession(const Napi::CallbackInfo& info);
    Napi::Value CloseCameraSession(const Napi::CallbackInfo& info);
    Napi::Value CloseAllCameraSessions(const Napi::CallbackInfo& info);
    Napi::Value DestroyAllCameras(const Napi::CallbackInfo& info);
    Napi::Value StartStreaming(const Napi::CallbackInfo& info);
    Napi::Value StopStreaming(const Napi::CallbackInfo& info);
    Napi::Value PushToFocus(const Napi::CallbackInfo& info);
    Napi::Value SyncTime(const Napi::CallbackInfo& info);
    Napi::Value StartRecording(const Napi::CallbackInfo& info);
    Napi::Value StopRecording(const Napi::CallbackInfo& info);
    Napi::Value GetCameraSettings(const Napi::CallbackInfo& info);
    Napi::Value AdjustCameraSetting(const Napi::CallbackInfo& info);
    Napi::Value StartCameraPreview(const Napi::CallbackInfo& info);
    Napi::Value StopCameraPreview(const Napi::CallbackInfo& info);
    Napi::Value ConnectAndStream(const Napi::CallbackInfo& info);
    Napi::Value EnableGazeCorrection(const Napi::CallbackInfo& info);
    Napi::Value EnableBackgroundBlur(const Napi::CallbackInfo& info);
    Napi::Value SetBackgroundEffect(const Napi::CallbackInfo& info);
    Napi::Value LoadCameras(const Napi::CallbackInfo& info);
    Napi::Value SaveCameras(const Napi::CallbackInfo& info);
    Napi::Value ClearPreviewListeners(const Napi::CallbackInfo& info);

    // Keyed by model name and serial number joined by a dot.
    PreviewList cameraPreviews_;
};
