/*
 * Gives a camera its own scene on a dynamic driver instance. A camera that already has an instance
 * keeps it; otherwise one is chosen, registered under the camera's name and cleared of its former
 * clients and scene. The scene is then created, started and fitted with the camera, all under
 * cameraScenesMutex_.
 */
#include "base/Log.h"
#include "common/settings/ServiceSettings.h"
#include "service/commands/APICommandManager.h"
#include "service/runtime/DynamicDrivers.h"
#include "service/scenes/Scene.h"

void APICommandManager::ManageCameraScenes(const std::string& model, const std::string& serial)
{
    // Declared first: the clients of a request that ends are told once no lock is held.
    DeferredRequestSends sends;
    // Held until the camera is fitted. Locals are destroyed in reverse order, so this lock is
    // released before sends goes.
    const std::lock_guard cameraScenes(cameraScenesMutex_);
    if (!ServiceSettings::EnableDynamicDrivers) {
        Log("APICommandManager::ManageCameraScenes(): dynamic drivers are not enabled",
            LogLevel::Info);
        return;
    }
    // Returns before an instance is looked up, so a camera without a usable identity does not take
    // one from another camera.
    if (model.empty() || serial.empty() || model == "Norva Digital Camera"
        || serial == "Norva Digital Camera") {
        return;
    }
    // 0 stands for no instance, both here and in the search below.
    int32_t instance = DynamicDrivers::FindDynamicDriverId(model, serial);
    if (instance == 0) {
        // Starts after the last registered instance, so that instances are reused in turn. If that
        // candidate is busy, the loop takes the first free one in the range, and 0 remains when
        // all are in use.
        instance = DynamicDrivers::NextCandidate(DynamicDrivers::GetLastRegisteredId());
        if (IsDynamicDriverInUse(instance)) {
            instance = 0;
            for (int32_t free = DynamicDrivers::kFirstInstance;
                 free <= DynamicDrivers::kLastInstance && instance == 0; ++free) {
                if (!IsDynamicDriverInUse(free)) {
                    instance = free;
                }
            }
        }
        if (instance == 0) {
            Log("APICommandManager::ManageCameraScenes(): error getting available entry",
                LogLevel::Warning);
            return;
        }
        DynamicDrivers::WriteDynamicDriverName(
            instance, DynamicDrivers::MakeDynamicDriverName(model, serial));
        DynamicDrivers::RegisterDynamicDriver(instance);
        DynamicDrivers::WriteLastRegisteredId(instance);
        // The instance showed another camera: its clients end first, so that no request and no
        // streamer of theirs still shows the scene when it goes.
        {
            const std::lock_guard lock(streamRequestsMutex_);
            DestroyStreamRequestLocked(-1, instance, false, nullptr, true, sends);
        }
        sceneManager_.DestroyCameraScene(instance);
    }
    // Reached by known and newly assigned cameras alike; only the latter had an old scene
    // destroyed.
    sceneManager_.CreateCameraScene(instance);
    Scene* scene = sceneManager_.GetCameraScene(instance);
    if (scene == nullptr) {
        Log("APICommandManager::ManageCameraScenes(): unable to find camera scene",
            LogLevel::Error);
        return;
    }
    scene->Start();
    // The first argument is the instance shifted by 31, so instance 2 is passed as 33.
    FitCameraToScene(31 + instance, model, serial, false);
}
