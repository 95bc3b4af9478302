/*
 * Overwrites or appends under one mutex, so the two threads never see a half-written entry.
 */
#include "addon/objects/PictureSettingsQueue.h"

#include <algorithm>

void PictureSettingsQueue::Record(const PictureSettings& settings)
{
    std::lock_guard lock(mutex_);
    const auto same = std::find_if(pending_.begin(), pending_.end(),
        [&](const PictureSettings& entry) { return entry.sceneId == settings.sceneId; });
    // Records for scenes 3, 5 and 3 leave two entries, with 3 still first.
    if (same != pending_.end()) {
        *same = settings;
    } else {
        pending_.push_back(settings);
    }
}

std::optional<PictureSettings> PictureSettingsQueue::TakeOldest()
{
    std::lock_guard lock(mutex_);
    if (pending_.empty()) {
        return std::nullopt;
    }
    const PictureSettings oldest = pending_.front();
    pending_.pop_front();
    return oldest;
}
