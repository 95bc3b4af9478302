/*
 * Carries out the API commands that create, change, show and destroy scenes and that put cameras,
 * capture devices and input streams into them. A handler typically validates the command, looks up
 * the scene, changes it through the scene or the scene manager, saves it and puts the outcome in
 * the response. Adding a source goes through PlaceSource, whether a command or the loading of a
 * scene asks for it. Stream requests point at scenes, so they are detached under
 * streamRequestsMutex_ before a scene is destroyed. The camera sources are read from an atomic
 * pointer that may be null.
 */
#include "OxwServiceAPI.pb.h"
#include "common/events/StreamDeckEvent.h"
#include "common/framechannel/FrameMessage.h"
#include "common/messaging/ChannelRegistry.h"
#include "common/messaging/RequestPeer.h"
#include "common/settings/ConfigFile.h"
#include "common/settings/LogText.h"
#include "common/settings/ServiceSettings.h"
#include "service/commands/APICommandManager.h"
#include "service/commands/StoredText.h"
#include "service/scenes/FrameModifierMessages.h"
#include "service/sources/FrameModifierSpec.h"
#include "service/sources/FrameSourceModifier.h"
#include "service/sources/InputStream.h"

#include <cmath>
#include <limits>
#include <string>
#include <type_traits>

namespace api = oxwservice::common::protobuf;

namespace {

constexpr char kScenePreviewChannelPrefix[] = "com.norva.vel.OxaWebcamUtility.ScenePreview.";

// The schema's picture values: percent for brightness, contrast and saturation, degrees for hue.
struct PictureValue {
    // The command's name, used only in log lines.
    const char* handler;
    const char* name;
    // The largest magnitude accepted, on either side of zero.
    int32_t limit;
};
// The index is the picture type, so the order must agree with PictureValueOf and with the numbers
// the SetScene... handlers pass: 0 brightness, 1 contrast, 2 saturation, 3 hue.
constexpr PictureValue kPictureValues[4] = {
    {"SetSceneBrightness", "brightness", 100},
    {"SetSceneContrast", "contrast", 100},
    {"SetSceneSaturation", "saturation", 100},
    {"SetSceneHue", "hue", 180},
};

// Any type other than 0, 1 or 2 reads the hue; the callers pass 0 to 3.
int32_t PictureValueOf(const api::APIScene& scene, int32_t type)
{
    switch (type) {
    case 0:
        return scene.brightness();
    case 1:
        return scene.contrast();
    case 2:
        return scene.saturation();
    default:
        return scene.hue();
    }
}

// Logs the refusal of a value outside its range.
bool PictureValueInRange(int32_t type, int32_t value)
{
    // The type indexes the table unchecked, so it must be 0 to 3. Both ends of the range are
    // allowed: for hue, -180 and 180 pass while 181 is refused.
    const PictureValue& v = kPictureValues[type];
    if (value >= -v.limit && value <= v.limit) {
        return true;
    }
    Log(std::string(v.handler) + ": invalid " + v.name + " value " + std::to_string(value),
        LogLevel::Warning);
    return false;
}

// Makes one log line of a repeated field, with a blank after each value: 2, 0, 1 becomes "2 0 1 ",
// and an empty list gives empty text.
std::string JoinedWithBlanks(const auto& values)
{
    std::string text;
    for (const auto& value : values) {
        // The choice has to be made at compile time, since std::to_string does not accept a
        // std::string. Text from the client goes through SanitizedLogText before it reaches the
        // log; numbers need no such step.
        if constexpr (std::is_same_v<std::decay_t<decltype(value)>, std::string>) {
            text += SanitizedLogText(value);
        } else {
            text += std::to_string(value);
        }
        text += ' ';
    }
    return text;
}

// A frame carried by SCENE_ADD_INPUT_STREAM: a frame message as the stream's channel takes one.
void WriteCommandFrame(InputStream& stream, const std::string& frame)
{
    // A frame that is empty or holds no more than a header has no picture, so it is ignored
    // without an error; a command may thus add a stream without sending a frame. The upper bound
    // keeps the cast to int32_t below from overflowing.
    if (frame.size() <= FrameMessage::kHeaderSize
        || frame.size() > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) {
        return;
    }
    // A frame the stream drops leaves nothing new to save.
    if (stream.OnFrameMessage(
            reinterpret_cast<const uint8_t*>(frame.data()), static_cast<int32_t>(frame.size()))) {
        stream.QueueSave();
    }
}

// A layout corner that is not a number or infinite would place the source nowhere.
bool LayoutIsFinite(const api::APIFrameLayout& layout)
{
    // One bad corner is enough to refuse the whole layout. NaN and both infinities fail
    // std::isfinite.
    return std::isfinite(layout.x0()) && std::isfinite(layout.y0()) && std::isfinite(layout.x1())
        && std::isfinite(layout.y1());
}

}  // namespace

