/*
 * Maps script calls on scenes to protobuf commands: a method fills in the scene, camera or input
 * stream entry, sends the command and turns the reply into a boolean, a scene object or an array.
 * Two things outlive a call. Preview receivers sit in slots indexed by scene id, filled when a
 * preview starts and given up when it is stopped or its scene is deleted. Picture settings are
 * only recorded by the script's call; a worker thread belonging to the object takes them up and
 * sends them one at a time, so that record is shared between two threads. The destructor ends the
 * worker before the members go away.
 */
#include "addon/objects/OxaScene.h"

#include "addon/convert/SceneToJsObject.h"
#include "addon/image/LoadImageWithFallback.h"
#include "addon/objects/BridgeCall.h"
#include "addon/objects/FrameModifierArgument.h"
#include "addon/preview/PreviewDelivery.h"
#include "addon/runtime/ArgumentReaders.h"
#include "addon/runtime/ExportClass.h"
#include "addon/runtime/ListToJsArray.h"
#include "addon/runtime/PrintFailure.h"
#include "addon/runtime/SendBridgeCommand.h"
#include "common/messaging/ChannelNames.h"
#include "platform/TextEncoding.h"

#include <chrono>
#include <cstring>
#include <string>

using oxwservice::common::protobuf::APICamera;
using oxwservice::common::protobuf::APICommand;
using oxwservice::common::protobuf::APIFrameModifier;
using oxwservice::common::protobuf::APIInputStream;
using oxwservice::common::protobuf::APIResponse;
using oxwservice::common::protobuf::APIScene;

using BridgeCall::CommandOf;
using BridgeCall::Exchange;
using BridgeCall::Succeeds;

namespace {

// Scene ids run from 0 to 99, one hundred in all. The same bound guards the index into
// scenePreviews_, so that container needs a slot for each of these ids and must grow with this
// constant.
constexpr std::int32_t kLastSceneId = 99;
// Pause after each pass of the worker. With one entry sent per pass, at most about ten settings go
// out a second, fewer when the exchanges themselves take time.
constexpr auto kPictureSettingsPeriod = std::chrono::milliseconds(100);
const PreviewKind kScenePreview{
    "Scene Preview", PreviewReceiver::kScenePreview, ChannelPreviewPeriod};

// Both ends are included: 0 and 99 pass, -1 and 100 do not. The lower bound matters because the id
// is later cast to std::size_t, where -1 would become a huge index.
bool IsSceneId(std::int32_t sceneId)
{
    return sceneId >= 0 && sceneId <= kLastSceneId;
}

// Puts the id into scene entry 0, which callers extend through mutable_scenes(0). The id is not
// range-checked here; the methods that depend on the range test it themselves.
APICommand SceneCommand(APICommand::CommandType type, std::int32_t sceneId)
{
    APICommand command = CommandOf(type);
    command.add_scenes()->set_id(sceneId);
    return command;
}

// The scene object of a reply that lists at least one source of the kind sent.
template <typename HasSource>
Napi::Value SceneReply(
    Napi::Env env, const APICommand& command, const char* failureText, HasSource hasSource)
{
    APIResponse response;
    // The short circuit matters: the reply is inspected only after a successful exchange. A reply
    // without the expected entries counts as a failure too, with the same printed text and null.
    if (!SendBridgeCommand(kCommandChannel, command, response) || !hasSource(response)) {
        PrintFailure(failureText);
        return env.Null();
    }
    return SceneToJsObject(env, response);
}

// The test both camera-adding methods give to SceneReply: if the reply lists no camera, the add is
// reported as failed.
bool HasCamera(const APIResponse& response)
{
    return response.cameras_size() > 0;
}

bool HasInputStream(const APIResponse& response)
{
    return response.input_streams_size() > 0;
}

// One element of getSceneList. It holds the scene's own fields and none of its sources, and the
// property names are what scripts depend on.
Napi::Object SceneSummary(Napi::Env env, const APIScene& scene)
{
    Napi::Object summary = Napi::Object::New(env);
    summary.Set("id", scene.id());
    summary.Set("name", scene.name());
    summary.Set("size", SceneSizeToJs(env, scene));
    summary.Set("fps", SceneFpsToJs(env, scene.fps()));
    summary.Set("brightness", scene.brightness());
    summary.Set("contrast", scene.contrast());
    summary.Set("saturation", scene.saturation());
    summary.Set("hue", scene.hue());
    summary.Set("cropMode", scene.enable_crop_mode());
    summary.Set("order", scene.order());
    summary.Set("active", scene.active());
    return summary;
}

// Width, height and bytes per pixel as little-endian 32-bit integers, then the image's rows.
std::string FrameBufferOf(BasicBMP4& image)
{
    // Copied once, so that the lock, the header and the byte count below all work from the same
    // values.
    const ImageGeometry geometry = *image.GetGeometry();
    const uint8_t* pixels = image.ReadLock(geometry);
    // An empty string is the failure signal the caller tests for. It cannot be confused with a
    // result, since the header alone makes a real buffer at least 12 bytes long.
    if (pixels == nullptr) {
        return {};
    }
    // Three 4-byte header fields, then the pixels: if ByteSize() reports 16, the buffer is 28
    // bytes long.
    std::string buffer(12 + geometry.ByteSize(), '\0');
    const uint32_t header[] = {geometry.width, geometry.height, 4};
    // Shifting out the lowest byte first makes the layout independent of the machine's byte order.
    // A width of 640 is 0x280, so bytes 0 to 3 become 80 02 00 00; the height starts at byte 4 and
    // the bytes per pixel at byte 8.
    for (std::size_t index = 0; index < 3; ++index) {
        for (std::size_t byte = 0; byte < 4; ++byte) {
            buffer[index * 4 + byte] = char((header[index] >> (8 * byte)) & 0xFF);
        }
    }
    std::memcpy(buffer.data() + 12, pixels, geometry.ByteSize());
    // The pixels may be read only between ReadLock and this call, so the copy has to come first.
    // The early return above has no lock to give back.
    image.Release(pixels);
    return buffer;
}

}  // namespace

