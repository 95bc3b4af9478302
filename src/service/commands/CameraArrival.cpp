/*
 * Brings cameras into service and takes them out again, keeping one camera or capture device shown
 * in a fixed slot of the default scene. An arrival opens a session through a proxy, links camera
 * and proxy, starts the stream and waits for a first frame; a departure undoes the link, empties
 * the slot and tries to fill it with another source. The proxy-table mutex guards those links: the
 * plain methods take it, while the variants ending in Locked, and the helpers of an arrival, rely
 * on the caller holding it. Failed USB opens and device rescans feed back in as queued or timed
 * searches.
 */
#include "OxwServiceAPI.pb.h"
#include "base/Log.h"
#include "base/QuietLog.h"
#include "camera/CameraStatus.h"
#include "common/events/CameraEvent.h"
#include "common/messaging/ChannelNames.h"
#include "common/messaging/ChannelRegistry.h"
#include "common/messaging/CommandRequest.h"
#include "common/messaging/MessagePort.h"
#include "common/settings/HeadlessMode.h"
#include "common/settings/ServiceSettings.h"
#include "service/commands/APICommandManager.h"
#include "service/runtime/DynamicDrivers.h"
#include "service/scenes/Scene.h"
#include "service/sources/FrameModifierSpec.h"
#include "service/sources/FrameSourceModifier.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace api = oxwservice::common::protobuf;

namespace {

// The slot of the default scene the service places a camera into; the only one a departure
// examines.
constexpr int32_t kCameraSlot = 31;
constexpr char kDigitalCamera[] = "Norva Digital Camera";
// Proxy ids are split by connection: Wi-Fi has the single id 1, while USB cameras share the five
// ids 2 to 6. Id 0 lies outside both ranges, so OpenCameraSessionAny can use it for "none free".
constexpr int32_t kWirelessProxyId = 1;
constexpr int32_t kFirstUsbProxyId = 2;
constexpr int32_t kLastUsbProxyId = 6;
// Together with the pause below this bounds the wait for a first frame: 40 checks of 250 ms make
// at most 10 seconds for one camera.
constexpr int kFrameChecks = 40;
constexpr std::chrono::milliseconds kFrameCheckPause{250};

// A camera search that a rescan queued. It holds its pending mark until it starts (or is
// dropped unsent), so that rescans asked for meanwhile rely on it instead of queuing more.
class RescanSearch final : public CameraEvent {
public:
    RescanSearch(int32_t kind, std::shared_ptr<void> pending)
        : CameraEvent(kind, "", "")
        , pending_(std::move(pending))
    { }

    void Send() override
    {
        // The mark goes before the search runs, not after: a rescan asked for while this one is
        // under way may concern a device it has already passed over, so it must be able to queue
        // another.
        pending_.reset();
        CameraEvent::Send();
    }

private:
    // Only the lifetime of this object matters, its value is not read. QueueRescanSearch watches
    // it through a weak pointer, and destroying an unsent event releases it just as sending does.
    std::shared_ptr<void> pending_;
};

int32_t BatteryQuality(api::APICamera::BatteryQuality quality)
{
    switch (quality) {
    case api::APICamera::LOW:
        return 0;
    case api::APICamera::HALF:
        return 1;
    case api::APICamera::HIGH:
        return 2;
    case api::APICamera::FULL:
        return 3;
    // A value outside the four known grades becomes 4, so it stays distinct from LOW, which is 0.
    default:
        return 4;
    }
}

std::string Named(const api::APICamera& camera)
{
    return camera.model_name() + " (" + camera.serial_number() + ")";
}

// Tells cameras and capture devices from other sources by their reported type. The source must not
// be null; ShowsCameraType checks that first.
bool IsCameraType(IFrameSource* source)
{
    const SourceType type = source->GetSourceType();
    return type == SourceType::Camera || type == SourceType::CaptureDevice;
}

// Looks through every slot and not only the camera slot, so a camera placed elsewhere in the scene
// also counts. The edit lock keeps the layout still during the walk.
bool ShowsCameraType(Scene& scene)
{
    const std::lock_guard edit(scene.EditLock());
    for (int32_t z = 0; z < Scene::kSlotCount; ++z) {
        FrameSourceModifier* modifier = scene.GetLayout(z);
        if (modifier != nullptr && modifier->GetSource() != nullptr
            && IsCameraType(modifier->GetSource())) {
            return true;
        }
    }
    return false;
}

}  // namespace

