/*
 * Starts and stops the streams and previews of cameras and passes recording, settings, focus and
 * time commands on to a camera's proxy. Each handler validates the command, reads cameras(0) and
 * then splits by connection type: capture devices are used through WithCaptureDevice, the maker's
 * cameras through cameraManager_. Previews register a channel and return its port, while forwarded
 * commands run under the proxy manager's mutex and are answered by the proxy.
 */
#include "OxwServiceAPI.pb.h"
#include "base/Log.h"
#include "common/messaging/ChannelNames.h"
#include "common/messaging/ChannelRegistry.h"
#include "common/messaging/RequestPeer.h"
#include "service/commands/APICommandManager.h"

#include <functional>
#include <string>

namespace api = oxwservice::common::protobuf;

namespace {

using T = api::APICommand;

// A camera command the proxy answers, with the text a capture device gets instead.
struct ForwardedCommand {
    T::CommandType type;
    const char* operation;
    const char* captureDeviceText;
};

// ForwardCameraCommand accepts only the types listed here, so a new command for the proxy needs a
// row as well as its dispatch. Each type should appear once, since the search keeps the last
// match.
constexpr ForwardedCommand kForwardedCommands[] = {
    {T::CAMERA_START_RECORDING, "StartCameraRecording",
        "StartCameraRecording: camera recording not supported with capture devices"},
    {T::CAMERA_STOP_RECORDING, "StopCameraRecording",
        "StopCameraRecording: camera recording not supported with capture devices"},
    {T::CAMERA_GET_SETTINGS, "GetCameraSettings",
        "GetCameraSettings: camera settings not supported with capture devices"},
    {T::CAMERA_SET_SETTINGS, "SetCameraSettings",
        "SetCameraSettings: camera settings not supported with capture devices"},
    {T::CAMERA_PUSH_TO_FOCUS, "PushToFocus",
        "PushToFocus: push to focus not supported with capture devices"},
    {T::CAMERA_SYNC_TIME, "SyncTime", "SyncTime: sync time not supported with capture devices"},
};

// An unspecified connection type is not a capture device here, so the stream handlers reject it
// and the preview handlers look it up among the maker's cameras.
bool IsCaptureDevice(const api::APICamera& camera)
{
    return camera.connection_type() == api::APICamera::CAPTURE_DEVICE;
}

// Runs `use` on the capture device of that name under the device manager's lock, so that the
// device cannot go meanwhile; false when there is none.
bool WithCaptureDevice(CaptureDeviceManager& devices, const std::string& name,
    const std::function<void(ICaptureDevice& device)>& use)
{
    bool found = false;
    devices.ForEachDevice([&](ICaptureDevice& device) {
        // The walk cannot be ended early, so found keeps use from running again on a second device
        // of the same name.
        if (!found && device.GetName() == name) {
            found = true;
            use(device);
        }
    });
    return found;
}

// A running preview keeps its channel and its listener's user; starting it again changes nothing.
void StartPreview(Streamer& streamer, const std::string& sourceId, uint32_t listenerUser)
{
    // The id names the channel the streamer sends on, so it is set only while the streamer is
    // stopped.
    if (!streamer.IsRunning()) {
        streamer.SetId(sourceId);
    }
    streamer.Start(false, listenerUser);
}

}  // namespace

// Streams only capture devices on request. A discovered maker's camera gives SUCCESS with nothing
// done, and one that is not discovered gives ERROR.
void APICommandManager::StartCameraStream(APICommand& command, APIResponse& response)
{
    if (!ValidateCamera(command)) {
        response.set_response_code(api::APIResponse::ERROR_INVALID_COMMAND);
        return;
    }
    const api::APICamera& camera = command.cameras(0);
    // The maker's cameras are started by the connection sequence.
    if (IsCameraDiscovered(command)) {
        Log("StartCameraStream: camera already discovered", LogLevel::Info);
        response.set_response_code(api::APIResponse::SUCCESS);
        return;
    }
    if (!IsCaptureDevice(camera)) {
        Log("StartCameraStream: unable to find camera", LogLevel::Warning);
        response.set_response_code(api::APIResponse::ERROR);
        return;
    }
    const std::string& name = camera.model_name();
    // The session is opened before streaming starts, and both happen in one callback, so the
    // device cannot be removed between the two. The results of the two calls are not examined:
    // SUCCESS means that the device was found.
    if (!WithCaptureDevice(captureDevices_, name, [&name](ICaptureDevice& device) {
            device.OpenSession(name);
            device.StartStreaming();
        })) {
        Log("StartCameraStream: unable to find capture device", LogLevel::Warning);
        response.set_response_code(api::APIResponse::ERROR);
        return;
    }
    response.set_response_code(api::APIResponse::SUCCESS);
}