// Two names do not follow their methods. "updateInputStreamToScene" is bound to
// AddInputStreamToScene, so an update sends the same command as an add. "setPictureSettings" is
// bound to RecordPictureSettings; the method called SetPictureSettings runs on the worker thread
// and is not exposed to scripts.
Napi::Object OxaScene::Init(Napi::Env env, Napi::Object exports)
{
    return ExportClass<OxaScene>(env, exports, "OxaScene",
        {
            InstanceMethod<&OxaScene::CreateScene>("createScene"),
            InstanceMethod<&OxaScene::SetName>("setName"),
            InstanceMethod<&OxaScene::DeleteScene>("deleteScene"),
            InstanceMethod<&OxaScene::DeleteAllScenes>("deleteAllScenes"),
            InstanceMethod<&OxaScene::AddCameraToScene>("addCameraToScene"),
            InstanceMethod<&OxaScene::AddCameraToSceneWithAutoLayout>(
                "addCameraToSceneWithAutoLayout"),
            InstanceMethod<&OxaScene::RemoveCameraFromScene>("removeCameraFromScene"),
            InstanceMethod<&OxaScene::GetScenes>("getScenes"),
            InstanceMethod<&OxaScene::GetSceneByID>("getSceneByID"),
            InstanceMethod<&OxaScene::GetSceneList>("getSceneList"),
            InstanceMethod<&OxaScene::StartScene>("startScene"),
            InstanceMethod<&OxaScene::StopScene>("stopScene"),
            InstanceMethod<&OxaScene::StartScenePreview>("startScenePreview"),
            InstanceMethod<&OxaScene::StopScenePreview>("stopScenePreview"),
            InstanceMethod<&OxaScene::ClearSceneListeners>("clearSceneListeners"),
            InstanceMethod<&OxaScene::ChangeFrameModifier>("changeFrameModifier"),
            InstanceMethod<&OxaScene::SetBrightness>("setBrightness"),
            InstanceMethod<&OxaScene::SetContrast>("setContrast"),
            InstanceMethod<&OxaScene::SetSaturation>("setSaturation"),
            InstanceMethod<&OxaScene::SetHue>("setHue"),
            InstanceMethod<&OxaScene::RecordPictureSettings>("setPictureSettings"),
            InstanceMethod<&OxaScene::AddInputStreamToScene>("addInputStreamToScene"),
            InstanceMethod<&OxaScene::AddInputStreamToSceneWithAutoLayout>(
                "addInputStreamToSceneWithAutoLayout"),
            InstanceMethod<&OxaScene::AddInputStreamToScene>("updateInputStreamToScene"),
            InstanceMethod<&OxaScene::RemoveInputStreamFromScene>("removeInputStreamFromScene"),
            InstanceMethod<&OxaScene::RemoveZOrderObjectFromScene>("removeZOrderObjectFromScene"),
            InstanceMethod<&OxaScene::EnableCropMode>("enableCropMode"),
            InstanceMethod<&OxaScene::SetSceneAsMainPreview>("setSceneAsMainPreview"),
            InstanceMethod<&OxaScene::LoadScenes>("loadScenes"),
            InstanceMethod<&OxaScene::SaveScenes>("saveScenes"),
            InstanceMethod<&OxaScene::ReArrangeZorder>("reArrangeZorder"),
            InstanceMethod<&OxaScene::ReArrangeOrder>("reArrangeOrder"),
        });
}