bool APICommandManager::FitCameraToScene(
    int32_t sceneId, const std::string& model, const std::string& serial, bool wireless)
{
    const std::lock_guard proxies(proxyManager_.Mutex());
    return FitCameraToSceneLocked(sceneId, model, serial, wireless);
}

// The caller must hold the proxy-table mutex; the slot lock and the scene's edit lock are taken
// after it, and new code should keep that order. The result is true only if this call placed the
// source, so a scene that already shows a camera yields false, as does a missing scene or source.
bool APICommandManager::FitCameraToSceneLocked(
    int32_t sceneId, const std::string& model, const std::string& serial, bool wireless)
{
    // Ids from kSlotCount upwards denote camera scenes. They are looked up as such and, unlike the
    // ordinary ones below that bound, are not saved after the change.
    const bool cameraScene = sceneId > SceneManager::kSlotCount - 1;
    bool placed = false;
    // Reached from the event sender's thread as well: the scene is used under the slot lock, the
    // camera under the proxy-table mutex the caller holds.
    const bool found = sceneManager_.WithScene(sceneId, cameraScene, [&](Scene& scene) {
        // A capture device is placed under its name as model and serial alike.
        IFrameSource* source = cameraManager_.GetServiceCamera(model, serial);
        // Equal model and serial mark a capture device, which has a name only. With different
        // values a failed camera lookup stays failed and no device is tried.
        if (source == nullptr && model == serial) {
            source = captureDevices_.GetDevice(model);
        }
        // Tested before the missing source, so a scene that already has its camera is reported as
        // normal and not as an error. Returning here leaves just the lambda; placed stays false
        // and carries the outcome outside.
        if (ShowsCameraType(scene)) {
            Log("APICommandManager::FitCameraToScene: camera already exists in scene",
                LogLevel::Info);
            return;
        }
        if (source == nullptr) {
            Log("APICommandManager::FitCameraToScene: unable to locate camera", LogLevel::Error);
            return;
        }
        auto spec = std::make_unique<FrameModifierSpec>();
        spec->zOrder = kCameraSlot;
        // If the scene refuses the source, the unique pointer still owns the placement and frees
        // it on return. Releasing it before this check would leak it on failure.
        if (!scene.AddSource(source, spec.get(), true, true)) {
            Log("APICommandManager::FitCameraToScene: unable to add camera to scene",
                LogLevel::Error);
            return;
        }
        // The scene owns the placement now.
        spec.release();
        scene.SourceFitToWindow(kCameraSlot);
        placed = true;
    });
    if (!found) {
        Log("APICommandManager::FitCameraToScene: scene does not exist", LogLevel::Warning);
        return false;
    }
    if (!placed) {
        return false;
    }
    if (!cameraScene) {
        sceneManager_.SaveScene(sceneId);
    }
    Log(std::string("APICommandManager::FitCameraToScene: ") + (wireless ? "WIRELESS" : "USB") + " "
            + model + " (" + serial + ") in scene " + std::to_string(sceneId),
        LogLevel::Debug);
    return true;
}

bool APICommandManager::RemoveCameraFromDefaultScene(
    const std::string& model, const std::string& serial, bool byName)
{
    const std::lock_guard proxies(proxyManager_.Mutex());
    return RemoveCameraFromDefaultSceneLocked(model, serial, byName);
}

