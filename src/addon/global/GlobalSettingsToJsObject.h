#pragma once

#include "OxwServiceAPI.pb.h"

#include <napi.h>

// The settings object getGlobalSettings returns. A stored value outside its table leaves its key
// out with a text on standard output; the preview frame rate also sets PreviewFpsCache (0 for a
// value outside its table).
Napi::Object GlobalSettingsToJsObject(
    Napi::Env env, const oxwservice::common::protobuf::APIGlobalSettings& settings);