// The worker starts running inside the initializer list and uses running_ and
// pendingPictureSettings_ straight away. Members are initialised in declaration order, so both
// must be declared before pictureSettingsThread_.
OxaScene::OxaScene(const Napi::CallbackInfo& info)
    : Napi::ObjectWrap<OxaScene>(info)
    , pictureSettingsThread_([this] { RunPictureSettings(); })
{ }

OxaScene::~OxaScene()
{
    // Clearing the flag first is what lets join return. The wait can last for an exchange in
    // progress plus one sleep, and settings still pending by then may go unsent. Without the join,
    // destroying the running std::thread would terminate the process.
    running_ = false;
    pictureSettingsThread_.join();
}

void OxaScene::RunPictureSettings()
{
    // Polls rather than waiting for a signal: with nothing else pending, a new setting is picked
    // up after about one period at the latest. Three waiting entries take three passes.
    while (running_) {
        SetPictureSettings();
        std::this_thread::sleep_for(kPictureSettingsPeriod);
    }
}

// Runs on the worker thread, where Napi values must not be touched because they belong to the
// JavaScript thread. It therefore works from a plain PictureSettings and uses Exchange, not
// Succeeds, which needs an Env and produces a Napi value.
void OxaScene::SetPictureSettings()
{
    // Empty when nothing is waiting; the pass then ends without sending a command.
    const std::optional<PictureSettings> settings = pendingPictureSettings_.TakeOldest();
    if (!settings) {
        return;
    }
    APICommand command = SceneCommand(APICommand::SCENE_SET_PICTURE_SETTINGS, settings->sceneId);
    APIScene& scene = *command.mutable_scenes(0);
    scene.set_brightness(settings->brightness);
    scene.set_contrast(settings->contrast);
    scene.set_saturation(settings->saturation);
    scene.set_hue(settings->hue);
    APIResponse response;
    // The script got its answer when the settings were recorded, so the outcome is not passed on
    // from here.
    Exchange(command, "[addon] error SetPictureSettings", response);
}

// Common path of the setters that fill fields of one scene: argument 0 is the scene id and
// setField writes the rest into entry 0 before sending. The lambdas capture info by reference,
// which works because setField is called before this method returns and is not stored.
template <typename SetField>
Napi::Value OxaScene::SendSceneValue(const Napi::CallbackInfo& info, APICommand::CommandType type,
    const char* failureText, SetField setField)
{
    APICommand command = SceneCommand(type, ReadInt32(info, 0));
    setField(*command.mutable_scenes(0));
    return Succeeds(info.Env(), command, failureText);
}

