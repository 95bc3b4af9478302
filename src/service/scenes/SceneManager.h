#pragma once

// How a scene is reached from outside its manager, on every thread: through the slot lock.
// - A scene leaves its slot only while the slot lock is held exclusively; it is deleted after
//   that, outside the lock, so no render thread is joined under it and no render thread takes it.
// - Slot scenes 0 to 31 are created and destroyed only on the command dispatcher's thread (and by
//   the loading of the saved data before that thread serves). A `Scene*` from `GetScene` or
//   `GetScenes` is for that thread's own use, within one command.
// - Every other thread (the event sender, the picture thread, the headless monitor, the batch
//   threads) uses a slot scene only inside a method of the manager that holds the slot lock for
//   the whole use: `WithScene`, `AnySceneWhere`, `OrderOf`, `StartScenesWhere`,
//   `GetStreamDeckStatus`, `GetJumpSceneId`, the start, stop and preview calls,
//   `ApplyPictureSettings`, `RestoreFrameChannels`, `SaveScene`.
// - Camera scenes 32 to 36 are created, destroyed and used, on every thread, only while the
//   command object's camera-scenes mutex is held.
// - A stream request shows a scene through its list entry, which changes under the stream-request
//   list mutex; a scene is detached from every request, under that mutex, before it goes, and a
//   request's streamers let go of it before the detach returns.
// - A camera or capture device is deleted only on the command dispatcher's thread, once it has
//   left every scene, with the proxy-table mutex held from its removal to its deletion; any other
//   thread looks one up and places it into a scene only under that mutex.
// Lock order: camera-scenes mutex, proxy-table mutex, stream-request list mutex, start mutex, file
// mutex, slot lock, then a scene's own locks (edit, build, render). A thread that holds the slot
// lock takes none of the others. Neither the slot lock nor the list mutex is held while a message
// goes to another process: the sends to stream requests' clients wait until the list mutex is
// free. (The camera-scenes and proxy-table mutexes are, for the registration runs and the
// proxies' commands.)

#include "OxwServiceAPI.pb.h"
#include "base/WorkerThread.h"
#include "service/scenes/Scene.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <shared_mutex>
#include <string>
#include <vector>

class FolderHandle;
class InputStream;

// What a scene file's sources need of the service's command object when a scene is rebuilt:
// the input streams by id, and the cameras and capture devices placed the way the file says.
// Without it installed no scene file is read or written.
class ISceneFileServices {
public:
    virtual InputStream* GetInputStream(int32_t id) = 0;
    virtual void AddCameraToSceneForLoad(Scene& scene, const std::string& model,
        const std::string& serial, const oxwservice::common::protobuf::APIFrameModifier& modifier)
        = 0;
    virtual void AddCaptureDeviceToScene(Scene& scene, const std::string& name,
        const oxwservice::common::protobuf::APIFrameModifier& modifier)
        = 0;

protected:
    ~ISceneFileServices() = default;
};

// A scene's name from before names were screened: white space and parentheses dropped and
// lower-cased, "scene" followed by digits only (or a beginning of "scene") becomes "Scene".
std::string ScreenSceneName(const std::string& name);

// Every scene of the service: slots 0 to 31 (0 the default scene, 1 to 31 user scenes) and the
// five camera scenes 32 to 36 of the numbered filter instances. Creates, destroys, starts and
// stops them, runs their previews, applies picture settings on a thread of its own every
// 100 ms (which also makes the frame channels of idle scenes once there is room), keeps each
// slot scene in its file and the external scene ids in the mapping file, and keeps the scenes'
// orders.
//
// The command dispatcher calls it from one thread; the picture thread, the event sender (saves,
// orders, the headless start) and the batch threads come in besides, by the rule above. The file
// lock is taken before the slot lock and serialises every scene and mapping file.
class SceneManager {
public:
    static constexpr int32_t kSlotCount = 32;
    static constexpr int32_t kCameraSceneCount = 5;
    static constexpr int32_t kJumpCount = 5;

