/*
 * Answers the service's camera commands: pairing events, availability switches, camera lists, and
 * the opening, closing, loading and saving of cameras. Two kinds of source are handled side by
 * side: the maker's cameras, kept by cameraManager_ and looked up by model and serial, and capture
 * devices, kept by captureDevices_ and looked up by name. Handlers report their outcome through
 * the response code, and the session handlers read cameras(0) only once ValidateCamera has
 * accepted the command. Teardown takes sources out of scenes before it closes or destroys the
 * cameras and devices behind them.
 */
#include "OxwServiceAPI.pb.h"
#include "base/Log.h"
#include "camera/CameraStatus.h"
#include "common/events/BatteryQuality.h"
#include "common/events/CameraEvent.h"
#include "common/messaging/ChannelNames.h"
#include "common/messaging/CommandRequest.h"
#include "common/messaging/MessagePort.h"
#include "common/settings/ServiceSettings.h"
#include "service/commands/APICommandManager.h"
#include "service/scenes/Scene.h"

#include <string>
#include <vector>

namespace api = oxwservice::common::protobuf;

namespace {

// The system's own virtual cameras, which appear as capture devices too.
constexpr char kOwnCameraPrefix[] = "Oxa Webcam Utility";

const char* Flag(bool on)
{
    return on ? "enabled" : "disabled";
}

// Matches by prefix, so a name with a suffix, such as a number after the utility's name, is
// recognized too. The comparison is case-sensitive.
bool IsOwnVirtualCamera(const std::string& name)
{
    return name.starts_with(kOwnCameraPrefix);
}

// Only the connection type decides. CAPTURE_DEVICE and an unspecified type both give false, so
// OpenCameraSession and CloseCameraSession go on to treat such an entry as a capture device.
bool IsMakerCamera(const api::APICamera& camera)
{
    return camera.connection_type() == api::APICamera::USB
        || camera.connection_type() == api::APICamera::WIRELESS;
}

// The rate comes from the service-wide stream setting, not from a camera, so the entries of one
// listing normally agree. Only 30 and 60 have a value in the API; a setting of 25, for instance,
// is listed as FPS_UNSPECIFIED.
api::APICamera::Fps ListedFps()
{
    switch (ServiceSettings::StreamFps.load()) {
    case 30:
        return api::APICamera::FPS_30;
    case 60:
        return api::APICamera::FPS_60;
    default:
        return api::APICamera::FPS_UNSPECIFIED;
    }
}

void SetFrameSize(api::APICamera& entry, const ImageGeometry& geometry)
{
    entry.set_frame_width(int32_t(geometry.width));
    entry.set_frame_height(int32_t(geometry.height));
}

}  // namespace