// Reports true only if the slot held the named source and was emptied. A missing default scene is
// logged and gives false, because removed keeps its initial value.
bool APICommandManager::RemoveCameraFromDefaultSceneLocked(
    const std::string& model, const std::string& serial, bool byName)
{
    bool removed = false;
    const bool found = sceneManager_.WithScene(Scene::kDefaultSceneId, false,
        [&](Scene& scene) { removed = RemoveCameraFromSlot(scene, model, serial, byName); });
    if (!found) {
        Log("APICommandManager::RemoveCameraFromDefaultScene: default scene does not exist",
            LogLevel::Warning);
    }
    if (removed) {
        // After the scene's locks are free: the check walks every scene under the slot lock.
        ReleaseUnusedBlurEffects();
    }
    return removed;
}

// Empties the camera slot only if it holds the source that is leaving, so the departure of one
// camera leaves another one's picture alone. With byName set, model is compared with a capture
// device's name and serial is ignored; without it, a camera must match in both model and serial.
bool APICommandManager::RemoveCameraFromSlot(
    Scene& scene, const std::string& model, const std::string& serial, bool byName)
{
    const std::lock_guard edit(scene.EditLock());
    FrameSourceModifier* modifier = scene.GetLayout(kCameraSlot);
    if (modifier == nullptr) {
        Log("APICommandManager::RemoveCameraFromDefaultScene: no camera in the default scene",
            LogLevel::Info);
        return false;
    }
    IFrameSource* source = modifier->GetSource();
    if (source == nullptr) {
        Log("APICommandManager::RemoveCameraFromDefaultScene: unable to get frame source",
            LogLevel::Error);
        return false;
    }
    bool match = false;
    if (source->GetSourceType() == SourceType::CaptureDevice) {
        // The source type checked just before is what makes each static cast valid, so a new
        // source type needs a branch of its own here.
        match = byName && static_cast<ICaptureDevice*>(source)->GetName() == model;
    } else if (source->GetSourceType() == SourceType::Camera) {
        auto* camera = static_cast<Camera*>(source);
        match = !byName && camera->GetModelName() == model && camera->GetSerialNumber() == serial;
    } else {
        Log("APICommandManager::RemoveCameraFromDefaultScene: frame source is not a camera",
            LogLevel::Error);
        return false;
    }
    if (!match) {
        Log("APICommandManager::RemoveCameraFromDefaultScene: camera doesn't match",
            LogLevel::Info);
        return false;
    }
    // Still under the edit lock taken at the top, so the source removed is the one that was
    // compared.
    scene.RemoveSource(kCameraSlot);
    Log("APICommandManager::RemoveCameraFromDefaultScene: camera removed from default scene",
        LogLevel::Info);
    return true;
}

bool APICommandManager::RefillDefaultScene(const std::string& model, const std::string& serial)
{
    const std::lock_guard proxies(proxyManager_.Mutex());
    return RefillDefaultSceneLocked(model, serial);
}

bool APICommandManager::RefillDefaultSceneLocked(const std::string&, const std::string& serial)
{
    for (Camera* camera : cameraManager_.GetCameras()) {
        auto* serviceCamera = dynamic_cast<ServiceCamera*>(camera);
        if (serviceCamera != nullptr && serviceCamera->GetSerialNumber() != serial
            && serviceCamera->GetProxy() != nullptr) {
            // Reports whether the slot was really filled, not merely that a camera was found.
            return FitCameraToSceneLocked(Scene::kDefaultSceneId, serviceCamera->GetModelName(),
                serviceCamera->GetSerialNumber(), serviceCamera->IsWireless());
        }
    }
    return FitCaptureDeviceToDefaultSceneLocked(kDigitalCamera);
}

bool APICommandManager::FitCaptureDeviceToDefaultScene(const std::string& name)
{
    const std::lock_guard proxies(proxyManager_.Mutex());
    return FitCaptureDeviceToDefaultSceneLocked(name);
}

