#pragma once

#include <cstdint>

// The preview frame rate the global settings last reported or set (10, 20 or 30; 0 until then),
// written on the JavaScript thread and read without a lock by the preview delivery threads.
class PreviewFpsCache {
public:
    static std::int32_t Get();
    static void Set(std::int32_t fps);
};
