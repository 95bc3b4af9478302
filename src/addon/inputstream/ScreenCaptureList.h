#pragma once

#include <napi.h>

// getScreenCaptureList(callback): takes a snapshot of every monitor at once, returns true, and
// then hands the monitors one by one to the callback on the JavaScript thread, each with a JPEG
// thumbnail of its whole screen as a data URL.
Napi::Value GetScreenCaptureList(const Napi::CallbackInfo& info);