    // Loads the mapping file and starts the picture thread; loads no scene.
    SceneManager();
    // Joins the picture thread, destroys every scene and saves the mapping.
    ~SceneManager();
    SceneManager(const SceneManager&) = delete;
    SceneManager& operator=(const SceneManager&) = delete;

    // Installed by the command object for its life; null removes it.
    void SetFileServices(ISceneFileServices* services) { services_.store(services); }

    bool CreateScene(int32_t id);
    // The camera scene of filter instance n (1 to 5), scene id 31 + n, order -1.
    bool CreateCameraScene(int32_t n);
    // The command API passes false: the others close the scene's order gap and its pairs go.
    void DestroyScene(int32_t id, bool keepOrderAndMapping);
    void DestroyAllScenes();
    void DestroyCameraScene(int32_t n);
    // Ids 0 to 31, or 32 to 36 with cameraScene.
    Scene* GetScene(int32_t id, bool cameraScene = false);
    Scene* GetCameraScene(int32_t n);
    // The scenes of slots 0 to 31 in slot order.
    void GetScenes(std::vector<Scene*>* list);
    // The camera scenes that exist, by instance number; an instance without one is skipped
    // without a word.
    void GetCameraScenes(std::vector<Scene*>* list);
    // Runs `use` on the scene while the slot lock keeps it in its slot; false, with the lines of
    // GetScene, when there is none. `use` must not call back into this manager.
    bool WithScene(int32_t id, bool cameraScene, const std::function<void(Scene&)>& use);
    // Some slot scene satisfies the test, the scenes walked in slot order under the slot lock.
    bool AnySceneWhere(const std::function<bool(Scene&)>& test);
    // The order of the slot scene of that id, looked up as GetScene does; none when it is absent.
    std::optional<int32_t> OrderOf(int32_t id);
    // Under the start mutex and the slot lock, starts every slot scene that is not running and for
    // which wanted(id, order) is true.
    void StartScenesWhere(const std::function<bool(int32_t id, int32_t order)>& wanted);
    bool StartScene(int32_t id);
    bool StopScene(int32_t id);
    // The scene's preview sends only to a listener of a process of the user.
    bool StartScenePreview(int32_t id, uint32_t listenerUser);
    bool StopScenePreview(int32_t id);
    bool SetSceneAsMainPreview(int32_t id, bool set);
    // Some slot scene shows a source with that source's id.
    bool IsSourceInUse(IFrameSource* source);
    bool IsSourceInUse(const std::string& id);
    void StartAllScenes();
    // Held while a batch of scenes is started.
    std::mutex& StartMutex() { return startMutex_; }

    // Picture values (type 0 brightness, 1 contrast, 2 saturation, 3 hue) wait per scene and
    // type; each pass applies the latest of each to its own scene.
    void SetPictureSettings(int32_t sceneId, int32_t type, int32_t value);
    void QueuePictureSettings(
        int32_t sceneId, int32_t brightness, int32_t contrast, int32_t saturation, int32_t hue);
    bool ApplyPictureSettings();
    // Applies and saves what is still queued, then ends the picture thread; the command object
    // calls it before its scenes go, once no command can queue more.
    void StopPictureThread();

    // Scene files. A scene whose save failed stays marked unsaved: the picture thread writes it
    // again at each pass until a save succeeds, and so does the stop.
    bool SaveScene(int32_t id);
    bool SaveScenes();
    // True once no file of the scene is left; a scene still in its slot then writes none again
    // until it is destroyed, so that a save racing its destruction cannot bring the file back.
    bool DeleteScene(int32_t id);
    bool LoadScenes();
    bool LoadScene(int32_t id, const FolderHandle& folder, bool missingIsError);