Napi::Value OxaScene::CreateScene(const Napi::CallbackInfo& info)
{
    const std::int32_t sceneId = ReadInt32(info, 0);
    // Ids outside 0 to 99 are refused before a command is built, so a scene created here has an id
    // that fits a preview slot.
    if (!IsSceneId(sceneId)) {
        PrintFailure("[addon] scene id out of range");
        return Napi::Boolean::New(info.Env(), false);
    }
    return Succeeds(info.Env(), SceneCommand(APICommand::SCENE_CREATE, sceneId),
        "[addon] error creating scene");
}

Napi::Value OxaScene::SetName(const Napi::CallbackInfo& info)
{
    return SendSceneValue(info, APICommand::SCENE_SET_NAME, "[addon] error SetName scene",
        [&](APIScene& scene) { scene.set_name(ReadString(info, 1)); });
}

Napi::Value OxaScene::DeleteScene(const Napi::CallbackInfo& info)
{
    const std::int32_t sceneId = ReadInt32(info, 0);
    APIResponse response;
    const bool deleted = Exchange(
        SceneCommand(APICommand::SCENE_DESTROY, sceneId), "[addon] error deleting scene", response);
    // The preview is stopped only once the service has confirmed the deletion; after a failure it
    // goes on running. StopScenePreviewOf ignores ids out of range, so the id needs no check here.
    if (deleted) {
        StopScenePreviewOf(sceneId);
    }
    return Napi::Boolean::New(info.Env(), deleted);
}

Napi::Value OxaScene::DeleteAllScenes(const Napi::CallbackInfo& info)
{
    APIResponse response;
    const bool deleted = Exchange(
        CommandOf(APICommand::SCENE_DESTROY_ALL), "[addon] error deleting scene", response);
    // As in DeleteScene, previews end only after a confirmed deletion, so a failed call leaves
    // them all as they were.
    if (deleted) {
        StopAllScenePreviews();
    }
    return Napi::Boolean::New(info.Env(), deleted);
}

Napi::Value OxaScene::StartScenePreview(const Napi::CallbackInfo& info)
{
    const Napi::Env env = info.Env();
    const std::int32_t sceneId = ReadInt32(info, 0);
    // Has to come before the id is used as an index into the slots below.
    if (!IsSceneId(sceneId)) {
        PrintText("scene id out of range", LineEnds::Two);
        return Napi::Boolean::New(env, false);
    }
    // A reference, so that the assignment further down stores the receiver in the member and not
    // in a local copy.
    std::shared_ptr<PreviewReceiver>& slot = scenePreviews_[static_cast<std::size_t>(sceneId)];
    // A slot in use answers true and leaves the running preview alone; the callback in this call's
    // argument 1 is not used. To change the callback, a script has to stop the preview first.
    if (slot) {
        return Napi::Boolean::New(env, true);
    }
    // Created only once the slot is known to be free, then handed on to StartPreview; this method
    // neither keeps nor frees the pointer.
    PreviewDelivery* delivery = CreatePreviewDelivery(env, info[1], kScenePreview);
    // A null result means the start failed. The slot then stays empty, so a later call can try
    // again.
    slot = StartPreview(delivery, kScenePreview, std::to_string(sceneId),
        SceneCommand(APICommand::SCENE_START_PREVIEW, sceneId), "[addon] error StartScenePreview");
    return Napi::Boolean::New(env, slot != nullptr);
}

// Answers true whether or not a preview was running, even for an id out of range, so a script may
// call it without tracking the state.
Napi::Value OxaScene::StopScenePreview(const Napi::CallbackInfo& info)
{
    StopScenePreviewOf(ReadInt32(info, 0));
    return Napi::Boolean::New(info.Env(), true);
}

// Ends the previews of all scenes, not just the callbacks attached to them.
Napi::Value OxaScene::ClearSceneListeners(const Napi::CallbackInfo& info)
{
    StopAllScenePreviews();
    return Napi::Boolean::New(info.Env(), true);
}

// Ids arrive here straight from scripts, so this test is what guards the index. An id out of range
// does nothing and prints nothing.
void OxaScene::StopScenePreviewOf(std::int32_t sceneId)
{
    if (IsSceneId(sceneId)) {
        StopPreview(scenePreviews_[static_cast<std::size_t>(sceneId)]);
    }
}