// Looks up the first scene the command names. The command must hold at least one scene, so the
// handlers call ValidateScene first. When the scene is not found, the error is already logged and
// set in the response, and the caller only has to return.
Scene* APICommandManager::FindScene(
    const APICommand& command, APIResponse& response, const char* operation, LogLevel level)
{
    Scene* scene = sceneManager_.GetScene(command.scenes(0).id());
    if (scene == nullptr) {
        Log(std::string(operation) + ": unable to find scene", level);
        response.set_response_code(api::APIResponse::ERROR);
    }
    return scene;
}

// Lists the scenes without their sources or stream requests, which GetSceneDetails adds for a
// single scene. Having no scenes is still a success.
void APICommandManager::GetSceneList(APICommand&, APIResponse& response)
{
    std::vector<Scene*> scenes;
    sceneManager_.GetScenes(&scenes);
    for (Scene* scene : scenes) {
        AddSceneToResponse(*scene, response);
    }
    response.set_response_code(api::APIResponse::SUCCESS);
}

// Besides being a command of its own, this fills the reply of the commands that add a source. It
// sets the response code itself, so those callers must set theirs after this call.
void APICommandManager::GetSceneDetails(APICommand& command, APIResponse& response)
{
    if (!ValidateScene(command)) {
        response.set_response_code(api::APIResponse::ERROR_INVALID_COMMAND);
        return;
    }
    Scene* scene = FindScene(command, response, "GetSceneDetails");
    if (scene == nullptr) {
        return;
    }
    AddSceneToResponse(*scene, response);
    {
        // The edit lock keeps the slots from changing while they are read, so the reply shows one
        // consistent arrangement. It is released before streamRequestsMutex_ is taken, so the two
        // are not held together here.
        const std::lock_guard edit(scene->EditLock());
        for (int32_t z = 0; z < Scene::kSlotCount; ++z) {
            AddSourceToResponse(scene, z, &response);
        }
    }
    const std::string id = scene->GetId();
    {
        const std::lock_guard lock(streamRequestsMutex_);
        for (const StreamRequestEntry& entry : streamRequests_) {
            // Requests that show no scene have a null pointer here and are skipped.
            if (entry.scene != nullptr && entry.scene->GetId() == id) {
                api::APIStreamRequest& out = *response.add_stream_requests();
                out.set_host_pid(entry.request->HostPid());
                out.set_host_description(entry.request->HostDescription());
            }
        }
    }
    response.set_response_code(api::APIResponse::SUCCESS);
}

// Creates the scene in memory first and then writes its file. Success is reported only when both
// have worked.
void APICommandManager::CreateScene(APICommand& command, APIResponse& response)
{
    if (!ValidateScene(command)) {
        response.set_response_code(api::APIResponse::ERROR_INVALID_COMMAND);
        return;
    }
    const int32_t id = command.scenes(0).id();
    if (!sceneManager_.CreateScene(id)) {
        Log("CreateScene: unable to create scene", LogLevel::Error);
        response.set_response_code(api::APIResponse::ERROR);
        return;
    }
    if (sceneManager_.SaveScene(id)) {
        response.set_response_code(api::APIResponse::SUCCESS);
    } else {
        // A scene the reply denies must not stay, nor its pair: the client's retry would find
        // its id taken, and a later save would bring back a scene it was told was never made.
        Log("CreateScene: unable to save scene", LogLevel::Error);
        sceneManager_.DestroyScene(id, false);
        response.set_response_code(api::APIResponse::ERROR);
    }
    // Reached whether or not the save worked, but not when the scene could not be created at all.
    AddEvent(std::make_unique<StreamDeckEvent>(StreamDeckEvent::kStatusUpdate, 0));
}

// Must run while the scene still exists and before it is destroyed: the entries hold plain
// pointers to it, which would dangle afterwards.
void APICommandManager::DetachStreamRequestsFromScene(Scene& scene)
{
    // Declared before the lock, so it is destroyed after the lock has been released. Keep this
    // order, or its destructor would run with streamRequestsMutex_ held.
    DeferredRequestSends sends;
    const std::lock_guard lock(streamRequestsMutex_);
    for (StreamRequestEntry& entry : streamRequests_) {
        if (entry.scene == &scene) {
            DeactivateLocked(entry, sends);
        }
    }
}