    // The scene-id mapping: external ids (above 31 or negative) to slots. Every change is
    // written to the mapping file at once.
    void SaveMapping();
    void LoadMapping();
    // Empties the map in memory; the mapping file keeps its pairs.
    void ClearMapping();
    void EraseMapping(int32_t slot);
    // Drops the pairs whose slot holds no scene; LoadScenes ends with it.
    void EraseMappingOfEmptySlots();
    std::optional<int32_t> MappedSlot(int32_t externalId);
    // The pair (externalId, slot) in place of every other pair of either; false, with the map
    // as it was, when the mapping file could not be written.
    bool MapClientId(int32_t externalId, int32_t slot);
    // The first external id, in ascending order, that maps to the slot.
    std::optional<int32_t> ClientIdOf(int32_t slot);
    std::optional<int32_t> FirstEmptySlot();
    const std::map<int32_t, int32_t>& SceneIdMap() const { return sceneIdMap_; }

    // Orders.
    int32_t CountScenes();
    void BalanceOrder(int32_t removedOrder);
    // Entry i: the new order of the scene whose order is i now.
    bool RearrangeOrder(const std::vector<int32_t>* newOrders);
    void ValidateOrders();
    int32_t GetJumpSceneId(int32_t jumpTo);
    // Entry k - 1: some scene has order k.
    void GetStreamDeckStatus(std::array<bool, kJumpCount>& status);

private:
    static constexpr int32_t kTableSize = kSlotCount + kCameraSceneCount;

    Scene* Slot(int32_t index);
    // The Locked forms expect the slot lock held by the caller.
    // The slot scene of a valid id; logs the prefix with " is invalid" or " doesn't exist".
    Scene* CheckedLocked(int32_t id, const char* prefix);
    // GetScene's look-up and lines.
    Scene* LookupLocked(int32_t id, bool cameraScene);
    bool StartSceneLocked(int32_t id);
    void MakeSceneLocked(int32_t index, int32_t order);
    // The lowest order no slot scene has, starting from the count of scenes less one.
    int32_t NextFreeOrderLocked();
    int32_t CountScenesLocked();
    void BalanceOrderLocked(int32_t removedOrder);
    // The frame channels that slot scenes which do not run could not make, made once there is
    // room; camera scenes always run.
    void RestoreFrameChannels();
    void PictureSettingsThread();
    // A retry writes no line: the failure it tries again was told.
    bool SaveSceneLocked(int32_t id, bool retry);
    // The scenes whose last save failed, written again; those in `skip` are left to their pass.
    void SaveUnsavedScenes(const std::set<int32_t>& skip);
    bool SaveMappingLocked();
    // The scene's file content, read under the scene's edit lock.
    static std::optional<std::string> SceneFileBytes(Scene& scene);
    // Per z-order, the parent ids of the file's regions that list it as a child.
    using RegionParents = std::array<std::set<int32_t>, kSlotCount>;
    struct FileRegions {
        std::vector<SceneRegion> regions;
        RegionParents parents;
    };
    // A scene file's regions, children outside 0 to 31 and repeated ones left out.
    static FileRegions ReadRegions(const oxwservice::common::protobuf::APIScene& saved);
    void AddInputStreams(Scene& scene, const oxwservice::common::protobuf::APICommand& command,
        ISceneFileServices& services, const RegionParents& parents);
    // Appends the loaded regions but those whose parent slot is empty, whose parent sub-id names
    // no transparent region of the parent's source or that repeat a (parent, sub-id) pair, each
    // without the children naming empty slots; answers how many regions were left out.
    static size_t AdoptRegions(Scene& scene, std::vector<SceneRegion> loaded);

    std::array<std::unique_ptr<Scene>, kTableSize> scenes_;
    // Per slot, under the slot lock held exclusively for a change: the scene holds a change its
    // file lacks; its file is deleted, the scene about to go.
    std::array<bool, kSlotCount> unsaved_{};
    std::array<bool, kSlotCount> withdrawn_{};
    // Shared by the uses of a scene, exclusive while a slot changes or orders are rewritten.
    std::shared_mutex slotLock_;
    std::mutex fileMutex_;
    std::mutex startMutex_;
    WorkerThread pictureThread_;
    // Per scene, the latest queued value of each picture setting.
    std::map<int32_t, std::array<std::optional<int32_t>, 4>> pendingPictureSettings_;
    std::mutex pictureMutex_;
    std::map<int32_t, int32_t> sceneIdMap_;
    std::atomic<ISceneFileServices*> services_{nullptr};
};
