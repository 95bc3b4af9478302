#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>

struct PictureSettings {
    std::int32_t sceneId = 0;
    std::int32_t brightness = 0;
    std::int32_t contrast = 0;
    std::int32_t saturation = 0;
    std::int32_t hue = 0;
};

// Picture settings waiting to be sent, one entry per scene: a newer record for a scene replaces
// its values in place, so a scene keeps its turn while its slider moves. Shared between the
// JavaScript thread, which records, and the sending thread, which takes the oldest.
class PictureSettingsQueue {
public:
    void Record(const PictureSettings& settings);
    std::optional<PictureSettings> TakeOldest();

private:
    std::mutex mutex_;
    std::deque<PictureSettings> pending_;
};