// The caller holds streamRequestsMutex_ and owns the sends object. The entry loses its scene here,
// while the notice to the request is handed to sends.
void APICommandManager::DeactivateLocked(StreamRequestEntry& entry, DeferredRequestSends& sends)
{
    RemoveSceneLocked(entry);
    sends.Deactivate(entry.request);
}

// Closes the sessions of open capture devices that no scene uses any more. A device shared with
// another scene stays open.
void APICommandManager::CloseUnusedCaptureDevices()
{
    // Loaded once into a local, so the null check and the later calls see the same pointer.
    ISceneCameraSources* sources = cameraSources_.load();
    if (sources == nullptr) {
        return;
    }
    // The names are gathered before any session is closed, so closing one cannot disturb the
    // search.
    std::vector<std::string> unused;
    for (const std::string& name : sources->OpenDeviceNames()) {
        IFrameSource* device = sources->FindCaptureDevice(name);
        if (device != nullptr && !sceneManager_.IsSourceInUse(device)) {
            unused.push_back(name);
        }
    }
    for (const std::string& name : unused) {
        sources->CloseDeviceSession(name);
    }
}

// Removes a scene for good, both its file and its object. The order matters: file, stream
// requests, startup setting, object, and only then the cleanup of what the scene was using.
void APICommandManager::DestroyScene(APICommand& command, APIResponse& response)
{
    if (!ValidateScene(command)) {
        response.set_response_code(api::APIResponse::ERROR_INVALID_COMMAND);
        return;
    }
    Scene* scene = FindScene(command, response, "DestroyScene");
    if (scene == nullptr) {
        return;
    }
    const int32_t id = command.scenes(0).id();
    // The file goes first: a scene whose file stayed would come back at the next start.
    if (!sceneManager_.DeleteScene(id)) {
        Log("DestroyScene: unable to delete scene file", LogLevel::Error);
        response.set_response_code(api::APIResponse::ERROR);
        return;
    }
    DetachStreamRequestsFromScene(*scene);
    // The startup setting must not keep naming a scene that is gone, so it goes back to 0. The
    // config file is written only when the service is not in legacy mode.
    if (ServiceSettings::StartupSceneId.load() == id) {
        ServiceSettings::StartupSceneId.store(0);
        if (!ServiceSettings::IsLegacy.load()) {
            SaveConfigFile();
        }
    }
    sceneManager_.DestroyScene(id, false);
    sceneManager_.SaveScenes();
    // Blur effects and device sessions can be judged unused only after the scene that held them is
    // gone.
    ReleaseUnusedBlurEffects();
    CloseUnusedCaptureDevices();
    {
        // UpdateStreamDeckStateLocked expects the caller to hold this mutex.
        const std::lock_guard lock(streamRequestsMutex_);
        UpdateStreamDeckStateLocked();
    }
    response.set_response_code(api::APIResponse::SUCCESS);
}

void APICommandManager::DestroyAllScenesCommand(APICommand&, APIResponse& response)
{
    DestroyAllScenes();
    response.set_response_code(api::APIResponse::SUCCESS);
}

// Clears the scenes from memory, the camera scenes included; the command of the same name and
// ReloadScenes share it. No scene file is deleted here, unlike in DestroyScene.
void APICommandManager::DestroyAllScenes()
{
    DeferredRequestSends sends;
    // Held to the end of the function, and taken before streamRequestsMutex_. Code that needs both
    // must keep this order to avoid a deadlock.
    const std::lock_guard cameraScenes(cameraScenesMutex_);
    {
        // The inner block frees this mutex before the scenes are destroyed.
        const std::lock_guard lock(streamRequestsMutex_);
        for (StreamRequestEntry& entry : streamRequests_) {
            DeactivateLocked(entry, sends);
        }
    }
    // No request shows a scene now, and none gets one before this command ends.
    sceneManager_.DestroyAllScenes();
    // Camera scenes are numbered from 1, so the loop includes kCameraSceneCount itself.
    for (int32_t n = 1; n <= SceneManager::kCameraSceneCount; ++n) {
        sceneManager_.DestroyCameraScene(n);
    }
    ReleaseUnusedBlurEffects();
}

