#pragma once

#include <napi.h>

// The module's initialisation when JavaScript first loads it in an environment: registers the
// fixed channel names, then defines the exported classes in their fixed order on the exports.
// It opens no channel and starts no thread or process.
Napi::Object AddonInit(Napi::Env env, Napi::Object exports);