// Opens the device and demands that it is streaming right after the start, so a device that failed
// to start is not put into the scene. Passing the name as both model and serial is what leads
// FitCameraToSceneLocked to look among the capture devices.
bool APICommandManager::FitCaptureDeviceToDefaultSceneLocked(const std::string& name)
{
    captureDevices_.OpenDevice(name);
    ICaptureDevice* device = captureDevices_.GetDevice(name);
    if (device == nullptr) {
        return false;
    }
    device->StartStreaming();
    if (device->GetState() != ICaptureDevice::kStreaming) {
        return false;
    }
    return FitCameraToSceneLocked(Scene::kDefaultSceneId, name, name, false);
}

// Returns how the default scene fared: 0 if it did not show this camera, 1 if the camera was
// removed and the slot stays empty, 2 if another source took its place. For example, if camera A
// fills the slot while B has a proxy, removing A gives 1 and placing B raises it to 2.
int32_t APICommandManager::HandleCameraDisconnected(
    const std::string& model, const std::string& serial)
{
    const std::lock_guard proxies(proxyManager_.Mutex());
    int32_t result = RemoveCameraFromDefaultSceneLocked(model, serial, false) ? 1 : 0;
    ServiceCamera* camera = cameraManager_.GetServiceCamera(model, serial);
    if (camera != nullptr && camera->GetProxy() != nullptr) {
        ICameraProxy* proxy = camera->GetProxy();
        // The id is read and both directions of the link are cleared before the proxy is given up,
        // so neither side is left pointing at the other.
        const int32_t proxyId = proxy->GetProxyId();
        proxy->SetCamera(nullptr);
        camera->SetProxy(nullptr);
        camera->ChangeStatus(kCameraDisconnected);
        // A Wi-Fi camera takes its proxy and the pairing service down with it. A USB camera gives
        // back only its own id, because other USB cameras may still use the shared process. A
        // failed shutdown request is logged and does not alter the result.
        if (camera->IsWireless()) {
            proxyManager_.DestroyProxy(proxyId, true);
            api::APICommand shutdown;
            shutdown.set_command_type(api::APICommand::SERVICE_SHUTDOWN);
            MessagePort port;
            port.SetTargetName(kPairingCommandChannel);
            if (!RequestSucceeds(port, shutdown.SerializeAsString())) {
                Log("HandleCameraDisconnected: error shutting down pairing service",
                    LogLevel::Error);
            }
        } else {
            proxyManager_.ReleaseSharedProxy(proxyId);
        }
    }
    // Runs after the unlinking, and only if the slot was emptied here. A departure that did not
    // touch the default scene must not put a new camera into it.
    if (result == 1 && RefillDefaultSceneLocked(model, serial)) {
        result = 2;
    }
    Log("HandleCameraDisconnected: defaultSceneAffected: " + std::to_string(result),
        LogLevel::Info);
    return result;
}

// An instance counts as in use only while the camera assigned to it is known and has a proxy; an
// instance without an assigned camera is free.
bool APICommandManager::IsDynamicDriverInUse(int32_t instance)
{
    std::string model;
    std::string serial;
    DynamicDrivers::GetDynamicDriverCamera(instance, model, serial);
    if (model.empty() || serial.empty()) {
        return false;
    }
    const std::lock_guard proxies(proxyManager_.Mutex());
    ServiceCamera* camera = cameraManager_.GetServiceCamera(model, serial);
    return camera != nullptr && camera->GetProxy() != nullptr;
}

void APICommandManager::ManageAllCameraScenes()
{
    std::vector<Camera*> cameras = cameraManager_.GetCameras();
    // Cameras beyond the last driver instance are left out. Shortening the local vector does not
    // change the manager's own list.
    if (cameras.size() > DynamicDrivers::kLastInstance) {
        cameras.resize(DynamicDrivers::kLastInstance);
    }
    for (Camera* camera : cameras) {
        ManageCameraScenes(camera->GetModelName(), camera->GetSerialNumber());
    }
}