// Shared by the commands and by loading, which differ in the compile flag: commands pass true,
// loading passes false. Returns false when the layout is not finite or the scene refuses the
// source. Saving is left to the caller.
bool APICommandManager::PlaceSource(
    Scene& scene, IFrameSource* source, const api::APIFrameModifier& modifier, bool compile)
{
    if (!LayoutIsFinite(modifier.layout())) {
        Log("PlaceSource: invalid placement value", LogLevel::Warning);
        return false;
    }
    std::unique_ptr<FrameModifierSpec> spec = ParseFrameModifier(modifier);
    // A modifier that does not say whether to show the source means shown.
    const bool shown = modifier.has_show() ? modifier.show() : true;
    // A source placed in a region lands behind its parent, not on the requested z-order.
    int32_t z = -1;
    // The spec is only lent for the call. If the scene refuses the source, the unique_ptr still
    // owns the spec and frees it on return. On success z holds the slot where the source really
    // landed.
    if (!scene.AddSource(source, spec.get(), shown, compile, &z)) {
        return false;
    }
    // The scene owns the modifier spec now.
    spec.release();
    // Only cameras and capture devices take a background effect from the modifier; an input stream
    // skips this. The effect goes to the slot AddSource reported, because the requested z-order
    // may name another source.
    if (source->GetSourceType() == SourceType::Camera
        || source->GetSourceType() == SourceType::CaptureDevice) {
        ApplySourceEffect(scene.Id(), z, modifier.effect());
    }
    return true;
}

void APICommandManager::AddCameraToSceneCommand(APICommand& command, APIResponse& response)
{
    AddCameraToScene(command, response, false);
}

// Serves ordinary scenes and, with cameraScene set, the camera scenes, for which the command need
// not name a scene.
void APICommandManager::AddCameraToScene(
    APICommand& command, APIResponse& response, bool cameraScene)
{
    if (!ValidateCamera(command)) {
        response.set_response_code(api::APIResponse::ERROR_INVALID_COMMAND);
        return;
    }
    if (!cameraScene && !ValidateScene(command)) {
        response.set_response_code(api::APIResponse::ERROR_INVALID_COMMAND);
        return;
    }
    // Without a scene in the command the id falls back to 0; this can only matter for a camera
    // scene, since ValidateScene has run for the others.
    const int32_t id = command.scenes_size() > 0 ? command.scenes(0).id() : 0;
    Scene* scene = sceneManager_.GetScene(id, cameraScene);
    if (scene == nullptr) {
        Log("AddCameraToScene: unable to find scene", LogLevel::Warning);
        response.set_response_code(api::APIResponse::ERROR);
        return;
    }
    const api::APICamera& camera = command.cameras(0);
    const bool captureDevice = camera.connection_type() == api::APICamera::CAPTURE_DEVICE;
    ISceneCameraSources* sources = cameraSources_.load();
    IFrameSource* source = nullptr;
    if (sources != nullptr) {
        // A capture device is found by name alone, carried in the model field, while a camera
        // needs model and serial number.
        source = captureDevice ? sources->FindCaptureDevice(camera.model_name())
                               : sources->FindCamera(camera.model_name(), camera.serial_number());
    }
    if (source == nullptr) {
        Log("AddCameraToScene: unable to find camera or capture device", LogLevel::Warning);
        response.set_response_code(api::APIResponse::ERROR);
        return;
    }
    if (!PlaceSource(*scene, source, camera.frame_modifier(), true)) {
        Log("AddCameraToScene: unable to add camera or capture device to scene", LogLevel::Error);
        response.set_response_code(api::APIResponse::ERROR);
        return;
    }
    // The default scene is not written to disk, and neither is the source placed in it. For other
    // scenes the source's own list is saved first and then the scene that refers to it.
    if (scene->Id() != Scene::kDefaultSceneId) {
        if (captureDevice) {
            // The pointer cannot be null here, since the source was found through it.
            sources->SaveDevices();
        } else {
            sources->SaveCameras();
        }
        sceneManager_.SaveScene(id);
    }
    GetSceneDetails(command, response);
    // Replaces whatever code GetSceneDetails has set: the source is in the scene by now, even if
    // the details could not be filled in.
    response.set_response_code(api::APIResponse::SUCCESS);
}

// Used while a scene is being loaded, so there is no response to fill and nothing is saved back. A
// camera that is missing or refused is logged and left out of the scene.
void APICommandManager::AddCameraToSceneForLoad(Scene& scene, const std::string& model,
    const std::string& serial, const api::APIFrameModifier& modifier)
{
    ISceneCameraSources* sources = cameraSources_.load();
    IFrameSource* camera = sources != nullptr ? sources->FindCamera(model, serial) : nullptr;
    if (camera == nullptr) {
        Log("AddCameraToScene: unable to find camera", LogLevel::Error);
        return;
    }
    if (!PlaceSource(scene, camera, modifier, false)) {
        Log("AddCameraToScene: unable to add camera to scene", LogLevel::Error);
    }
}

