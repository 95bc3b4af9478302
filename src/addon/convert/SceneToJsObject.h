#pragma once

#include "OxwServiceAPI.pb.h"

#include <napi.h>

// The scene object of a reply that describes one scene: its keys from the reply's first scene,
// its lists (cameras, input streams, streams) from the reply as a whole. A reply without a
// scene gives the object of a default scene (size and fps null). Writes one line to standard
// output for every child id of a region.
Napi::Object SceneToJsObject(Napi::Env env, const oxwservice::common::protobuf::APIResponse& reply);

// A scene's size as {width, height}: the standard sizes, or the custom one; null for others.
Napi::Value SceneSizeToJs(Napi::Env env, const oxwservice::common::protobuf::APIScene& scene);
// 30 or 60; null for an unspecified rate.
Napi::Value SceneFpsToJs(Napi::Env env, oxwservice::common::protobuf::APIScene::Fps fps);