// Gives the first Wi-Fi camera in the manager's order. On false both output strings keep what the
// caller had in them.
bool APICommandManager::FirstWirelessCamera(std::string& model, std::string& serial)
{
    for (Camera* camera : cameraManager_.GetCameras()) {
        if (camera->IsWireless()) {
            model = camera->GetModelName();
            serial = camera->GetSerialNumber();
            return true;
        }
    }
    return false;
}

// Opens available cameras one after another until none is left or one fails. The result does not
// tell whether a camera was opened: it is false only if every USB id is taken outside headless
// mode, and a failed open still gives true. The proxy-table mutex is held for the whole pass,
// waits for frames included, so other users of it may wait several seconds for each camera.
bool APICommandManager::HandleCameraConnected(bool wireless)
{
    const std::lock_guard proxies(proxyManager_.Mutex());
    const char* prefix = "APICommandManager::HandleCameraConnected: ";
    if (!wireless) {
        // Has to come before the quiet-log decision below: clearing the failure count lets the
        // first failure after a new arrival be logged in full.
        const uint64_t arrivals = ServiceCameraManager::Arrivals();
        if (arrivals != seenArrivals_) {
            // A camera plugged (again) is tried at once, and a failure waits the first wait.
            seenArrivals_ = arrivals;
            EndReopenTries();
        }
    }
    if (HeadlessMode::IsHeadless() && StreamRequestCount() == 0
        && !ServiceSettings::EnableDynamicDrivers) {
        Log(std::string(prefix) + "ignored", LogLevel::Info);
        return true;
    }
    // Wi-Fi skips this test because it does not draw on the USB ids. Headless mode reports full
    // USB ids as handled.
    if (!wireless) {
        bool freeId = false;
        for (int32_t id = kFirstUsbProxyId; id <= kLastUsbProxyId && !freeId; ++id) {
            freeId = proxyManager_.Get(id) == nullptr;
        }
        if (!freeId) {
            Log(std::string(prefix) + "unable to find available proxy id", LogLevel::Info);
            return HeadlessMode::IsHeadless();
        }
    }
    // Optional so that the silence can end early. It is lifted once a session opens, or once the
    // repeated error lines are past, and in both cases before EndReopenTries can log its tally of
    // unlogged tries.
    std::optional<QuietLog> quiet;
    if (!wireless && reopenBackoff_.Failures() > 0) {
        // A repeat of a failed open: the first one told all there is.
        quiet.emplace();
    }
    int32_t lastCount = 0;
    // Each round opens one camera, and the count it returns includes that one. With two available,
    // the first round returns 2 and goes on, the second returns 1 and ends the loop. The previous
    // count serves the log only.
    while (true) {
        api::APICommand command;
        command.set_command_type(api::APICommand::CAMERA_OPEN_SESSION);
        command.add_cameras()->set_connection_type(
            wireless ? api::APICamera::WIRELESS : api::APICamera::USB);
        api::APIResponse response;
        bool known = false;
        const int32_t count = OpenCameraSessionAny(command, response, known);
        const bool sessionOpen
            = response.response_code() == api::APIResponse::SUCCESS && response.cameras_size() > 0;
        if (sessionOpen) {
            quiet.reset();
        }
        Log(std::string(prefix) + "numAvail - " + std::to_string(count) + ", lastNumAvail - "
                + std::to_string(lastCount),
            LogLevel::Info);
        Log(std::string(prefix) + "cameras available " + std::to_string(count), LogLevel::Info);
        if (!sessionOpen) {
            Log(std::string(prefix) + "unable to open camera session", LogLevel::Error);
            quiet.reset();
            if (!wireless) {
                QueueReopenSearch();
            }
            break;
        }
        if (!wireless) {
            EndReopenTries();
        }
        const api::APICamera& opened = response.cameras(0);
        Log(std::string(prefix) + "open camera session success - " + Named(opened) + " - "
                + std::to_string(count),
            LogLevel::Info);
        ServiceCamera* camera
            = cameraManager_.GetServiceCamera(opened.model_name(), opened.serial_number());
        if (camera == nullptr) {
            Log(std::string(prefix) + "expected to find active camera", LogLevel::Error);
            break;
        }
        if (known) {
            // A new camera announces itself on its first frame; a returning one has had it.
            auto ready = std::make_unique<CameraEvent>(
                CameraEvent::kCameraReady, camera->GetModelName(), camera->GetSerialNumber());
            const ImageGeometry geometry = *camera->GetGeometry();
            ready->width = int32_t(geometry.width);
            ready->height = int32_t(geometry.height);
            ready->fps = ServiceSettings::StreamFps;
            ready->wireless = camera->IsWireless();
            ready->urgent = true;
            AddEvent(std::move(ready));
        }
        command.set_command_type(api::APICommand::CAMERA_START_STREAM);
        command.mutable_cameras(0)->set_model_name(opened.model_name());
        command.mutable_cameras(0)->set_serial_number(opened.serial_number());
        // A separate response is needed because opened refers into the first one and is still used
        // below.
        api::APIResponse started;
        StartOpenedCameraStream(command, started);
        bool streaming = false;
        // The stream counts as running once the camera has a non-empty geometry; the start
        // response is not consulted. A camera that stays without one for all 40 checks ends the
        // whole pass, even if more cameras are available.
        for (int check = 1; check <= kFrameChecks && !streaming; ++check) {
            streaming = !camera->GetGeometry()->IsEmpty();
            if (!streaming) {
                std::this_thread::sleep_for(kFrameCheckPause);
            }
        }
        if (!streaming) {
            Log(std::string(prefix) + "camera not streaming - " + Named(opened) + " - "
                    + std::to_string(count),
                LogLevel::Error);
            break;
        }
        if (count < 2) {
            break;
        }
        lastCount = count;
    }
    return true;
}