// The counterpart of AddCameraToSceneForLoad for capture devices, with the same handling of
// failures.
void APICommandManager::AddCaptureDeviceToScene(
    Scene& scene, const std::string& name, const api::APIFrameModifier& modifier)
{
    ISceneCameraSources* sources = cameraSources_.load();
    IFrameSource* device = sources != nullptr ? sources->FindCaptureDevice(name) : nullptr;
    if (device == nullptr) {
        Log("AddCaptureDeviceToScene: unable to find capture device", LogLevel::Error);
        return;
    }
    if (!PlaceSource(scene, device, modifier, false)) {
        Log("AddCaptureDeviceToScene: unable to add capture device to scene", LogLevel::Error);
    }
}

InputStream* APICommandManager::GetInputStream(int32_t id)
{
    return inputStreams_.GetInputStream(id);
}

// Takes a source out of one scene only. The source itself stays known to its manager and may still
// be shown in other scenes.
void APICommandManager::RemoveCameraFromScene(APICommand& command, APIResponse& response)
{
    if (!ValidateCamera(command) || !ValidateScene(command)) {
        response.set_response_code(api::APIResponse::ERROR_INVALID_COMMAND);
        return;
    }
    Scene* scene = FindScene(command, response, "RemoveCameraFromScene");
    if (scene == nullptr) {
        return;
    }
    const int32_t id = command.scenes(0).id();
    const api::APICamera& camera = command.cameras(0);
    ISceneCameraSources* sources = cameraSources_.load();
    if (camera.connection_type() == api::APICamera::CAPTURE_DEVICE) {
        IFrameSource* device
            = sources != nullptr ? sources->FindCaptureDevice(camera.model_name()) : nullptr;
        if (device == nullptr) {
            Log("RemoveCameraFromScene: unable to find capture device", LogLevel::Warning);
            response.set_response_code(api::APIResponse::ERROR);
        } else {
            scene->RemoveFrameSource(device, SourceType::CaptureDevice, false);
            sceneManager_.SaveScene(id);
            // Asked after the removal, so this scene no longer counts. If another scene still
            // shows the device, its session stays open; cameras have no such step.
            if (!sceneManager_.IsSourceInUse(device)) {
                sources->CloseDeviceSession(camera.model_name());
            }
            response.set_response_code(api::APIResponse::SUCCESS);
        }
    } else {
        IFrameSource* found = sources != nullptr
            ? sources->FindCamera(camera.model_name(), camera.serial_number())
            : nullptr;
        if (found == nullptr) {
            Log("RemoveCameraFromScene: unable to find camera", LogLevel::Warning);
            response.set_response_code(api::APIResponse::ERROR);
        } else {
            scene->RemoveFrameSource(found, SourceType::Camera, false);
            sceneManager_.SaveScene(id);
            response.set_response_code(api::APIResponse::SUCCESS);
        }
    }
    // Runs also when the camera or device was not found, but not after the early returns above.
    ReleaseUnusedBlurEffects();
}

// Adds an existing stream to the scene; the stream is not created here. A frame sent along with
// the command is written before the stream is placed.
void APICommandManager::AddInputStreamToScene(APICommand& command, APIResponse& response)
{
    if (!ValidateInputStream(command) || !ValidateScene(command)) {
        response.set_response_code(api::APIResponse::ERROR_INVALID_COMMAND);
        return;
    }
    Scene* scene = FindScene(command, response, "AddInputStreamToScene");
    if (scene == nullptr) {
        return;
    }
    const api::APIInputStream& entry = command.input_streams(0);
    InputStream* stream = inputStreams_.GetInputStream(entry.id());
    if (stream == nullptr) {
        Log("AddInputStreamToScene: unable to find input stream", LogLevel::Warning);
        response.set_response_code(api::APIResponse::ERROR);
        return;
    }
    WriteCommandFrame(*stream, entry.frame_buffer());
    if (!PlaceSource(*scene, stream, entry.frame_modifier(), true)) {
        Log("AddInputStreamToScene: unable to add input stream to scene", LogLevel::Error);
        response.set_response_code(api::APIResponse::ERROR);
        return;
    }
    // Both start as true because a screen capture is not saved, and skipping the save must not
    // count as a failure.
    bool streamSaved = true;
    bool sceneSaved = true;
    if (stream->GetKind() != kInputStreamScreenCapture) {
        // Both saves are tried even if the first fails. If both do, the answer names the input
        // stream.
        streamSaved = inputStreams_.SaveInputStream(entry.id());
        sceneSaved = sceneManager_.SaveScene(command.scenes(0).id());
    }
    GetSceneDetails(command, response);
    // Comes after GetSceneDetails, whose SUCCESS would otherwise hide a failed save.
    AnswerSaved(streamSaved && sceneSaved, "AddInputStreamToScene",
        streamSaved ? "scene" : "input stream", response);
}

