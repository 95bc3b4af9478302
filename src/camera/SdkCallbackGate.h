#pragma once

#include <condition_variable>
#include <mutex>
#include <unordered_map>

class Camera;

// Keeps the camera SDK's callbacks out of cameras that no longer take them. An SDK may deliver a
// callback it had already started when the camera's handlers were detached, and need not wait for
// one that is running; so a camera closes its gate after detaching and waits for the callbacks
// inside it to leave before its session ends or it is destroyed.
class SdkCallbackGate {
public:
    static SdkCallbackGate& Instance();

    // The camera takes callbacks from now on.
    void Open(Camera* camera);
    // No callback enters the camera from now on; returns once those inside it have left (but for
    // one the calling thread itself is in).
    void Close(Camera* camera);

    // A callback's way into a camera, held while it runs; false when the camera is closed to it.
    class Pass {
    public:
        Pass(SdkCallbackGate& gate, Camera* camera);
        ~Pass();
        Pass(const Pass&) = delete;
        Pass& operator=(const Pass&) = delete;
        explicit operator bool() const { return entered_; }

    private:
        SdkCallbackGate& gate_;
        Camera* camera_;
        bool entered_ = false;
    };

private:
    SdkCallbackGate() = default;

    std::mutex mutex_;
    std::condition_variable left_;
    // Per open camera, the callbacks inside it.
    std::unordered_map<Camera*, int> open_;
};
