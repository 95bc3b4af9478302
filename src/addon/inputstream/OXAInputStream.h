#pragma once

#include "addon/inputstream/InputStreamSenderTable.h"

#include <napi.h>

// The JavaScript class of the service's input streams: stills and animations carried in the
// create command, text streams and captures fed through a frame sender per stream, the list of
// streams and their names, types and descriptions, and the monitors that can be captured.
class OXAInputStream : public Napi::ObjectWrap<OXAInputStream> {
public:
    static Napi::Object Init(Napi::Env env, Napi::Object exports);

    explicit OXAInputStream(const Napi::CallbackInfo& info);

private:
    Napi::Value GetInputStreamList(const Napi::CallbackInfo& info);
    Napi::Value CreateInputStream(const Napi::CallbackInfo& info);
    Napi::Value CreateInputStreamWithFrameBuffer(const Napi::CallbackInfo& info);
    Napi::Value CreateInputStreamWithFrameStack(const Napi::CallbackInfo& info);
    Napi::Value CreateInputStreamWithFrameText(const Napi::CallbackInfo& info);
    Napi::Value UpdateInputStreamWithFrameText(const Napi::CallbackInfo& info);
    Napi::Value CreateDesktopStream(const Napi::CallbackInfo& info);
    Napi::Value DestroyInputStream(const Napi::CallbackInfo& info);
    Napi::Value DestroyAllInputStreams(const Napi::CallbackInfo& info);
    Napi::Value StartInputStream(const Napi::CallbackInfo& info);
    Napi::Value StopInputStream(const Napi::CallbackInfo& info);
    Napi::Value LoadInputStreams(const Napi::CallbackInfo& info);
    Napi::Value SaveInputStreams(const Napi::CallbackInfo& info);
    Napi::Value SetName(const Napi::CallbackInfo& info);
    Napi::Value SetType(const Napi::CallbackInfo& info);
    Napi::Value SetDescription(const Napi::CallbackInfo& info);
    Napi::Value GetScreenCaptureList(const Napi::CallbackInfo& info);

    InputStreamSenderTable senders_;
};