// Disconnections are only queued as an event. The three pairing events are first forwarded to the
// client's channel and then queued, and a failed forward does not stop the queueing.
void APICommandManager::HandleCameraEvent(APICommand& command, APIResponse& response)
{
    // Set before the command is examined, so the sender gets SUCCESS on every path; an empty
    // command, an unknown event or a failed forward shows only in the log.
    response.set_response_code(api::APIResponse::SUCCESS);
    if (command.cameras_size() == 0) {
        Log("APICommandManager::HandleCameraEvent: no camera event provided", LogLevel::Error);
        return;
    }
    const api::APICamera& camera = command.cameras(0);
    const char* name = nullptr;
    switch (camera.event()) {
    case api::APICamera::DISCONNECTED:
        // Model and serial come straight from the command here, unlike in the unpairing case
        // below, which has to look them up.
        AddEvent(std::make_unique<CameraEvent>(
            CameraEvent::kDisconnection, camera.model_name(), camera.serial_number()));
        Log("APICommandManager::HandleCameraEvent: camera disconnected", LogLevel::Info);
        return;
    case api::APICamera::PAIRING_COMPLETE:
        name = "complete";
        break;
    case api::APICamera::PAIRING_RECONNECT:
        name = "reconnect";
        break;
    case api::APICamera::PAIRING_DISCONNECT:
        name = "disconnect";
        break;
    default:
        Log("APICommandManager::HandleCameraEvent: unrecognized camera event", LogLevel::Error);
        return;
    }
    // The switch has returned for every event that leaves name null, so it is safe to append here.
    // A completed pairing gives "APICommandManager::HandleCameraEvent (complete): ".
    const std::string prefix = std::string("APICommandManager::HandleCameraEvent (") + name + "): ";

    // The user interface hears of pairing also while the service runs headless.
    api::APICommand forwarded;
    forwarded.set_command_type(api::APICommand::CAMERA_EVENT);
    // A new message is built with just these four fields, so whatever else the sender filled in is
    // not passed on.
    api::APICamera& entry = *forwarded.add_cameras();
    entry.set_event(camera.event());
    entry.set_model_name(camera.model_name());
    entry.set_mac_address(camera.mac_address());
    entry.set_ip_address(camera.ip_address());
    MessagePort port;
    port.SetTargetName(kCameraEventChannel);
    if (!RequestSucceeds(port, forwarded.SerializeAsString())) {
        Log(prefix + "error sending camera event to client", LogLevel::Error);
    }

    const std::string address = camera.mac_address() + " " + camera.ip_address();
    // Completion and reconnection queue the same kPairing event with empty model and serial; only
    // the log prefix tells them apart.
    if (camera.event() != api::APICamera::PAIRING_DISCONNECT) {
        AddEvent(
            std::make_unique<CameraEvent>(CameraEvent::kPairing, std::string(), std::string()));
        Log(prefix + address, LogLevel::Info);
        return;
    }
    // The unpairing event must name a camera, so the first wireless one known to the service is
    // used. If there is none, no event is queued, although the client has already been sent the
    // message.
    std::string model;
    std::string serial;
    if (!FirstWirelessCamera(model, serial)) {
        Log(prefix + "unable to find wifi camera", LogLevel::Error);
        return;
    }
    AddEvent(std::make_unique<CameraEvent>(CameraEvent::kUnpairing, model, serial));
    Log(prefix + address, LogLevel::Info);
}

// One handler serves the six on/off switches of three features. It works from the numeric order of
// the command types, so renumbering or inserting values in that enum changes what this method
// does.
void APICommandManager::SetAvailabilitySwitch(APICommand& command, APIResponse& response)
{
    const int type = command.command_type();
    // Even command numbers switch a feature on and odd ones switch it off.
    const bool on = type % 2 == 0;
    const char* prefix = nullptr;
    // The bounds are tested in ascending order: anything up to the gaze correction limit is gaze
    // correction, anything above it up to the blur limit is blur, and the rest is camera settings.
    // Swapping the tests would send gaze commands to the blur flag.
    if (type <= api::APICommand::TEST_DISABLE_GAZE_CORRECTION_AVAILABILITY) {
        gazeCorrectionAvailable_ = on;
        prefix = "EnableGazeCorrectionAvailability: ";
    } else if (type <= api::APICommand::TEST_DISABLE_BACKGROUND_BLUR_AVAILABILITY) {
        backgroundBlurAvailable_ = on;
        prefix = "EnableBackgroundBlurAvailability: ";
    } else {
        cameraSettingsAvailable_ = on;
        prefix = "EnableCameraSettingsAvailability: ";
    }
    Log(std::string(prefix) + Flag(on), LogLevel::Info);
    response.set_response_code(api::APIResponse::SUCCESS);
}

// True only for a USB or wireless entry that cameraManager_ already holds. A capture device gives
// false even when it is open, which lets callers go on to their capture device branch. The size
// check makes an empty command give false instead of reading a missing entry.
bool APICommandManager::IsCameraDiscovered(const APICommand& command)
{
    if (command.cameras_size() == 0 || !IsMakerCamera(command.cameras(0))) {
        return false;
    }
    const api::APICamera& camera = command.cameras(0);
    return cameraManager_.GetServiceCamera(camera.model_name(), camera.serial_number()) != nullptr;
}

