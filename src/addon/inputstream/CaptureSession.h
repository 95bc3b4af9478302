#pragma once

#include "platform/display/GraphicsCapture.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>

class InputStreamFrameSender;

// The capture of one window or monitor for its sender: a 2-buffer frame pool made on the
// sender's thread (whose message pumping raises FrameArrived), the capture session, the copy of
// each frame to memory, and the notice to the service when the captured window goes away.
class CaptureSession {
public:
    // At most this many frames a second reach the service.
    static constexpr std::chrono::milliseconds kFramePeriod{33};

    CaptureSession(std::shared_ptr<d3d11::Device> device,
        std::shared_ptr<wgc::GraphicsCaptureItem> item, InputStreamFrameSender& owner);
    ~CaptureSession();
    CaptureSession(const CaptureSession&) = delete;
    CaptureSession& operator=(const CaptureSession&) = delete;

    // RO_E_CLOSED once closed, or when the pool or the capture could not be made.
    wgc::HRESULT Start();
    // Revokes the handlers (waiting for a Closed handler that runs) and closes pool and capture;
    // the first close only.
    void Close();

private:
    void OnFrameArrived();
    // Runs on a platform thread: it uses only the id copied at construction.
    void OnItemClosed();

    std::shared_ptr<wgc::GraphicsCaptureItem> item_;
    std::shared_ptr<d3d11::Device> device_;
    std::shared_ptr<wgc::Direct3D11CaptureFramePool> pool_;
    std::shared_ptr<wgc::GraphicsCaptureSession> capture_;
    wgc::SizeInt32 lastSize_;
    std::int64_t frameArrivedToken_ = 0;
    std::int64_t closedToken_ = 0;
    std::mutex mutex_;
    bool closing_ = false;
    std::atomic<bool> closed_{false};
    std::atomic<bool> removalSent_{false};
    InputStreamFrameSender& owner_;
    const std::int32_t ownerId_;
    std::chrono::steady_clock::time_point lastFrameTime_;
};
