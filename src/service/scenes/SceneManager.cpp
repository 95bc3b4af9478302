/*
 * Keeps the service's scenes in one array, with ordinary scenes in the low slots and camera scenes
 * behind them, and creates, starts, stops, previews and destroys them. slotLock_ guards the array:
 * work on a scene in place holds it shared, while filling or emptying a slot holds it exclusively.
 * Methods ending in Locked expect the caller to hold it already. Picture settings take another
 * path: callers queue values under pictureMutex_, and a background thread collects them every 100
 * ms, applies them to the scenes and saves those. Where startMutex_ is needed too, it is taken
 * before slotLock_.
 */
#include "service/scenes/SceneManager.h"

#include "base/Log.h"
#include "common/settings/ServiceSettings.h"
#include "service/sources/FrameSourceModifier.h"

#include <chrono>
#include <thread>

namespace {

// Camera scene n lives at index 31 + n, so camera scene 1 is at index 32, right behind the last
// ordinary slot, 31.
constexpr int32_t kCameraSceneBase = 31;
// The type is an index into the queued values: 0 brightness, 1 contrast, 2 saturation, 3 hue.
constexpr int32_t kPictureTypes = 4;
constexpr std::chrono::milliseconds kPicturePeriod{100};

bool ValidSlot(int32_t id)
{
    return id >= 0 && id < SceneManager::kSlotCount;
}

// Camera numbers count from 1. A 0 must be refused, because 31 + 0 would reach ordinary slot 31.
bool ValidCameraScene(int32_t n)
{
    return n >= 1 && n <= SceneManager::kCameraSceneCount;
}

void LogScene(const char* prefix, int32_t id, const char* suffix, LogLevel level)
{
    Log(prefix + std::to_string(id) + suffix, level);
}

// Runs f(slot) for slots 0 to 31 on a thread each, all started before the first join, so that a
// slow scene holds up no other.
template <typename F> void ForEachSlotInParallel(F f)
{
    std::vector<std::thread> threads;
    threads.reserve(SceneManager::kSlotCount);
    for (int32_t id = 0; id < SceneManager::kSlotCount; ++id) {
        threads.emplace_back(f, id);
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
}

}  // namespace

SceneManager::SceneManager()
{
    // The mapping is loaded before the thread starts, so the thread's first pass cannot run in the
    // middle of the load.
    LoadMapping();
    pictureThread_.Start([this] { PictureSettingsThread(); });
    Log("scene manager instantiated", LogLevel::Debug);
}

SceneManager::~SceneManager()
{
    // The order matters. The picture thread makes a last pass when it is stopped, and that pass
    // needs the scenes to exist still. The scenes are then destroyed with their mapping kept, so
    // SaveMapping comes after that without their entries having been erased.
    StopPictureThread();
    DestroyAllScenes();
    for (int32_t n = 1; n <= kCameraSceneCount; ++n) {
        DestroyCameraScene(n);
    }
    SaveMapping();
    Log("scene manager destroyed", LogLevel::Debug);
}

// Does no range check, so callers pass only checked or loop-bound indices. The lock ends with the
// return: the pointer holds only until the scene is destroyed, and WithScene is the way to keep
// the scene in place during use.
Scene* SceneManager::Slot(int32_t index)
{
    std::shared_lock lock(slotLock_);
    return scenes_[index].get();
}

// Picks the order for a new scene: the scene count if no scene has it, else the lowest free
// number. With orders 0, 1 and 3 in use the count is 3, which is taken, so the result is 2. Orders
// outside 0 to kSlotCount are ignored.
int32_t SceneManager::NextFreeOrderLocked()
{
    std::array<bool, kSlotCount + 1> taken{};
    for (int32_t id = 0; id < kSlotCount; ++id) {
        if (Scene* scene = scenes_[id].get()) {
            const int32_t order = scene->Order();
            if (order >= 0 && order <= kSlotCount) {
                taken[order] = true;
            }
        }
    }
    const int32_t next = CountScenesLocked();
    if (!taken[next]) {
        return next;
    }
    int32_t order = 0;
    // Ends without a bounds check: at most kSlotCount scenes mark entries, and the array has one
    // entry more than that.
    while (taken[order]) {
        ++order;
    }
    return order;
}

// Needs slotLock_ held exclusively and an index already checked. The scene is set up completely
// before it enters its slot, and whatever the slot held before would be deleted by the assignment.
void SceneManager::MakeSceneLocked(int32_t index, int32_t order)
{
    auto scene = std::make_unique<Scene>();
    scene->SetId(index);
    scene->PreviewStreamer().SetId(std::to_string(index));
    scene->SetOrder(order);
    const StreamSize size = ServiceSettings::GetStreamSize();
    scene->Output().SetGeometry(
        ImageGeometry::Bgra(static_cast<uint32_t>(size.width), static_cast<uint32_t>(size.height)));
    scene->ResizeOutput();
    scenes_[index] = std::move(scene);
    // The two flag arrays are touched for ordinary slots only. Clearing them keeps a new scene
    // from inheriting the state of an earlier one in the same slot.
    if (ValidSlot(index)) {
        unsaved_[index] = false;
        withdrawn_[index] = false;
    }
}

bool SceneManager::CreateScene(int32_t id)
{
    if (!ValidSlot(id)) {
        LogScene("CreateScene: scene ", id, " is invalid", LogLevel::Warning);
        return false;
    }
    std::lock_guard lock(slotLock_);
    if (scenes_[id] != nullptr) {
        LogScene("CreateScene: scene ", id, " already exists", LogLevel::Warning);
        return false;
    }
    // The new scene counts itself: with n scenes before it, it is the n-th, unless an order
    // left over from a gap is taken already.
    MakeSceneLocked(id, NextFreeOrderLocked());
    LogScene("CreateScene: scene ", id, " created", LogLevel::Info);
    return true;
}

bool SceneManager::CreateCameraScene(int32_t n)
{
    const int32_t id = kCameraSceneBase + n;
    // The index is worked out earlier only for the log text; nothing is looked up with it until n
    // has passed this check.
    if (!ValidCameraScene(n)) {
        LogScene("CreateCameraScene: scene ", id, " is invalid", LogLevel::Warning);
        return false;
    }
    std::lock_guard lock(slotLock_);
    if (scenes_[id] != nullptr) {
        LogScene("CreateCameraScene: scene ", id, " already exists", LogLevel::Warning);
        return false;
    }
    // Order -1 keeps camera scenes out of the numbering of ordinary scenes, which starts at 0.
    MakeSceneLocked(id, -1);
    LogScene("CreateCameraScene: scene ", id, " created", LogLevel::Info);
    return true;
}

// With keepOrderAndMapping false the scene is removed for good: its order is given up and its
// mapping entry erased. With true both stay as they are, as DestroyAllScenes needs at shutdown.
void SceneManager::DestroyScene(int32_t id, bool keepOrderAndMapping)
{
    if (!ValidSlot(id)) {
        LogScene("DestroyScene: scene ", id, " is invalid", LogLevel::Warning);
        return;
    }
    std::unique_ptr<Scene> scene;
    {
        // Whoever uses the scene under the lock is done with it once the lock is ours; the
        // deletion, which joins its threads, waits until the lock is free again.
        std::lock_guard lock(slotLock_);
        if (scenes_[id] == nullptr) {
            LogScene("DestroyScene: scene ", id, " does not exist", LogLevel::Warning);
            return;
        }
        if (!keepOrderAndMapping) {
            // Has to run while the scene is still in its slot, since its order is read from there.
            BalanceOrderLocked(scenes_[id]->Order());
        }
        scene = std::move(scenes_[id]);
        unsaved_[id] = false;
        withdrawn_[id] = false;
    }
    scene.reset();
    if (!keepOrderAndMapping) {
        EraseMapping(id);
    }
    LogScene("DestroyScene: scene ", id, " destroyed", LogLevel::Info);
}

// Each thread holds the exclusive lock only to take its scene out, so the slow deletions overlap.
// An empty slot just logs a warning.
void SceneManager::DestroyAllScenes()
{
    ForEachSlotInParallel([this](int32_t id) { DestroyScene(id, true); });
    Log("DestroyAllScenes: all scenes destroyed", LogLevel::Info);
}

// The pointer is declared outside the locked block, so the scene is deleted when the method
// returns, after the lock has been released.
void SceneManager::DestroyCameraScene(int32_t n)
{
    const int32_t id = kCameraSceneBase + n;
    if (!ValidCameraScene(n)) {
        LogScene("DestroyCameraScene: scene ", id, " is invalid", LogLevel::Warning);
        return;
    }
    std::unique_ptr<Scene> scene;
    {
        std::lock_guard lock(slotLock_);
        scene = std::move(scenes_[id]);
    }
    if (scene == nullptr) {
        LogScene("DestroyCameraScene: scene ", id, " does not exist", LogLevel::Warning);
    }
}

Scene* SceneManager::GetScene(int32_t id, bool cameraScene)
{
    std::shared_lock lock(slotLock_);
    return LookupLocked(id, cameraScene);
}

// For a camera scene, id is the full array index, not the camera number: id 33 with cameraScene
// true is the scene that GetCameraScene(2) returns. An ordinary id beyond 31 is refused even if a
// camera scene sits there.
Scene* SceneManager::LookupLocked(int32_t id, bool cameraScene)
{
    const bool valid = cameraScene
        ? id > kCameraSceneBase && id <= kCameraSceneBase + kCameraSceneCount
        : ValidSlot(id);
    if (!valid) {
        LogScene("GetScene: scene ", id, " is invalid", LogLevel::Warning);
        return nullptr;
    }
    Scene* scene = scenes_[id].get();
    if (scene == nullptr) {
        LogScene("GetScene: scene ", id, " does not exist", LogLevel::Warning);
        return nullptr;
    }
    LogScene("GetScene: scene ", id, " retrieved", LogLevel::Info);
    return scene;
}

Scene* SceneManager::GetCameraScene(int32_t n)
{
    const int32_t id = kCameraSceneBase + n;
    if (!ValidCameraScene(n)) {
        LogScene("GetCameraScene: scene ", id, " is invalid", LogLevel::Warning);
        return nullptr;
    }
    Scene* scene = Slot(id);
    if (scene == nullptr) {
        LogScene("GetCameraScene: scene ", id, " does not exist", LogLevel::Warning);
        return nullptr;
    }
    LogScene("GetCameraScene: scene ", id, " retrieved", LogLevel::Info);
    return scene;
}

// Appends to the list without clearing it. The lock is taken anew for each slot, so scenes may
// come or go between two entries.
void SceneManager::GetScenes(std::vector<Scene*>* list)
{
    if (list == nullptr) {
        Log("GetScenes: error retrieving scenes", LogLevel::Error);
        return;
    }
    for (int32_t id = 0; id < kSlotCount; ++id) {
        if (Scene* scene = Slot(id)) {
            list->push_back(scene);
        }
    }
    Log("GetScenes: all scenes retrieved", LogLevel::Info);
}

void SceneManager::GetCameraScenes(std::vector<Scene*>* list)
{
    for (int32_t n = 1; n <= kCameraSceneCount; ++n) {
        if (Scene* scene = Slot(kCameraSceneBase + n)) {
            list->push_back(scene);
        }
    }
}

// The shared lock is held while use runs, so the scene cannot be destroyed under it. For the same
// reason use must not create or destroy scenes: those calls need the lock exclusively and would
// wait for this one to end.
bool SceneManager::WithScene(int32_t id, bool cameraScene, const std::function<void(Scene&)>& use)
{
    std::shared_lock lock(slotLock_);
    Scene* scene = LookupLocked(id, cameraScene);
    if (scene == nullptr) {
        return false;
    }
    use(*scene);
    return true;
}

// Stops at the first match, so test may not see every scene. It runs under the shared lock, with
// the same limits as the callback of WithScene.
bool SceneManager::AnySceneWhere(const std::function<bool(Scene&)>& test)
{
    std::shared_lock lock(slotLock_);
    for (int32_t id = 0; id < kSlotCount; ++id) {
        if (scenes_[id] != nullptr && test(*scenes_[id])) {
            return true;
        }
    }
    return false;
}

std::optional<int32_t> SceneManager::OrderOf(int32_t id)
{
    std::shared_lock lock(slotLock_);
    Scene* scene = LookupLocked(id, false);
    return scene != nullptr ? std::optional<int32_t>(scene->Order()) : std::nullopt;
}

void SceneManager::StartScenesWhere(const std::function<bool(int32_t id, int32_t order)>& wanted)
{
    // Shared with StartAllScenes, so that two bulk starts never overlap and the IsRunning check is
    // not made in the middle of another one.
    std::lock_guard start(startMutex_);
    std::shared_lock lock(slotLock_);
    for (int32_t id = 0; id < kSlotCount; ++id) {
        Scene* scene = scenes_[id].get();
        if (scene != nullptr && !scene->IsRunning() && wanted(id, scene->Order())) {
            StartSceneLocked(id);
        }
    }
}

// Covers ordinary slots only; camera indices count as invalid. The prefix makes the warning name
// the operation that failed.
Scene* SceneManager::CheckedLocked(int32_t id, const char* prefix)
{
    if (!ValidSlot(id)) {
        LogScene(prefix, id, " is invalid", LogLevel::Warning);
        return nullptr;
    }
    Scene* scene = scenes_[id].get();
    if (scene == nullptr) {
        LogScene(prefix, id, " doesn't exist", LogLevel::Warning);
    }
    return scene;
}

bool SceneManager::StartScene(int32_t id)
{
    std::shared_lock lock(slotLock_);
    return StartSceneLocked(id);
}

bool SceneManager::StartSceneLocked(int32_t id)
{
    Scene* scene = CheckedLocked(id, "StartScene: scene ");
    if (scene == nullptr) {
        return false;
    }
    scene->Start();
    LogScene("StartScene: scene ", id, " started", LogLevel::Info);
    return true;
}

bool SceneManager::StopScene(int32_t id)
{
    std::shared_lock lock(slotLock_);
    Scene* scene = CheckedLocked(id, "StopScene: scene ");
    if (scene == nullptr) {
        return false;
    }
    scene->Stop();
    LogScene("StopScene: scene ", id, " stopped", LogLevel::Info);
    return true;
}

bool SceneManager::StartScenePreview(int32_t id, uint32_t listenerUser)
{
    std::shared_lock lock(slotLock_);
    Scene* scene = CheckedLocked(id, "StartScenePreview: scene ");
    if (scene == nullptr) {
        return false;
    }
    // A preview that runs already is no failure.
    scene->PreviewStreamer().Start(true, listenerUser);
    LogScene("StartScenePreview: preview for scene ", id, " started", LogLevel::Info);
    return true;
}

bool SceneManager::StopScenePreview(int32_t id)
{
    std::shared_lock lock(slotLock_);
    Scene* scene = CheckedLocked(id, "StopScenePreview: scene ");
    if (scene == nullptr) {
        return false;
    }
    scene->PreviewStreamer().Stop();
    LogScene("StopScenePreview: preview for scene ", id, " stopped", LogLevel::Info);
    return true;
}

bool SceneManager::SetSceneAsMainPreview(int32_t id, bool set)
{
    std::shared_lock lock(slotLock_);
    Scene* target = CheckedLocked(id, "SetSceneAsMainPreview: scene ");
    if (target == nullptr) {
        return false;
    }
    // Setting moves the flag in one pass: for id 3, slot 3 gets true and every other occupied slot
    // false. Clearing touches only the target and picks no successor.
    if (set) {
        for (int32_t slot = 0; slot < kSlotCount; ++slot) {
            if (Scene* scene = scenes_[slot].get()) {
                scene->mainPreview.store(slot == id);
            }
        }
    } else {
        target->mainPreview.store(false);
    }
    LogScene("SetSceneAsMainPreview: scene ", id, " set as the main preview", LogLevel::Info);
    return true;
}

bool SceneManager::IsSourceInUse(IFrameSource* source)
{
    return source != nullptr && IsSourceInUse(source->GetId());
}

// Compares ids rather than pointers, so a different object with the same id counts as in use.
bool SceneManager::IsSourceInUse(const std::string& id)
{
    std::shared_lock lock(slotLock_);
    for (int32_t slot = 0; slot < kSlotCount; ++slot) {
        Scene* scene = scenes_[slot].get();
        if (scene == nullptr) {
            continue;
        }
        // Taken after slotLock_ and held for the scan of this scene's layouts. Code that needs
        // both locks must keep this order.
        std::lock_guard edit(scene->EditLock());
        for (int32_t z = 0; z < Scene::kSlotCount; ++z) {
            FrameSourceModifier* modifier = scene->GetLayout(z);
            if (modifier != nullptr && modifier->GetSource() != nullptr
                && modifier->GetSource()->GetId() == id) {
                return true;
            }
        }
    }
    return false;
}

void SceneManager::StartAllScenes()
{
    // Held until all start threads are joined. The threads take only slotLock_, through
    // StartScene, so they never wait for this mutex.
    std::lock_guard start(startMutex_);
    ForEachSlotInParallel([this](int32_t id) { StartScene(id); });
}

void SceneManager::SetPictureSettings(int32_t sceneId, int32_t type, int32_t value)
{
    if (type < 0 || type >= kPictureTypes) {
        Log("SceneManager::SetPictureSettings: invalid picture settings type", LogLevel::Error);
        return;
    }
    std::lock_guard lock(pictureMutex_);
    // Only this type is overwritten; others queued for the scene stay, and the last value wins.
    // The scene id is not checked until the values are applied.
    pendingPictureSettings_[sceneId][type] = value;
}

void SceneManager::QueuePictureSettings(
    int32_t sceneId, int32_t brightness, int32_t contrast, int32_t saturation, int32_t hue)
{
    std::lock_guard lock(pictureMutex_);
    pendingPictureSettings_[sceneId] = {brightness, contrast, saturation, hue};
}

// Applies everything queued since the last call and returns true if at least one scene was found.
// Values for a missing scene are dropped with a warning, those for a negative id silently.
bool SceneManager::ApplyPictureSettings()
{
    std::map<int32_t, std::array<std::optional<int32_t>, kPictureTypes>> pending;
    {
        std::lock_guard lock(pictureMutex_);
        // Swapping empties the queue in one step, so callers can queue new values while the scenes
        // are being updated and saved.
        pending.swap(pendingPictureSettings_);
    }
    std::set<int32_t> saved;
    for (const auto& entry : pending) {
        saved.insert(entry.first);
    }
    SaveUnsavedScenes(saved);
    bool applied = false;
    for (const auto& [sceneId, values] : pending) {
        if (sceneId < 0) {
            continue;
        }
        Scene::PictureValues next;
        {
            // Held while the scene is used, so that the command thread cannot destroy it meanwhile.
            std::shared_lock lock(slotLock_);
            Scene* scene = ValidSlot(sceneId) ? scenes_[sceneId].get() : nullptr;
            if (scene == nullptr) {
                Log("SceneManager::ApplyPictureSettings: unable to find scene", LogLevel::Warning);
                continue;
            }
            const Scene::PictureValues current = scene->GetPictureValues();
            // Types that were not queued keep the scene's current value. With 10, 20, 30, 0 in the
            // scene and only contrast 60 queued, the result is 10, 60, 30, 0.
            next = {values[0].value_or(current.brightness), values[1].value_or(current.contrast),
                values[2].value_or(current.saturation), values[3].value_or(current.hue)};
            if (!(next == current)) {
                scene->SetPictureValues(next);
                scene->UpdatePictureSettings();
            }
        }
        // Runs after slotLock_ is released, and also when the values were unchanged.
        SaveScene(sceneId);
        Log("SceneManager::ApplyPictureSettings: " + std::to_string(next.brightness) + ", "
                + std::to_string(next.contrast) + ", " + std::to_string(next.saturation) + ", "
                + std::to_string(next.hue),
            LogLevel::Debug);
        applied = true;
    }
    return applied;
}

void SceneManager::StopPictureThread()
{
    pictureThread_.Stop();
}

void SceneManager::RestoreFrameChannels()
{
    // A running scene's render thread does it at its own frames, under the render lock.
    std::shared_lock lock(slotLock_);
    for (int32_t id = 0; id < kSlotCount; ++id) {
        Scene* scene = scenes_[id].get();
        if (scene != nullptr && !scene->IsRunning()) {
            scene->RestoreFrameChannel();
        }
    }
}

void SceneManager::PictureSettingsThread()
{
    ThreadSignal& signal = pictureThread_.Signal();
    // Values queued during a sleep are applied together in the next pass.
    while (signal.IsRunning()) {
        ApplyPictureSettings();
        RestoreFrameChannels();
        signal.SleepFor(kPicturePeriod);
    }
    // Every value queued was answered SUCCESS: the last ones reach the scene and its file too.
    ApplyPictureSettings();
}