// Appends one entry for each camera and then one for each capture device. It adds to the response
// without clearing it, which GetCameraAvailableList builds on.
void APICommandManager::GetActiveCameras(APICommand&, APIResponse& response)
{
    for (Camera* camera : cameraManager_.GetCameras()) {
        // Null when the camera is not a ServiceCamera; such a camera is still listed, with
        // background blur reported as off.
        auto* serviceCamera = dynamic_cast<ServiceCamera*>(camera);
        api::APICamera& entry = *response.add_cameras();
        entry.set_model_name(camera->GetModelName());
        entry.set_serial_number(camera->GetSerialNumber());
        SetFrameSize(entry, *camera->GetGeometry());
        entry.set_connection_type(
            camera->IsWireless() ? api::APICamera::WIRELESS : api::APICamera::USB);
        entry.set_fps(ListedFps());
        // The availability fields repeat the flags kept by SetAvailabilitySwitch, so switching one
        // changes the next listing for all of the maker's cameras.
        entry.set_camera_settings_available(cameraSettingsAvailable_);
        entry.set_enable_gaze_correction(false);
        entry.set_gaze_correction_available(gazeCorrectionAvailable_);
        entry.set_enable_background_blur(
            serviceCamera != nullptr && serviceCamera->IsBackgroundEffectOn());
        entry.set_background_blur_available(backgroundBlurAvailable_);
        entry.set_battery_level(camera->GetBatteryLevel());
        entry.set_battery_quality(ToApiBatteryQuality(camera->GetBatteryQuality()));
        entry.set_firmware_version(camera->GetFirmwareVersion());
    }
    captureDevices_.ForEachDevice([&](ICaptureDevice& device) {
        api::APICamera& entry = *response.add_cameras();
        entry.set_model_name(device.GetName());
        // A capture device has no serial here, so its name fills both fields. Clients send the
        // name back as model_name, which is what the device lookups use.
        entry.set_serial_number(device.GetName());
        SetFrameSize(entry, *device.GetGeometry());
        entry.set_connection_type(api::APICamera::CAPTURE_DEVICE);
        entry.set_fps(ListedFps());
        entry.set_camera_settings_available(false);
        entry.set_enable_gaze_correction(false);
        entry.set_gaze_correction_available(gazeCorrectionAvailable_);
        entry.set_enable_background_blur(device.HasBackgroundEffect());
        entry.set_background_blur_available(backgroundBlurAvailable_);
        // -1 marks the level as absent, so that it cannot be mistaken for an empty battery at 0.
        entry.set_battery_level(-1);
        entry.set_battery_quality(api::APICamera::BATTERY_QUALITY_UNSPECIFIED);
        entry.set_firmware_version("");
    });
    response.set_response_code(api::APIResponse::SUCCESS);
}

// Lists the active sources first and then the devices reported as available, without the service's
// own virtual cameras, which would otherwise be offered as inputs to itself.
void APICommandManager::GetCameraAvailableList(APICommand& command, APIResponse& response)
{
    GetActiveCameras(command, response);
    std::vector<std::string> present;
    captureDevices_.GetAvailableDevices(&present, true);
    for (const std::string& name : present) {
        if (IsOwnVirtualCamera(name)) {
            continue;
        }
        // Only name, serial and connection type are set. Frame size, rate and battery stay at
        // their protobuf defaults, so a battery level of 0 in these entries is no reading, unlike
        // the -1 of an active capture device.
        api::APICamera& entry = *response.add_cameras();
        entry.set_model_name(name);
        entry.set_serial_number(name);
        entry.set_connection_type(api::APICamera::CAPTURE_DEVICE);
    }
    response.set_response_code(api::APIResponse::SUCCESS);
}