void OxaScene::StopAllScenePreviews()
{
    // Empty slots are visited as well, so StopPreview has to accept a null receiver.
    for (std::shared_ptr<PreviewReceiver>& slot : scenePreviews_) {
        StopPreview(slot);
    }
}

// Arguments: scene id, model name, serial number, modifier object, then optionally the fit and the
// region id.
Napi::Value OxaScene::AddCameraToScene(const Napi::CallbackInfo& info)
{
    APICommand command = SceneCommand(APICommand::SCENE_ADD_CAMERA, ReadInt32(info, 0));
    APICamera& camera = *command.add_cameras();
    camera.set_model_name(ReadString(info, 1));
    camera.set_serial_number(ReadString(info, 2));
    const Napi::Object argument = ReadObject(info, 3);
    // -1 marks an omitted fit; FitOf receives it like any other number and decides what it
    // becomes.
    const std::int32_t fit = info.Length() > 4 ? ReadInt32(info, 4) : -1;
    APIFrameModifier& modifier = *camera.mutable_frame_modifier();
    FrameModifierArgument::Read(argument, FrameModifierArgument::kCamera, modifier);
    // Set after Read, so the separate fit argument decides the option whatever the modifier object
    // held. The true admits half size, which the other add methods refuse.
    modifier.mutable_layout()->set_fit_option(FrameModifierArgument::FitOf(fit, true));
    // With five arguments or fewer, the region stays as Read left it.
    if (info.Length() > 5) {
        modifier.set_regionid(ReadInt32(info, 5));
    }
    return SceneReply(info.Env(), command, "[addon] error AddCameraToScene", HasCamera);
}

// The z-order, region id and guid come as separate arguments 3 to 5 instead of a modifier object.
// No position or size is set here, only the fit.
Napi::Value OxaScene::AddCameraToSceneWithAutoLayout(const Napi::CallbackInfo& info)
{
    APICommand command = SceneCommand(APICommand::SCENE_ADD_CAMERA, ReadInt32(info, 0));
    APICamera& camera = *command.add_cameras();
    camera.set_model_name(ReadString(info, 1));
    camera.set_serial_number(ReadString(info, 2));
    APIFrameModifier& modifier = *camera.mutable_frame_modifier();
    modifier.set_z_order(ReadInt32(info, 3));
    modifier.set_regionid(ReadInt32(info, 4));
    modifier.set_guid(ReadString(info, 5));
    const std::int32_t fit = info.Length() > 6 ? ReadInt32(info, 6) : -1;
    // Half size is addCameraToScene's alone.
    modifier.mutable_layout()->set_fit_option(FrameModifierArgument::FitOf(fit, false));
    return SceneReply(
        info.Env(), command, "[addon] error AddCameraToSceneWithAutoLayout", HasCamera);
}

// The camera is identified by model name and serial number, the same pair that was sent to add it,
// and not by its z-order.
Napi::Value OxaScene::RemoveCameraFromScene(const Napi::CallbackInfo& info)
{
    APICommand command = SceneCommand(APICommand::SCENE_REMOVE_CAMERA, ReadInt32(info, 0));
    APICamera& camera = *command.add_cameras();
    camera.set_model_name(ReadString(info, 1));
    camera.set_serial_number(ReadString(info, 2));
    return Succeeds(info.Env(), command, "[addon] error RemoveCameraFromScene");
}

Napi::Value OxaScene::GetScenes(const Napi::CallbackInfo& info)
{
    APIResponse response;
    // A failure gives an empty array and not null, so scripts can loop over the result without a
    // check; the printed line is what sets it apart from having no scenes.
    if (!Exchange(
            CommandOf(APICommand::SCENE_GET_LIST), "[addon] error getting scenes", response)) {
        return Napi::Array::New(info.Env());
    }
    return ListToJsArray(info.Env(), response.scenes(),
        [](Napi::Env env, const APIScene& scene) { return Napi::Number::New(env, scene.id()); });
}

Napi::Value OxaScene::GetSceneByID(const Napi::CallbackInfo& info)
{
    // A scene entry is enough here, where the add methods insist on a camera or an input stream,
    // so a scene without sources is still returned.
    return SceneReply(info.Env(), SceneCommand(APICommand::SCENE_GET_DETAILS, ReadInt32(info, 0)),
        "[addon] error when get scene by id",
        [](const APIResponse& response) { return response.scenes_size() > 0; });
}

