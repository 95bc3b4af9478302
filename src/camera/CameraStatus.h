#pragma once

#include <cstdint>

// The state of a camera, shared by its threads; scenes read it to show a camera's busy or
// disconnected placeholder.
enum CameraStatus : int32_t {
    kCameraClosed = 0,
    kCameraBusy = 1,
    kCameraDisconnected = 2,
    kCameraSessionOpen = 3,
    kCameraStreaming = 4,
    kCameraPaused = 5,
};