void APICommandManager::RemoveInputStreamFromScene(APICommand& command, APIResponse& response)
{
    if (!ValidateInputStream(command) || !ValidateScene(command)) {
        response.set_response_code(api::APIResponse::ERROR_INVALID_COMMAND);
        return;
    }
    Scene* scene = FindScene(command, response, "RemoveInputStreamFromScene");
    if (scene == nullptr) {
        return;
    }
    InputStream* stream = inputStreams_.GetInputStream(command.input_streams(0).id());
    if (stream == nullptr) {
        Log("RemoveInputStreamFromScene: unable to find input stream", LogLevel::Warning);
        response.set_response_code(api::APIResponse::ERROR);
        return;
    }
    scene->RemoveFrameSource(stream, SourceType::InputStream, false);
    // A screen capture short-circuits the test: nothing is written and the result counts as saved.
    // This matches AddInputStreamToScene, which does not save the scene for one either.
    const bool saved = stream->GetKind() == kInputStreamScreenCapture
        || sceneManager_.SaveScene(command.scenes(0).id());
    AnswerSaved(saved, "RemoveInputStreamFromScene", "scene", response);
}

// The scene is not looked up here; an id the manager cannot start comes back as false and is
// answered with ERROR.
void APICommandManager::StartSceneStream(APICommand& command, APIResponse& response)
{
    if (!ValidateScene(command)) {
        response.set_response_code(api::APIResponse::ERROR_INVALID_COMMAND);
        return;
    }
    if (!sceneManager_.StartScene(command.scenes(0).id())) {
        Log("StartSceneStream: unable to start scene", LogLevel::Error);
        response.set_response_code(api::APIResponse::ERROR);
        return;
    }
    response.set_response_code(api::APIResponse::SUCCESS);
}

void APICommandManager::StopSceneStream(APICommand& command, APIResponse& response)
{
    if (!ValidateScene(command)) {
        response.set_response_code(api::APIResponse::ERROR_INVALID_COMMAND);
        return;
    }
    if (!sceneManager_.StopScene(command.scenes(0).id())) {
        Log("StopSceneStream: unable to stop scene", LogLevel::Error);
        response.set_response_code(api::APIResponse::ERROR);
        return;
    }
    response.set_response_code(api::APIResponse::SUCCESS);
}

// Registers a channel for the preview, tells the client its port and then starts the preview.
void APICommandManager::StartScenePreview(APICommand& command, APIResponse& response)
{
    if (!ValidateScene(command)) {
        response.set_response_code(api::APIResponse::ERROR_INVALID_COMMAND);
        return;
    }
    const int32_t id = command.scenes(0).id();
    // The scene id ends the channel name, so scene 3 gets a channel ending in "ScenePreview.3" and
    // each scene has its own. A port below 1 means that registering failed.
    const int32_t port
        = ChannelRegistry::Instance().Register(kScenePreviewChannelPrefix + std::to_string(id));
    if (port < 1) {
        Log("StartScenePreview: unable to assign port", LogLevel::Error);
        response.set_response_code(api::APIResponse::ERROR);
        return;
    }
    response.set_assigned_port(port);
    // The preview goes only to a listener of the user who asked for it.
    if (!sceneManager_.StartScenePreview(id, RequestPeer::User())) {
        Log("StartScenePreview: unable to start scene preview", LogLevel::Error);
        response.set_response_code(api::APIResponse::ERROR);
        return;
    }
    response.set_response_code(api::APIResponse::SUCCESS);
}

void APICommandManager::StopScenePreview(APICommand& command, APIResponse& response)
{
    if (!ValidateScene(command)) {
        response.set_response_code(api::APIResponse::ERROR_INVALID_COMMAND);
        return;
    }
    if (!sceneManager_.StopScenePreview(command.scenes(0).id())) {
        Log("StopScenePreview: unable to stop scene preview", LogLevel::Error);
        response.set_response_code(api::APIResponse::ERROR);
        return;
    }
    response.set_response_code(api::APIResponse::SUCCESS);
}

