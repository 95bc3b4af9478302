#pragma once

#include "camera/Camera.h"
#include "service/sources/BackgroundEffect.h"
#include "service/sources/ICameraProxy.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

// A camera in the service: a proxy drives it and sends its frames, scenes read it as a frame
// source, optionally with its background blurred or removed, and the user interface learns its
// size from its first frames.
class ServiceCamera final : public Camera {
public:
    ServiceCamera();
    ~ServiceCamera() override;

    // Layer 1 or 2 reads an effect output (opening the effect when it is off); a closed or
    // disconnected camera always serves its own frame, which shows its placeholder.
    const uint8_t* Lock(const ImageGeometry& geometry, int32_t layer) override;
    int32_t Unlock(const uint8_t* pixels, int32_t layer) override;
    // The rate scenes read the camera at, at most the stream frame rate; 1 when none has read it
    // for a second.
    int32_t GetFps() override;

    // The proxy frame listener's entry: one frame message of the camera's proxy becomes the
    // camera's newest frame. A message that is not a whole BGRA frame is dropped.
    void WriteFrameMessage(const uint8_t* data, int32_t length);
    // The same for a frame the listener received whole into `pixels` (packed BGRA rows of
    // width x height): the block goes into the camera's frame pool as it is, and `pixels` gets a
    // block of the same size back (or none), so that no frame is copied on its way in.
    void TakeFrame(int32_t width, int32_t height, std::unique_ptr<uint8_t[]>& pixels);

    // Called by the source-effect command; off closes the effect and drops its outputs.
    void EnableBackgroundEffect(bool on);
    bool IsBackgroundEffectOn() { return effect_.IsOn(); }
    // Adds the time of the effect step that just ended; logs the average once a second.
    void LogLatency();

    ICameraProxy* GetProxy() const { return proxy_.load(); }
    void SetProxy(ICameraProxy* proxy) { proxy_.store(proxy); }

private:
    using Clock = std::chrono::steady_clock;

    // Gives the output buffer the frame's geometry, lets `fill` publish the frame there, then
    // runs the steps after a frame; nothing when `fill` published none.
    void PublishFrame(int32_t width, int32_t height,
        const std::function<bool(Quor::DynamicImageBuffer&, const ImageGeometry&)>& fill);

    // After a frame is published: the effect step, and the events of a new size.
    void OnFrameWritten(bool geometryChanged, bool firstFrame);

    // Tells the user interface of the camera's first frame and of every new size.
    void QueueFrameEvents(bool firstFrame);

    BackgroundEffect effect_;
    std::atomic<ICameraProxy*> proxy_{nullptr};

    // Touched by the frame thread only.
    int64_t latencySum_ = 0;
    int32_t latencyCount_ = 0;
    Clock::time_point stepStart_;
    Clock::time_point lastLatencyLine_ = Clock::now();
};
