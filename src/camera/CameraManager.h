#pragma once

#include "camera/Camera.h"
#include "camera/StreamPauseControl.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace oxwservice::common::protobuf {
class APICommand;
}

// The cameras of one process: every camera it knows (open, disconnected or only restored from
// the camera save file) and, in the proxy, the cameras enumerated with an open session that wait
// for a session request to take them. It keeps the cameras' last settings and frame size in the
// save file, and runs the pause protocol of their live view.
class CameraManager : public StreamPauseControl {
public:
    // Cameras restored from the save file get the role.
    explicit CameraManager(CameraRole role);
    ~CameraManager();
    CameraManager(const CameraManager&) = delete;
    CameraManager& operator=(const CameraManager&) = delete;

    // Enumerates the SDK's cameras of the allowed kinds that are not open here yet, and opens a
    // session on each; the opened cameras are appended to the list. False when the SDK cannot
    // list its cameras.
    bool GetAvailableCameras(
        std::vector<std::unique_ptr<Camera>>* cameras, bool usbAllowed, bool wifiAllowed);
    // The first known camera with both names; with both names empty, the first known camera.
    // Known cameras live as long as the manager.
    Camera* GetCamera(const std::string& model, const std::string& serial);
    // Takes the first waiting camera (enumerating first) into the known cameras; one that cannot
    // be set up any more (unplugged since it was enumerated) gives way to the next. A camera known
    // already keeps its object and gets the new SDK handle and its saved settings. `count` is
    // the number of cameras that were waiting, this one included.
    bool OpenAvailableCamera(
        std::string& model, std::string& serial, int32_t& count, bool usbAllowed, bool wifiAllowed);

    // The camera save file "cameras" of the camera save folder.
    bool LoadCameras();
    bool SaveCameras();
    // Deletes the camera save file; false, with a line, when it cannot be deleted.
    bool DeleteCameras();
    // Appends the camera's entry (names, compact flag, frame size, settings) to the message.
    void AddCameraToSave(Camera* camera, oxwservice::common::protobuf::APICommand& message);

    // How many USB cameras the SDK lists now, whether or not a session of them is open; 0 when
    // the list cannot be had.
    int32_t CountListedUsbCameras();

    size_t CameraCount();
    // The known cameras in list order.
    std::vector<Camera*> GetCameras();

protected:
    bool AnyCameraStreaming() override;
    // Every camera the manager makes, enumerated or restored, comes from here: the service makes
    // its own kind of camera.
    virtual std::unique_ptr<Camera> MakeCamera();
    // The service adds and lets go of the cameras its proxies report.
    void AppendCamera(std::unique_ptr<Camera> camera);
    // The first known camera, out of the list; null when there is none.
    std::unique_ptr<Camera> TakeFirstCamera();

private:
    // Makes a camera taken off the waiting list a known camera (or lends its SDK camera to the
    // known one of its names) and sets up its callbacks; false when that cannot be done.
    bool TakeWaitingCamera(std::unique_ptr<Camera> camera, std::string& model, std::string& serial);
    Camera* GetCameraLocked(const std::string& model, const std::string& serial) const;
    bool HoldsSdkCameraLocked(CvxCameraRef sdkCamera) const;

    const CameraRole role_;
    std::vector<std::unique_ptr<Camera>> cameras_;
    std::vector<std::unique_ptr<Camera>> pending_;
    mutable std::mutex mutex_;
};

// Attaches the SDK callbacks to the camera and opens its time properties for writing.
bool InitializeCamera(Camera* camera);