// The flag is passed on as sent, so the same command can also ask for the scene not to be the main
// preview.
void APICommandManager::SetSceneAsMainPreview(APICommand& command, APIResponse& response)
{
    if (!ValidateScene(command)) {
        response.set_response_code(api::APIResponse::ERROR_INVALID_COMMAND);
        return;
    }
    const api::APIScene& entry = command.scenes(0);
    if (!sceneManager_.SetSceneAsMainPreview(entry.id(), entry.is_main_preview())) {
        Log("SetSceneAsMainPreview: unable to set scene as main preview", LogLevel::Error);
        response.set_response_code(api::APIResponse::ERROR);
        return;
    }
    response.set_response_code(api::APIResponse::SUCCESS);
}

// Shared body of the four single-value commands. The type selects the field to read, the range to
// check and the name to log. A value out of range is refused as an invalid command before the
// manager is called.
void APICommandManager::SetPictureValue(APICommand& command, APIResponse& response, int32_t type)
{
    if (!ValidateScene(command)) {
        response.set_response_code(api::APIResponse::ERROR_INVALID_COMMAND);
        return;
    }
    const api::APIScene& entry = command.scenes(0);
    const int32_t value = PictureValueOf(entry, type);
    if (!PictureValueInRange(type, value)) {
        response.set_response_code(api::APIResponse::ERROR_INVALID_COMMAND);
        return;
    }
    sceneManager_.SetPictureSettings(entry.id(), type, value);
    Log(std::string("APICommandManager::") + kPictureValues[type].handler + ": "
            + std::to_string(value),
        LogLevel::Info);
    response.set_response_code(api::APIResponse::SUCCESS);
}

void APICommandManager::SetSceneBrightness(APICommand& command, APIResponse& response)
{
    SetPictureValue(command, response, 0);
}

void APICommandManager::SetSceneContrast(APICommand& command, APIResponse& response)
{
    SetPictureValue(command, response, 1);
}

void APICommandManager::SetSceneSaturation(APICommand& command, APIResponse& response)
{
    SetPictureValue(command, response, 2);
}

void APICommandManager::SetSceneHue(APICommand& command, APIResponse& response)
{
    SetPictureValue(command, response, 3);
}

// Takes all four picture values in one command.
void APICommandManager::SetScenePictureSettings(APICommand& command, APIResponse& response)
{
    if (!ValidateScene(command)) {
        response.set_response_code(api::APIResponse::ERROR_INVALID_COMMAND);
        return;
    }
    const api::APIScene& entry = command.scenes(0);
    // All four are checked before any is queued, so one bad value leaves the picture unchanged:
    // brightness 50 with hue 200 is refused as a whole.
    for (int32_t type = 0; type < 4; ++type) {
        if (!PictureValueInRange(type, PictureValueOf(entry, type))) {
            response.set_response_code(api::APIResponse::ERROR_INVALID_COMMAND);
            return;
        }
    }
    sceneManager_.QueuePictureSettings(
        entry.id(), entry.brightness(), entry.contrast(), entry.saturation(), entry.hue());
    Log("APICommandManager::SetScenePictureSettings: " + std::to_string(entry.brightness()) + ", "
            + std::to_string(entry.contrast()) + ", " + std::to_string(entry.saturation()) + ", "
            + std::to_string(entry.hue()),
        LogLevel::Info);
    response.set_response_code(api::APIResponse::SUCCESS);
}

void APICommandManager::SetSceneName(APICommand& command, APIResponse& response)
{
    if (!ValidateScene(command)) {
        response.set_response_code(api::APIResponse::ERROR_INVALID_COMMAND);
        return;
    }
    Scene* scene = FindScene(command, response, "SetSceneName");
    if (scene == nullptr) {
        return;
    }
    const std::string& name = command.scenes(0).name();
    // Checked before the scene is touched, so a name that is too long leaves the old one in place.
    if (!FitsStoredText(name)) {
        Log("SetSceneName: name too long", LogLevel::Error);
        response.set_response_code(api::APIResponse::ERROR_INVALID_COMMAND);
        return;
    }
    scene->SetName(name);
    const bool saved = sceneManager_.SaveScene(command.scenes(0).id());
    // The name comes from the client, so it is sanitized for the log; the scene keeps it as sent.
    Log("SetSceneName: name set to " + SanitizedLogText(name), LogLevel::Info);
    AnswerSaved(saved, "SetSceneName", "scene", response);
}