// Opens a session on a fresh proxy and returns the number of cameras in the reply, or 0 on
// failure. A failure always leaves a response code other than SUCCESS, which the caller relies on.
// The caller holds the proxy-table mutex, so the id found free stays free until the proxy is
// created.
int32_t APICommandManager::OpenCameraSessionAny(
    APICommand& command, APIResponse& response, bool& known)
{
    known = false;
    const bool wireless = command.cameras_size() > 0
        && command.cameras(0).connection_type() == api::APICamera::WIRELESS;
    int32_t id = 0;
    if (wireless) {
        id = kWirelessProxyId;
    } else {
        for (int32_t candidate = kFirstUsbProxyId; candidate <= kLastUsbProxyId && id == 0;
             ++candidate) {
            if (proxyManager_.Get(candidate) == nullptr) {
                id = candidate;
            }
        }
    }
    Proxy* proxy = nullptr;
    bool sharedProcessEnded = false;
    if (id != 0) {
        proxy = proxyManager_.CreateProxy(
            id, wireless || proxyManager_.IsOnlySharedProxy(id), &sharedProcessEnded);
    }
    if (sharedProcessEnded) {
        // The hung shared process is gone: its cameras depart as after any end of it, and the
        // next USB camera starts a process of its own.
        DetachUsbCamerasLocked();
        proxyManager_.FreeUsbSlots();
    }
    // Also reached when all five USB ids are taken: id is then still 0 and no proxy was asked for.
    if (proxy == nullptr) {
        Log("OpenCameraSessionAny: error creating proxy", LogLevel::Error);
        response.set_response_code(api::APIResponse::ERROR);
        return 0;
    }
    bool noReply = false;
    if (proxy->SendCommand(command, response, true, &noReply) && response.cameras_size() > 0) {
        const api::APICamera& camera = response.cameras(0);
        // Must be asked before AddProxyCamera, after which the camera would be found in either
        // case and a new one could not be told from a returning one.
        known = cameraManager_.GetServiceCamera(camera.model_name(), camera.serial_number())
            != nullptr;
        cameraManager_.AddProxyCamera(camera.model_name(), camera.serial_number(),
            camera.connection_type() == api::APICamera::WIRELESS, camera.battery_level(),
            BatteryQuality(camera.battery_quality()), camera.firmware_version(),
            proxyTable_.Link(id));
        return response.cameras_size();
    }
    // The new proxy has no camera linked to it yet, so DetachUsbCamerasLocked would pass it by; it
    // has to be given back here.
    if (wireless) {
        proxyManager_.DestroyProxy(id, true);
    } else {
        proxyManager_.ReleaseSharedProxy(id);
    }
    // Only a USB proxy that never answered means the shared USB process is gone; a Wi-Fi proxy
    // runs a process of its own, and its hang says nothing of the USB cameras.
    if (noReply && !wireless) {
        DetachUsbCamerasLocked();
    }
    Log("OpenCameraSessionAny: unable to open camera session", LogLevel::Error);
    if (response.response_code() == api::APIResponse::SUCCESS) {
        // A success without a camera opened none.
        response.set_response_code(api::APIResponse::ERROR);
    }
    return 0;
}

