#pragma once

#include "OxwServiceAPI.pb.h"

#include <napi.h>

// The scene object of a reply that describes one scene: its keys from the reply's first scene,
// its lists (cameras, input streams, streams) from the reply as a whole. A reply without a
// scene gives the object of a default scene (size and fps null). Writes one line to standard
// output for every child id of a region.
Napi::Object SceneToJsObject(Napi::Env env, const oxwservice::common::protobuf::APIResponse& reply);