// Follows the same branches as StartCameraStream. For a capture device it calls only
// StopStreaming; closing the session is left to CloseCameraSession.
void APICommandManager::StopCameraStream(APICommand& command, APIResponse& response)
{
    if (!ValidateCamera(command)) {
        response.set_response_code(api::APIResponse::ERROR_INVALID_COMMAND);
        return;
    }
    const api::APICamera& camera = command.cameras(0);
    if (IsCameraDiscovered(command)) {
        Log("StopCameraStream: camera already discovered", LogLevel::Info);
        response.set_response_code(api::APIResponse::SUCCESS);
        return;
    }
    if (!IsCaptureDevice(camera)) {
        Log("StopCameraStream: unable to discover camera", LogLevel::Error);
        response.set_response_code(api::APIResponse::ERROR);
        return;
    }
    if (!WithCaptureDevice(captureDevices_, camera.model_name(),
            [](ICaptureDevice& device) { device.StopStreaming(); })) {
        Log("StopCameraStream: unable to find capture device", LogLevel::Warning);
        response.set_response_code(api::APIResponse::ERROR);
        return;
    }
    response.set_response_code(api::APIResponse::SUCCESS);
}

// Works in three steps: find the source and its id, register a channel for that id to get a port,
// then start the streamer for the requesting user. The port goes back to the client, which listens
// on it.
void APICommandManager::StartCameraPreview(APICommand& command, APIResponse& response)
{
    if (!ValidateCamera(command)) {
        response.set_response_code(api::APIResponse::ERROR_INVALID_COMMAND);
        return;
    }
    const api::APICamera& camera = command.cameras(0);
    const std::string& name = camera.model_name();
    // The source is found before a port is taken, so that previews of unknown names do not spend
    // the pool; its channel is named with its id, as its streamer names it.
    ServiceCamera* makerCamera = nullptr;
    // For a capture device the id is its name twice, matching the name that doubles as its serial:
    // a device "Cam" gives "Cam.Cam" and the channel "CameraPreview.Cam.Cam". StopCameraPreview
    // builds the same form for its scene test, so the two must change together.
    std::string sourceId;
    if (IsCaptureDevice(camera)) {
        if (captureDevices_.GetDevice(name) == nullptr) {
            Log("StartCameraPreview: unable to find capture device", LogLevel::Warning);
            response.set_response_code(api::APIResponse::ERROR);
            return;
        }
        sourceId = name + "." + name;
    } else {
        makerCamera = cameraManager_.GetServiceCamera(name, camera.serial_number());
        if (makerCamera == nullptr) {
            Log("StartCameraPreview: unable to find camera", LogLevel::Warning);
            response.set_response_code(api::APIResponse::ERROR);
            return;
        }
        sourceId = makerCamera->GetId();
    }
    const int32_t port
        = ChannelRegistry::Instance().Register(ChannelName("CameraPreview." + sourceId));
    // Ports start at 1; anything lower means that none could be assigned, and nothing has been
    // started yet.
    if (port < 1) {
        Log("StartCameraPreview: unable to assign port", LogLevel::Error);
        response.set_response_code(api::APIResponse::ERROR);
        return;
    }
    response.set_assigned_port(port);
    // The preview goes only to a listener of the user who asked for it.
    const uint32_t requester = RequestPeer::User();
    // makerCamera is null exactly when the source is a capture device, because a missing maker's
    // camera has already returned.
    if (makerCamera != nullptr) {
        StartPreview(makerCamera->GetStreamer(), sourceId, requester);
    } else if (!WithCaptureDevice(
                   captureDevices_, name, [&sourceId, requester](ICaptureDevice& device) {
                       StartPreview(device.PreviewStreamer(), sourceId, requester);
                   })) {
        // The device was there at the first check but may have gone since, as no lock is held
        // between the check and this second lookup.
        Log("StartCameraPreview: unable to find capture device", LogLevel::Warning);
        response.set_response_code(api::APIResponse::ERROR);
        return;
    }
    response.set_response_code(api::APIResponse::SUCCESS);
}

