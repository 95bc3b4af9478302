#pragma once

#include "OxwServiceAPI.pb.h"

#include <napi.h>

// The layout object of one source's placement; an absent part reads as its defaults.
Napi::Object FrameModifierToJsObject(
    Napi::Env env, const oxwservice::common::protobuf::APIFrameModifier& modifier);

// The placement keys of a source in a scene object's lists, set on the source's object in their
// order ("zOrder", "show", the layout and crop numbers, "rotation", "flip", "guid", "effect");
// there a flip outside its table reads 0 rather than null.
void SetSourcePlacement(
    Napi::Object& object, const oxwservice::common::protobuf::APIFrameModifier& modifier);