// For the maker's cameras this only reports whether they are present: a discovered one gives
// SUCCESS with nothing opened, an undiscovered one gives ERROR. Only capture devices are really
// opened here.
void APICommandManager::OpenCameraSession(APICommand& command, APIResponse& response)
{
    if (!ValidateCamera(command)) {
        response.set_response_code(api::APIResponse::ERROR_INVALID_COMMAND);
        return;
    }
    const api::APICamera& camera = command.cameras(0);
    // The maker's cameras open when they are detected, never on request.
    if (IsCameraDiscovered(command)) {
        Log("OpenCameraSession: camera already discovered", LogLevel::Info);
        response.set_response_code(api::APIResponse::SUCCESS);
        return;
    }
    // Reached only when the camera was not discovered, so a USB or wireless entry is an error at
    // this point and must not fall through to OpenDevice.
    if (IsMakerCamera(camera)) {
        Log("OpenCameraSession: unable to discover camera", LogLevel::Error);
        response.set_response_code(api::APIResponse::ERROR);
        return;
    }
    // The prefix test comes first, so OpenDevice is never called for one of the service's own
    // virtual cameras.
    if (IsOwnVirtualCamera(camera.model_name())
        || !captureDevices_.OpenDevice(camera.model_name())) {
        Log("OpenCameraSession: unable to open capture device session", LogLevel::Error);
        response.set_response_code(api::APIResponse::ERROR);
        return;
    }
    response.set_response_code(api::APIResponse::SUCCESS);
}

// Mirrors OpenCameraSession: a discovered maker's camera gives SUCCESS and stays as it is, and
// only a capture device that no scene uses is closed.
void APICommandManager::CloseCameraSession(APICommand& command, APIResponse& response)
{
    if (!ValidateCamera(command)) {
        response.set_response_code(api::APIResponse::ERROR_INVALID_COMMAND);
        return;
    }
    const api::APICamera& camera = command.cameras(0);
    if (IsCameraDiscovered(command)) {
        Log("CloseCameraSession: camera already discovered", LogLevel::Info);
        response.set_response_code(api::APIResponse::SUCCESS);
        return;
    }
    if (IsMakerCamera(camera)) {
        Log("CloseCameraSession: unable to discover camera", LogLevel::Error);
        response.set_response_code(api::APIResponse::ERROR);
        return;
    }
    const std::string& name = camera.model_name();
    // The pointer serves for the null test and the scene lookup; the closing itself goes through
    // the manager by name.
    ICaptureDevice* device = captureDevices_.GetDevice(name);
    if (device == nullptr) {
        Log("CloseCameraSession: unable to find capture device", LogLevel::Warning);
        response.set_response_code(api::APIResponse::ERROR);
        return;
    }
    // A device a scene shows stays open for that scene; the caller has no session left to close.
    if (sceneManager_.IsSourceInUse(device)) {
        Log("CloseCameraSession: capture device in use by a scene", LogLevel::Info);
    } else {
        captureDevices_.CloseDevice(name);
    }
    response.set_response_code(api::APIResponse::SUCCESS);
}

void APICommandManager::CloseAllCameraSessionsCommand(APICommand&, APIResponse& response)
{
    CloseAllCameraSessions();
    response.set_response_code(api::APIResponse::SUCCESS);
}

// Closes sessions but keeps the camera and device objects, in contrast to DestroyAllCameras.
// Sources leave the default scene first, so that it no longer draws from a camera or device while
// that is being shut down.
void APICommandManager::CloseAllCameraSessions()
{
    // Also run by the headless monitor's thread: the default scene is used through the manager.
    const auto removeAll = [this](SourceType type) {
        return sceneManager_.WithScene(Scene::kDefaultSceneId, false,
            [type](Scene& scene) { scene.RemoveFrameSource(nullptr, type, false); });
    };
    // A missing default scene is logged but does not end the method: cameras and devices are still
    // closed. The second removeAll call ignores its result, as the absence has been reported here.
    if (!removeAll(SourceType::Camera)) {
        Log("APICommandManager::CloseAllCameraSessions: default scene does not exist",
            LogLevel::Error);
    }
    {
        // Held while proxies are released, because ForwardCameraCommand and GetCameraBatteryInfo
        // use cameras and proxies under the same mutex. The block ends the hold before the capture
        // devices are handled.
        const std::lock_guard proxies(proxyManager_.Mutex());
        for (Camera* camera : cameraManager_.GetCameras()) {
            // Only a ServiceCamera has a proxy to release; the status change below applies to
            // every camera.
            if (auto* serviceCamera = dynamic_cast<ServiceCamera*>(camera)) {
                cameraManager_.ReleaseProxy(*serviceCamera);
            }
            camera->ChangeStatus(kCameraDisconnected);
        }
    }
    removeAll(SourceType::CaptureDevice);
    captureDevices_.ForEachDevice([](ICaptureDevice& device) { device.CloseSession(); });
}