// Sends the same command as GetScenes but returns a summary object for each scene instead of its
// bare id.
Napi::Value OxaScene::GetSceneList(const Napi::CallbackInfo& info)
{
    APIResponse response;
    if (!Exchange(
            CommandOf(APICommand::SCENE_GET_LIST), "[addon] error getting scenes", response)) {
        return Napi::Array::New(info.Env());
    }
    return ListToJsArray(info.Env(), response.scenes(), SceneSummary);
}

Napi::Value OxaScene::StartScene(const Napi::CallbackInfo& info)
{
    return Succeeds(info.Env(), SceneCommand(APICommand::SCENE_START_STREAM, ReadInt32(info, 0)),
        "[addon] error starting scene");
}

Napi::Value OxaScene::StopScene(const Napi::CallbackInfo& info)
{
    return Succeeds(info.Env(), SceneCommand(APICommand::SCENE_STOP_STREAM, ReadInt32(info, 0)),
        "[addon] error stoping scene");
}

// Sends the placement with a CAMERA_OPEN_SESSION command that has no scene entry, so the arguments
// start with the model name at 0 and not with a scene id.
Napi::Value OxaScene::ChangeFrameModifier(const Napi::CallbackInfo& info)
{
    APICommand command = CommandOf(APICommand::CAMERA_OPEN_SESSION);
    APICamera& camera = *command.add_cameras();
    camera.set_model_name(ReadString(info, 0));
    camera.set_serial_number(ReadString(info, 1));
    FrameModifierArgument::Read(ReadObject(info, 2), FrameModifierArgument::kPlacementOnly,
        *camera.mutable_frame_modifier());
    return Succeeds(info.Env(), command, "[addon] error");
}

// Sent during the call itself, as are contrast, saturation and hue, so the answer reflects the
// exchange. RecordPictureSettings takes the four together and sends them later.
Napi::Value OxaScene::SetBrightness(const Napi::CallbackInfo& info)
{
    return SendSceneValue(info, APICommand::SCENE_SET_BRIGHTNESS, "[addon] error SetBrightness",
        [&](APIScene& scene) { scene.set_brightness(ReadInt32(info, 1)); });
}

Napi::Value OxaScene::SetContrast(const Napi::CallbackInfo& info)
{
    return SendSceneValue(info, APICommand::SCENE_SET_CONTRAST, "[addon] error SetContrast",
        [&](APIScene& scene) { scene.set_contrast(ReadInt32(info, 1)); });
}

Napi::Value OxaScene::SetSaturation(const Napi::CallbackInfo& info)
{
    return SendSceneValue(info, APICommand::SCENE_SET_SATURATION, "[addon] error SetSaturation",
        [&](APIScene& scene) { scene.set_saturation(ReadInt32(info, 1)); });
}

Napi::Value OxaScene::SetHue(const Napi::CallbackInfo& info)
{
    return SendSceneValue(info, APICommand::SCENE_SET_HUE, "[addon] error SetHue",
        [&](APIScene& scene) { scene.set_hue(ReadInt32(info, 1)); });
}

// Only stores the numbers, so the script does not wait for an exchange. True means recorded, not
// applied; a later failure shows up only as a printed line.
Napi::Value OxaScene::RecordPictureSettings(const Napi::CallbackInfo& info)
{
    PictureSettings settings;
    settings.sceneId = ReadInt32(info, 0);
    settings.brightness = ReadInt32(info, 1);
    settings.contrast = ReadInt32(info, 2);
    settings.saturation = ReadInt32(info, 3);
    settings.hue = ReadInt32(info, 4);
    // This thread records while the worker takes entries out, so pendingPictureSettings_ has to do
    // its own locking.
    pendingPictureSettings_.Record(settings);
    return Napi::Boolean::New(info.Env(), true);
}

