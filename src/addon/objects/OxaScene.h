#pragma once

#include "OxwServiceAPI.pb.h"
#include "addon/objects/PictureSettingsQueue.h"
#include "addon/preview/PreviewReceiver.h"

#include <array>
#include <atomic>
#include <memory>
#include <napi.h>
#include <thread>

// The JavaScript class of the service's scenes: one Command-channel exchange per method, except
// setPictureSettings, whose values the object's own thread sends, at most one request every
// 100 ms, each pending scene in its turn.
class OxaScene : public Napi::ObjectWrap<OxaScene> {
public:
    static Napi::Object Init(Napi::Env env, Napi::Object exports);

    explicit OxaScene(const Napi::CallbackInfo& info);
    ~OxaScene() override;
    OxaScene(const OxaScene&) = delete;
    OxaScene& operator=(const OxaScene&) = delete;

    // Sends the oldest pending picture settings, if any.
    void SetPictureSettings();

private:
    Napi::Value CreateScene(const Napi::CallbackInfo& info);
    Napi::Value SetName(const Napi::CallbackInfo& info);
    Napi::Value DeleteScene(const Napi::CallbackInfo& info);
    Napi::Value DeleteAllScenes(const Napi::CallbackInfo& info);
    Napi::Value AddCameraToScene(const Napi::CallbackInfo& info);
    Napi::Value AddCameraToSceneWithAutoLayout(const Napi::CallbackInfo& info);
    Napi::Value RemoveCameraFromScene(const Napi::CallbackInfo& info);
    Napi::Value GetScenes(const Napi::CallbackInfo& info);
    Napi::Value GetSceneByID(const Napi::CallbackInfo& info);
    Napi::Value GetSceneList(const Napi::CallbackInfo& info);
    Napi::Value StartScene(const Napi::CallbackInfo& info);
    Napi::Value StopScene(const Napi::CallbackInfo& info);
    Napi::Value StartScenePreview(const Napi::CallbackInfo& info);
    Napi::Value StopScenePreview(const Napi::CallbackInfo& info);
    Napi::Value ClearSceneListeners(const Napi::CallbackInfo& info);
    Napi::Value ChangeFrameModifier(const Napi::CallbackInfo& info);
    Napi::Value SetBrightness(const Napi::CallbackInfo& info);
    Napi::Value SetContrast(const Napi::CallbackInfo& info);
    Napi::Value SetSaturation(const Napi::CallbackInfo& info);
    Napi::Value SetHue(const Napi::CallbackInfo& info);
    Napi::Value RecordPictureSettings(const Napi::CallbackInfo& info);
    Napi::Value AddInputStreamToScene(const Napi::CallbackInfo& info);
    Napi::Value AddInputStreamToSceneWithAutoLayout(const Napi::CallbackInfo& info);
    Napi::Value RemoveInputStreamFromScene(const Napi::CallbackInfo& info);
    Napi::Value RemoveZOrderObjectFromScene(const Napi::CallbackInfo& info);
    Napi::Value EnableCropMode(const Napi::CallbackInfo& info);
    Napi::Value SetSceneAsMainPreview(const Napi::CallbackInfo& info);
    Napi::Value LoadScenes(const Napi::CallbackInfo& info);
    Napi::Value SaveScenes(const Napi::CallbackInfo& info);
    Napi::Value ReArrangeZorder(const Napi::CallbackInfo& info);
    Napi::Value ReArrangeOrder(const Napi::CallbackInfo& info);

    // A scene command whose one scene entry carries the first argument as its id and whose
    // field is set from the second; true on success, else the text and false.
    template <typename SetField>
    Napi::Value SendSceneValue(const Napi::CallbackInfo& info,
        oxwservice::common::protobuf::APICommand::CommandType type, const char* failureText,
        SetField setField);

    void RunPictureSettings();
    void StopScenePreviewOf(std::int32_t sceneId);
    void StopAllScenePreviews();

    PictureSettingsQueue pendingPictureSettings_;
    std::atomic<bool> running_{true};
    std::thread pictureSettingsThread_;
    // The receivers of the running scene previews, by scene id; each slot is one of its
    // receiver's two owners. Used on the JavaScript thread only.
    std::array<std::shared_ptr<PreviewReceiver>, 100> scenePreviews_;
};
