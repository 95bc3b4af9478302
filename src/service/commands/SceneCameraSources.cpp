/*
 * Passes lookups and saves on to the camera manager or the capture-device manager, so that the
 * scene commands need not know which of the two holds a source. The calls that take a plain
 * IFrameSource find out its real type by dynamic_cast. Both managers are held by reference and
 * must outlive this object.
 */
#include "service/commands/SceneCameraSources.h"

#include "service/sources/CaptureDeviceManager.h"
#include "service/sources/ServiceCameraManager.h"

IFrameSource* SceneCameraSources::FindCamera(const std::string& model, const std::string& serial)
{
    return cameras_.GetServiceCamera(model, serial);
}

IFrameSource* SceneCameraSources::FindCaptureDevice(const std::string& name)
{
    return devices_.GetDevice(name);
}

void SceneCameraSources::SaveCameras()
{
    cameras_.SaveCameras();
}

void SceneCameraSources::SaveDevices()
{
    devices_.SaveDevices();
}

// Returns copies of the names, so the caller can look devices up or close them once ForEachDevice
// has returned. Any state but kClosed counts as open.
std::vector<std::string> SceneCameraSources::OpenDeviceNames()
{
    std::vector<std::string> names;
    devices_.ForEachDevice([&names](ICaptureDevice& device) {
        if (device.GetState() != ICaptureDevice::kClosed) {
            names.push_back(device.GetName());
        }
    });
    return names;
}

// A name that matches no device does nothing.
void SceneCameraSources::CloseDeviceSession(const std::string& name)
{
    devices_.ForEachDevice([&name](ICaptureDevice& device) {
        if (device.GetName() == name) {
            device.CloseSession();
        }
    });
}

void SceneCameraSources::ForEachEffectSource(const std::function<void(IFrameSource& source)>& visit)
{
    // The devices are visited outside the manager's lock, since a visit may switch effects or
    // ask the scenes; only the commands delete devices, and they run one at a time.
    std::vector<IFrameSource*> sources;
    for (Camera* camera : cameras_.GetCameras()) {
        sources.push_back(camera);
    }
    devices_.ForEachDevice([&sources](ICaptureDevice& device) { sources.push_back(&device); });
    for (IFrameSource* source : sources) {
        visit(*source);
    }
}

// A source that is neither a ServiceCamera nor a capture device is left as it is.
void SceneCameraSources::EnableBackgroundEffect(IFrameSource& source, bool on)
{
    if (auto* camera = dynamic_cast<ServiceCamera*>(&source)) {
        camera->EnableBackgroundEffect(on);
    } else if (auto* device = dynamic_cast<ICaptureDevice*>(&source)) {
        device->EnableBackgroundEffect(on);
    }
}

bool SceneCameraSources::HasBackgroundEffect(IFrameSource& source)
{
    if (auto* camera = dynamic_cast<ServiceCamera*>(&source)) {
        return camera->IsBackgroundEffectOn();
    }
    if (auto* device = dynamic_cast<ICaptureDevice*>(&source)) {
        return device->HasBackgroundEffect();
    }
    // Mirrors EnableBackgroundEffect: a source of neither type reports no effect.
    return false;
}