// Passes on the flag and the z-order of the source to crop. The scene is not saved here.
void APICommandManager::EnableCropMode(APICommand& command, APIResponse& response)
{
    if (!ValidateScene(command)) {
        response.set_response_code(api::APIResponse::ERROR_INVALID_COMMAND);
        return;
    }
    Scene* scene = FindScene(command, response, "EnableCropMode");
    if (scene == nullptr) {
        return;
    }
    scene->EnableCropMode(command.scenes(0).enable_crop_mode(), command.scenes(0).source_zorder());
    response.set_response_code(api::APIResponse::SUCCESS);
}

// Reorders the sources within one scene, either by z-order numbers alone or with the guids of the
// sources.
void APICommandManager::RearrangeZorder(APICommand& command, APIResponse& response)
{
    if (!ValidateScene(command)) {
        response.set_response_code(api::APIResponse::ERROR_INVALID_COMMAND);
        return;
    }
    Scene* scene = FindScene(command, response, "RearrangeZorder", LogLevel::Error);
    if (scene == nullptr) {
        return;
    }
    const api::APIScene& entry = command.scenes(0);
    Log("RearrangeZorder: input: " + JoinedWithBlanks(entry.rearranged_zorder()), LogLevel::Info);
    Log("RearrangeZorder: input (guid): " + JoinedWithBlanks(entry.rearranged_zorder_guid()),
        LogLevel::Info);
    const std::vector<int32_t> zorders(
        entry.rearranged_zorder().begin(), entry.rearranged_zorder().end());
    // Guids take precedence when the command has any, and the numbers are then passed along with
    // them. A client that sends only numbers takes the other branch.
    if (!entry.rearranged_zorder_guid().empty()) {
        const std::vector<std::string> guids(
            entry.rearranged_zorder_guid().begin(), entry.rearranged_zorder_guid().end());
        if (!scene->RearrangeZorderList(&zorders, &guids)) {
            Log("RearrangeZorder: error re-arranging z-order with guids", LogLevel::Error);
            response.set_response_code(api::APIResponse::ERROR);
            return;
        }
    } else if (!scene->RearrangeZorder(&zorders, true)) {
        Log("RearrangeZorder: error re-arranging z-order", LogLevel::Error);
        response.set_response_code(api::APIResponse::ERROR);
        return;
    }
    // Reached only after a successful rearrangement, so a refused order is not saved.
    AnswerSaved(sceneManager_.SaveScene(entry.id()), "RearrangeZorder", "scene", response);
}

// Reorders the scenes themselves, not the sources in one scene. The first scene entry only carries
// the list, so no scene is looked up.
void APICommandManager::RearrangeOrder(APICommand& command, APIResponse& response)
{
    if (!ValidateScene(command)) {
        response.set_response_code(api::APIResponse::ERROR_INVALID_COMMAND);
        return;
    }
    const api::APIScene& entry = command.scenes(0);
    Log("RearrangeOrder: input: " + JoinedWithBlanks(entry.rearranged_order()), LogLevel::Info);
    const std::vector<int32_t> orders(
        entry.rearranged_order().begin(), entry.rearranged_order().end());
    if (!sceneManager_.RearrangeOrder(&orders)) {
        Log("RearrangeOrder: error re-arranging order", LogLevel::Error);
        response.set_response_code(api::APIResponse::ERROR);
        return;
    }
    // All scenes are saved, since the order concerns more than one of them.
    sceneManager_.SaveScenes();
    response.set_response_code(api::APIResponse::SUCCESS);
    // The update needs this mutex held, and it runs after the reordering so that it sees the new
    // order.
    const std::lock_guard lock(streamRequestsMutex_);
    UpdateStreamDeckStateLocked();
}

// Drops the scenes in memory and reads them again from disk. Stream requests lose their scenes on
// the way, and a failed load is answered with ERROR after the old scenes are already gone.
void APICommandManager::ReloadScenes(APICommand&, APIResponse& response)
{
    DestroyAllScenes();
    response.set_response_code(
        sceneManager_.LoadScenes() ? api::APIResponse::SUCCESS : api::APIResponse::ERROR);
}

// Writes the scenes as they are now and changes nothing in memory.
void APICommandManager::StoreScenes(APICommand&, APIResponse& response)
{
    response.set_response_code(
        sceneManager_.SaveScenes() ? api::APIResponse::SUCCESS : api::APIResponse::ERROR);
}
