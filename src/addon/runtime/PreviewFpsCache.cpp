/*
 * One process-wide atomic number; relaxed order is enough because no other data is published with
 * it.
 */
#include "addon/runtime/PreviewFpsCache.h"

#include <atomic>

namespace {

constinit std::atomic<std::int32_t> previewFps{0};

}  // namespace

std::int32_t PreviewFpsCache::Get()
{
    return previewFps.load(std::memory_order_relaxed);
}

void PreviewFpsCache::Set(std::int32_t fps)
{
    previewFps.store(fps, std::memory_order_relaxed);
}
