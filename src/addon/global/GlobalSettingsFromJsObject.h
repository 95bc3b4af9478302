#pragma once

#include "OxwServiceAPI.pb.h"

#include <napi.h>

// Fills the command's global settings from the keys of setGlobalSettings's object ("width" with
// "height", "fps", "scaleFactor", "enableSyncCameraTimeOnRecord", "streamTransitionType" with
// "streamTransitionLength", "optimizationMode", "sourceResolution", "previewFPS"), each value
// read as int32; an absent key sets nothing, and the settings stay absent when no key set a
// field. False (with its text) for a stream frame rate outside its list; a preview frame rate
// outside its list writes its text and is left out.
bool GlobalSettingsFromJsObject(
    const Napi::Object& object, oxwservice::common::protobuf::APICommand& command);