// Treats every linked USB camera as departed once their shared process is gone. Needs the
// proxy-table mutex. Cameras without a proxy are skipped, so a second call reports no departure
// twice, and Wi-Fi cameras are left alone.
void APICommandManager::DetachUsbCamerasLocked()
{
    for (Camera* camera : cameraManager_.GetCameras()) {
        auto* serviceCamera = dynamic_cast<ServiceCamera*>(camera);
        if (serviceCamera == nullptr || serviceCamera->IsWireless()
            || serviceCamera->GetProxy() == nullptr) {
            continue;
        }
        ICameraProxy* proxy = serviceCamera->GetProxy();
        const int32_t id = proxy->GetProxyId();
        proxy->SetCamera(nullptr);
        serviceCamera->SetProxy(nullptr);
        serviceCamera->ChangeStatus(kCameraDisconnected);
        proxyManager_.ReleaseSharedProxy(id);
        // The camera left with its process: the interface and the default scene learn of it as
        // of any other departure.
        AddEvent(std::make_unique<CameraEvent>(CameraEvent::kDisconnection,
            serviceCamera->GetModelName(), serviceCamera->GetSerialNumber()));
    }
}

// Prepares the receiving side before asking for frames: channel, then listener, then the stream
// command with the port, then the preview command. The command must name one camera whose session
// is open.
void APICommandManager::StartOpenedCameraStream(APICommand& command, APIResponse& response)
{
    // Set first so that each early return below reports a failure without setting a code of its
    // own.
    response.set_response_code(api::APIResponse::ERROR);
    const api::APICamera& entry = command.cameras(0);
    ServiceCamera* camera
        = cameraManager_.GetServiceCamera(entry.model_name(), entry.serial_number());
    if (camera == nullptr) {
        Log("StartCameraStream: unable to find camera", LogLevel::Warning);
        return;
    }
    ICameraProxy* link = camera->GetProxy();
    Proxy* proxy = link != nullptr ? proxyManager_.Get(link->GetProxyId()) : nullptr;
    if (proxy == nullptr) {
        Log("StartCameraStream: invalid camera proxy", LogLevel::Error);
        return;
    }
    const std::string channel
        = ChannelName("CameraProxy." + entry.model_name() + "." + entry.serial_number());
    if (ChannelRegistry::Instance().Register(channel) < 1) {
        Log("StartCameraStream: unable to assign port", LogLevel::Error);
        return;
    }
    // The listener may have given a taken port up for a fresh one.
    if (!proxy->StartFrameListener()) {
        return;
    }
    // Looked up only after the listener has started. A port remembered from Register could be
    // outdated by then, and the proxy would send its frames to the wrong place.
    command.set_assigned_port(ChannelRegistry::Instance().Lookup(channel));
    if (!proxy->SendCommand(command, response)) {
        proxy->StopFrameListener();
        Log("StartCameraStream: unable to start camera proxy streaming", LogLevel::Error);
        return;
    }
    api::APICommand preview;
    preview.set_command_type(api::APICommand::CAMERA_START_PREVIEW);
    api::APICamera& previewed = *preview.add_cameras();
    previewed.set_model_name(entry.model_name());
    previewed.set_serial_number(entry.serial_number());
    previewed.set_connection_type(entry.connection_type());
    // By now the response may hold the success of the stream command, so a failed preview has to
    // overwrite it. The listener is stopped too, as nothing is to be received.
    if (!proxy->SendCommand(preview, response)) {
        proxy->StopFrameListener();
        Log("StartCameraStream: unable to start camera proxy preview stream", LogLevel::Error);
        response.set_response_code(api::APIResponse::ERROR);
    }
}

