#pragma once

#include "service/commands/ISceneCameraSources.h"

class CaptureDeviceManager;
class ServiceCameraManager;

// The service's own cameras and capture devices behind the scene commands: the maker cameras of
// the camera manager and the devices of the capture-device manager.
class SceneCameraSources final : public ISceneCameraSources {
public:
    SceneCameraSources(ServiceCameraManager& cameras, CaptureDeviceManager& devices)
        : cameras_(cameras)
        , devices_(devices)
    { }
    SceneCameraSources(const SceneCameraSources&) = delete;
    SceneCameraSources& operator=(const SceneCameraSources&) = delete;

    IFrameSource* FindCamera(const std::string& model, const std::string& serial) override;
    IFrameSource* FindCaptureDevice(const std::string& name) override;
    void SaveCameras() override;
    void SaveDevices() override;
    std::vector<std::string> OpenDeviceNames() override;
    void CloseDeviceSession(const std::string& name) override;
    void ForEachEffectSource(const std::function<void(IFrameSource& source)>& visit) override;
    void EnableBackgroundEffect(IFrameSource& source, bool on) override;
    bool HasBackgroundEffect(IFrameSource& source) override;

private:
    ServiceCameraManager& cameras_;
    CaptureDeviceManager& devices_;
};