void APICommandManager::DestroyAllCamerasCommand(APICommand&, APIResponse& response)
{
    DestroyAllCameras();
    response.set_response_code(api::APIResponse::SUCCESS);
}

// Removes every source from all scenes and then deletes the camera and device objects. The order
// matters: a scene that still held a source would be left with a pointer to a deleted object.
void APICommandManager::DestroyAllCameras()
{
    // Held from the removal to the deletion, so that no camera or device that arrives meanwhile
    // is placed into a scene between the two and deleted under its render thread.
    const std::lock_guard cameraScenes(cameraScenesMutex_);
    // Taken after cameraScenesMutex_. Code that needs both must keep this order, or two threads
    // could each wait for the mutex the other holds.
    const std::lock_guard proxies(proxyManager_.Mutex());
    // Both ordinary scenes and camera scenes are gathered, since either kind can show a source
    // that is about to be deleted.
    std::vector<Scene*> scenes;
    sceneManager_.GetScenes(&scenes);
    sceneManager_.GetCameraScenes(&scenes);
    // No scene is saved here: the scene files keep their cameras for when they come back.
    for (const SourceType type : {SourceType::Camera, SourceType::CaptureDevice}) {
        for (Scene* scene : scenes) {
            scene->RemoveFrameSource(nullptr, type, false);
        }
    }
    cameraManager_.DestroyAllCameras();
    captureDevices_.DestroyAllDevices();
}

// Stops at the first failure: when the cameras do not load, the capture devices are not tried.
bool APICommandManager::LoadCameraFiles()
{
    return cameraManager_.LoadCameras() && captureDevices_.LoadDevices();
}

// As with loading, a failure to save the cameras leaves the devices unsaved and gives false.
bool APICommandManager::SaveCameraFiles()
{
    return cameraManager_.SaveCameras() && captureDevices_.SaveDevices();
}

// The present cameras are destroyed before the files are read, so after an ERROR the former ones
// are gone as well. Nothing is saved first; changes not yet stored are lost.
void APICommandManager::ReloadCameras(APICommand&, APIResponse& response)
{
    DestroyAllCameras();
    response.set_response_code(
        LoadCameraFiles() ? api::APIResponse::SUCCESS : api::APIResponse::ERROR);
}

void APICommandManager::StoreCameras(APICommand&, APIResponse& response)
{
    response.set_response_code(
        SaveCameraFiles() ? api::APIResponse::SUCCESS : api::APIResponse::ERROR);
}

// Saves only the maker's cameras and drops the result; SaveCameraFiles covers the devices too and
// reports failure.
void APICommandManager::SaveCameras()
{
    cameraManager_.SaveCameras();
}

// Returns false and leaves info untouched when no camera has this model and serial, so a caller
// must test the result before reading it.
bool APICommandManager::GetCameraBatteryInfo(
    const std::string& model, const std::string& serial, CameraBatteryInfo& info)
{
    // Covers the lookup and the three reads, so that DestroyAllCameras, which takes the same
    // mutex, cannot delete the camera between them.
    const std::lock_guard proxies(proxyManager_.Mutex());
    ServiceCamera* camera = cameraManager_.GetServiceCamera(model, serial);
    if (camera == nullptr) {
        return false;
    }
    info.level = camera->GetBatteryLevel();
    info.quality = camera->GetBatteryQuality();
    info.firmwareVersion = camera->GetFirmwareVersion();
    return true;
}