// Arguments: scene id, stream id and modifier object, then optionally fit, region id, image path
// and image format. Scripts reach it under an add name and an update name.
Napi::Value OxaScene::AddInputStreamToScene(const Napi::CallbackInfo& info)
{
    static constexpr char kFailure[] = "[addon] error AddInputStreamToScene";
    APICommand command = SceneCommand(APICommand::SCENE_ADD_INPUT_STREAM, ReadInt32(info, 0));
    APIInputStream& stream = *command.add_input_streams();
    stream.set_id(ReadInt32(info, 1));
    APIFrameModifier& modifier = *stream.mutable_frame_modifier();
    FrameModifierArgument::Read(ReadObject(info, 2), FrameModifierArgument::kInputStream, modifier);
    const std::int32_t fit = info.Length() > 3 ? ReadInt32(info, 3) : -1;
    modifier.mutable_layout()->set_fit_option(FrameModifierArgument::FitOf(fit, false));
    if (info.Length() > 4) {
        // A negative region is skipped and 0 is sent: -1 lets a script leave the region out and
        // still pass the image arguments after it. AddCameraToScene forwards any number.
        if (const std::int32_t region = ReadInt32(info, 4); region >= 0) {
            modifier.set_regionid(region);
        }
    }
    // The image needs both its path and its format. With six arguments the path is ignored and the
    // stream is added without a picture.
    if (info.Length() >= 7) {
        const std::wstring path = Utf8ToWide(ReadString(info, 5));
        const std::int32_t format = ReadInt32(info, 6);
        BasicBMP4 image;
        LoadImageWithFallback(image, path, format);
        std::string buffer = FrameBufferOf(image);
        // Covers two failures: an empty image, for which the header alone could still make the
        // buffer non-empty, and pixels that could not be locked. Nothing has been sent yet, so the
        // scene is unchanged.
        if (image.GetGeometry()->IsEmpty() || buffer.empty()) {
            PrintFailure(kFailure);
            return Napi::Boolean::New(info.Env(), false);
        }
        // Moved because it holds a whole image; the local buffer is not used again.
        stream.set_frame_buffer(std::move(buffer));
    }
    return SceneReply(info.Env(), command, kFailure, HasInputStream);
}

// Like the camera version, takes z-order, region id and guid as separate arguments, here 2 to 4.
// The region is sent even when negative, unlike in AddInputStreamToScene.
Napi::Value OxaScene::AddInputStreamToSceneWithAutoLayout(const Napi::CallbackInfo& info)
{
    APICommand command = SceneCommand(APICommand::SCENE_ADD_INPUT_STREAM, ReadInt32(info, 0));
    APIInputStream& stream = *command.add_input_streams();
    stream.set_id(ReadInt32(info, 1));
    APIFrameModifier& modifier = *stream.mutable_frame_modifier();
    modifier.set_z_order(ReadInt32(info, 2));
    modifier.set_regionid(ReadInt32(info, 3));
    modifier.set_guid(ReadString(info, 4));
    const std::int32_t fit = info.Length() > 5 ? ReadInt32(info, 5) : -1;
    modifier.mutable_layout()->set_fit_option(FrameModifierArgument::FitOf(fit, false));
    return SceneReply(
        info.Env(), command, "[addon] error AddInputStreamToSceneWithAutoLayout", HasInputStream);
}

// The stream is named by the id it was added with, not by its z-order; RemoveZOrderObjectFromScene
// covers that case.
Napi::Value OxaScene::RemoveInputStreamFromScene(const Napi::CallbackInfo& info)
{
    APICommand command = SceneCommand(APICommand::SCENE_REMOVE_INPUT_STREAM, ReadInt32(info, 0));
    command.add_input_streams()->set_id(ReadInt32(info, 1));
    return Succeeds(info.Env(), command, "[addon] error RemoveInputStreamFromScene");
}

// The source is named by z-order alone, so the caller need not know whether a camera or an input
// stream sits there.
Napi::Value OxaScene::RemoveZOrderObjectFromScene(const Napi::CallbackInfo& info)
{
    return SendSceneValue(info, APICommand::SCENE_SOURCE_REMOVE, "[addon] error SourceRemove",
        [&](APIScene& scene) { scene.set_source_zorder(ReadInt32(info, 1)); });
}

