#pragma once

#include "OxwServiceAPI.pb.h"

#include <napi.h>

// The statistics object getAnalyticsStats returns, from the reply's analytics, cameras and
// stream requests.
Napi::Object AnalyticsToJsObject(
    Napi::Env env, const oxwservice::common::protobuf::APIResponse& response);
