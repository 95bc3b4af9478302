#pragma once

#include "OxwServiceAPI.pb.h"

#include <napi.h>

// 0, 90, 180 or 270 for a quarter-turn rotation, null for a value outside the table.
Napi::Value RotationToJsValue(
    Napi::Env env, oxwservice::common::protobuf::APIFrameRotation::Type type);

// The layout object of one source's placement; an absent part reads as its defaults.
Napi::Object FrameModifierToJsObject(
    Napi::Env env, const oxwservice::common::protobuf::APIFrameModifier& modifier);

// The placement keys of a source in a scene object's lists, set on the source's object in their
// order ("zOrder", "show", the layout and crop numbers, "rotation", "flip", "guid", "effect");
// there a flip outside its table reads 0 rather than null.
void SetSourcePlacement(
    Napi::Object& object, const oxwservice::common::protobuf::APIFrameModifier& modifier);