// An immediate search is dropped while the one last recorded in waiting has not started, even if
// that one is delayed. A delayed search is always queued and takes over the mark. So delays of 0
// and 0 in quick succession queue one search, 0 and then 500 queue two, and 500 and then 0 queue
// only the delayed one.
void APICommandManager::QueueRescanSearch(
    int32_t kind, int32_t delayMs, std::weak_ptr<void>& waiting)
{
    const std::lock_guard lock(rescanMutex_);
    if (delayMs <= 0 && !waiting.expired()) {
        return;
    }
    auto pending = std::make_shared<bool>(true);
    waiting = pending;
    // Moving the mark makes the event its only owner, so waiting expires exactly when the search
    // starts or is destroyed.
    auto search = std::make_unique<RescanSearch>(kind, std::move(pending));
    search->delay = delayMs;
    AddEvent(std::move(search));
}

// Keeps a connected USB camera from being forgotten after a failed open, with waits set by the
// backoff. The first failure is announced in the log; later ones are only counted, including those
// that find a try already due and return early.
void APICommandManager::QueueReopenSearch()
{
    const bool first = reopenBackoff_.Failures() == 0;
    if (!first) {
        ++unloggedReopenTries_;
        // A try queued or due already serves this failure too.
        const std::lock_guard lock(rescanMutex_);
        if (!waitingReopenSearch_.expired() || reopenTimer_.Pending()) {
            return;
        }
    }
    // A camera stays connected after an open that failed; it announces itself only once.
    if (!cameraManager_.UsbCameraUnopened()) {
        EndReopenTries();
        return;
    }
    const std::chrono::milliseconds wait = reopenBackoff_.Failed();
    if (first) {
        Log("APICommandManager::HandleCameraConnected: a USB camera is still connected; its open "
            "is tried again in "
                + std::to_string(wait.count()) + " ms",
            LogLevel::Info);
    }
    // Replaces a longer wait of tries that started over.
    reopenTimer_.After(wait);
}

// Logs the count before clearing it, so the quiet tries leave one summary line. The next failure
// then counts as a first one again, with a log line and the first wait. A timer already running is
// not cancelled here.
void APICommandManager::EndReopenTries()
{
    if (unloggedReopenTries_ > 0) {
        Log("APICommandManager::HandleCameraConnected: tries to open a USB camera not logged: "
                + std::to_string(unloggedReopenTries_),
            LogLevel::Info);
    }
    unloggedReopenTries_ = 0;
    reopenBackoff_.Reset();
}

// The delay applies to the connection search only; the pairing search is always immediate and
// therefore merges with one still waiting. Each kind has its own mark, so a waiting search of one
// kind does not suppress the other.
void APICommandManager::RescanDevices(int32_t delayMs)
{
    QueueRescanSearch(CameraEvent::kConnection, delayMs, waitingConnectionSearch_);
    QueueRescanSearch(CameraEvent::kPairing, 0, waitingPairingSearch_);
    NotifyDeviceAdded();
    NotifyDeviceRemoved();
}