// Stops the preview streamer. A maker's camera stays otherwise as it is, while a capture device
// may also be closed.
void APICommandManager::StopCameraPreview(APICommand& command, APIResponse& response)
{
    if (!ValidateCamera(command)) {
        response.set_response_code(api::APIResponse::ERROR_INVALID_COMMAND);
        return;
    }
    const api::APICamera& camera = command.cameras(0);
    const std::string& name = camera.model_name();
    if (!IsCaptureDevice(camera)) {
        ServiceCamera* makerCamera = cameraManager_.GetServiceCamera(name, camera.serial_number());
        if (makerCamera == nullptr) {
            Log("StopCameraPreview: unable to find camera", LogLevel::Warning);
            response.set_response_code(api::APIResponse::ERROR);
            return;
        }
        makerCamera->GetStreamer().Stop();
        response.set_response_code(api::APIResponse::SUCCESS);
        return;
    }
    // The callback only stops the streamer. Closing waits until the walk over the devices has
    // ended, so the device is not removed while it is being visited.
    if (!WithCaptureDevice(captureDevices_, name,
            [](ICaptureDevice& device) { device.PreviewStreamer().Stop(); })) {
        Log("StopCameraPreview: unable to find capture device", LogLevel::Warning);
        response.set_response_code(api::APIResponse::ERROR);
        return;
    }
    // A device opened only for its preview goes with it.
    if (!sceneManager_.IsSourceInUse(name + "." + name)) {
        captureDevices_.CloseDevice(name);
    }
    response.set_response_code(api::APIResponse::SUCCESS);
}

// Checks run from the cheapest to the dearest: table row, validity, settings present, kind of
// camera, and only then the lock, the camera and its proxy.
void APICommandManager::ForwardCameraCommand(APICommand& command, APIResponse& response)
{
    const ForwardedCommand* forwarded = nullptr;
    for (const ForwardedCommand& entry : kForwardedCommands) {
        if (entry.type == command.command_type()) {
            forwarded = &entry;
        }
    }
    if (forwarded == nullptr || !ValidateCamera(command)) {
        response.set_response_code(api::APIResponse::ERROR_INVALID_COMMAND);
        return;
    }
    const api::APICamera& camera = command.cameras(0);
    // Tested before the kind of camera, so an empty settings list gives ERROR_INVALID_COMMAND even
    // for a capture device, which would otherwise get ERROR.
    if (command.command_type() == T::CAMERA_SET_SETTINGS && camera.camera_settings_size() == 0) {
        response.set_response_code(api::APIResponse::ERROR_INVALID_COMMAND);
        return;
    }
    if (IsCaptureDevice(camera)) {
        Log(forwarded->captureDeviceText, LogLevel::Warning);
        response.set_response_code(api::APIResponse::ERROR);
        return;
    }
    const std::string operation = forwarded->operation;
    // The proxy stays in its slot while it is used: no other thread can release it meanwhile.
    const std::lock_guard proxies(proxyManager_.Mutex());
    ServiceCamera* makerCamera
        = cameraManager_.GetServiceCamera(camera.model_name(), camera.serial_number());
    if (makerCamera == nullptr) {
        Log(operation + ": unable to find camera", LogLevel::Warning);
        response.set_response_code(api::APIResponse::ERROR);
        return;
    }
    ICameraProxy* link = makerCamera->GetProxy();
    // A camera without a link and a link whose id finds no proxy both end as null and share the
    // error below.
    Proxy* proxy = link != nullptr ? proxyManager_.Get(link->GetProxyId()) : nullptr;
    if (proxy == nullptr) {
        Log(operation + ": invalid camera proxy", LogLevel::Error);
        response.set_response_code(api::APIResponse::ERROR);
        return;
    }
    // The proxy writes its answer into response. No code is set here on either outcome, so what
    // the client receives is what SendCommand left there.
    if (!proxy->SendCommand(command, response)) {
        Log(operation + ": error sending proxy command", LogLevel::Error);
    }
}