// Argument 1 picks the source by z-order. Only 1 in argument 2 turns the mode on; any other number
// turns it off.
Napi::Value OxaScene::EnableCropMode(const Napi::CallbackInfo& info)
{
    return SendSceneValue(info, APICommand::SCENE_ENABLE_CROP_MODE, "[addon] error EnableCropMode",
        [&](APIScene& scene) {
            scene.set_source_zorder(ReadInt32(info, 1));
            scene.set_enable_crop_mode(ReadInt32(info, 2) == 1);
        });
}

Napi::Value OxaScene::SetSceneAsMainPreview(const Napi::CallbackInfo& info)
{
    return SendSceneValue(info, APICommand::SCENE_SET_AS_MAIN_PREVIEW,
        "[addon] error SetSceneAsMainPreview",
        [&](APIScene& scene) { scene.set_is_main_preview(ReadInt32(info, 1) == 1); });
}

Napi::Value OxaScene::LoadScenes(const Napi::CallbackInfo& info)
{
    return Succeeds(info.Env(), CommandOf(APICommand::SCENE_LOAD), "[addon] error LoadScenes");
}

Napi::Value OxaScene::SaveScenes(const Napi::CallbackInfo& info)
{
    return Succeeds(info.Env(), CommandOf(APICommand::SCENE_SAVE), "[addon] error SaveScenes");
}

// Takes plain z-orders, objects with "zorder" and "guid", or a mix, and keeps the array's order.
// For [3, {zorder: 1, guid: "a"}] the z-orders sent are 3 and 1 and the guids just "a": a number
// adds no guid, so the two lists match by position only when every element is an object.
Napi::Value OxaScene::ReArrangeZorder(const Napi::CallbackInfo& info)
{
    APICommand command = SceneCommand(APICommand::SCENE_REARRANGE_ZORDER, ReadInt32(info, 0));
    APIScene& scene = *command.mutable_scenes(0);
    const Napi::Array list = info[1].As<Napi::Array>();
    // The length is read again after every element: a getter may change the array.
    for (std::uint32_t index = 0; index < list.Length(); ++index) {
        const Napi::Value element = list.Get(index);
        if (element.IsNumber()) {
            const std::int32_t zOrder = element.As<Napi::Number>().Int32Value();
            PrintText(std::to_string(zOrder), LineEnds::One);
            scene.add_rearranged_zorder(zOrder);
        } else if (element.IsObject()) {
            const Napi::Object entry = element.As<Napi::Object>();
            const std::int32_t zOrder = ReadInt32(entry, "zorder");
            const std::string guid = entry.Get("guid").As<Napi::String>().Utf8Value();
            PrintText(guid + " " + std::to_string(zOrder), LineEnds::One);
            scene.add_rearranged_zorder(zOrder);
            scene.add_rearranged_zorder_guid(guid);
        } else {
            // A string or null, for example, ends up here. The whole call is given up, including
            // elements already added, because the command is sent only after the loop.
            PrintText("invalid type", LineEnds::One);
            return Napi::Boolean::New(info.Env(), false);
        }
    }
    return Succeeds(info.Env(), command, "[addon] error RearrangeZorder");
}

Napi::Value OxaScene::ReArrangeOrder(const Napi::CallbackInfo& info)
{
    // The list is argument 0 and no scene id comes from the script, so the entry carries 0.
    APICommand command = SceneCommand(APICommand::SCENE_REARRANGE_ORDER, 0);
    APIScene& scene = *command.mutable_scenes(0);
    const Napi::Array list = info[0].As<Napi::Array>();
    for (std::uint32_t index = 0; index < list.Length(); ++index) {
        const Napi::Value element = list.Get(index);
        // Elements that are not numbers are skipped, where ReArrangeZorder would give up: [2, "x",
        // 0] sends 2 and 0.
        if (element.IsNumber()) {
            const std::int32_t order = element.As<Napi::Number>().Int32Value();
            PrintText(std::to_string(order), LineEnds::One);
            scene.add_rearranged_order(order);
        }
    }
    return Succeeds(info.Env(), command, "[addon] error RearrangeOrder");
}
