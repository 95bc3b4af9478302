#pragma once

#include "base/WorkerThread.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

class BasicBMP4;
class CaptureSession;
class MessagePort;

namespace d3d11 {
class Device;
}

// Feeds one input stream of the service with frames over the stream's own channel: the newest
// image JavaScript queued for a text stream (frame-queue mode), or the frames of a window or
// monitor capture. Frames go out on one kept connection, each send waiting as long as the receiver
// takes to read it. A connect that fails is tried again at the next frame; after a failed send
// the connection stays closed and later frames are dropped until the sender is started again.
class InputStreamFrameSender {
public:
    static constexpr std::int32_t kModeWindowCapture = 0;
    static constexpr std::int32_t kModeMonitorCapture = 1;
    static constexpr std::int32_t kModeFrameQueue = 2;

    // One pass of the frame queue; the pass of the capture modes, which pump the thread's messages.
    static constexpr std::chrono::milliseconds kQueuePeriod{1000};
    static constexpr std::chrono::milliseconds kCapturePeriod{50};
    // A connect the receiver does not take (its queue full) gives up after this and is tried
    // again at the next frame, so that Stop can end it. A send has no time-out: cut short, it
    // would break the message, and the receiver's stream with it.
    static constexpr std::chrono::milliseconds kConnectTimeout{1000};

    InputStreamFrameSender();
    // Stops the thread, then ends the capture and frees the queue.
    ~InputStreamFrameSender();
    InputStreamFrameSender(const InputStreamFrameSender&) = delete;
    InputStreamFrameSender& operator=(const InputStreamFrameSender&) = delete;

    // "com.norva.vel.OxaWebcamUtility.InputStream." and the decimal id.
    static std::string ChannelNameOf(std::int32_t id);

    // Stores the id and names the channel after it.
    void SetId(std::int32_t id);
    std::int32_t Id() const { return id_; }
    const std::string& ChannelName() const { return channelName_; }
    void SetMode(std::int32_t mode) { mode_.store(mode); }
    std::int32_t Mode() const { return mode_.load(); }
    void SetHandle(std::int64_t handle) { handle_ = handle; }
    std::int64_t Handle() const { return handle_; }

    // Makes the port to the channel when the sender has none.
    void EnsurePort();
    bool HasPort();
    // Starts the thread; false when it runs already.
    bool Start();
    bool IsRunning() const { return worker_.IsRunning(); }
    // Ends the thread, waking a send that a receiver holds up, and releases the port. The
    // sender can be started again.
    void Stop();

    // Queues an image for the thread, which owns it from then on. Only the newest queued image
    // is kept: one that waits unsent is replaced, so an unstarted sender never piles images up.
    void PushFrame(std::unique_ptr<BasicBMP4> image);
    void ClearQueue();
    bool HasQueuedFrame();

    // Sends one image as a frame message: width, height, bytes per pixel, then its rows as they
    // lie (a captured frame's rows keep their pitch). Nothing without pixels or a port. The
    // image stays the caller's.
    void SendFrame(BasicBMP4& image);

    // Starts the capture of the handle, replacing a running one; false when it cannot start.
    bool StartCapture();
    void StopCapture();

private:
    void Run();
    // Sends the queued image, if any, and frees it.
    void SendQueuedFrame();
    // A run of failed sends ends with one line that counts them.
    void EndFailedSends();

    std::int32_t id_ = 0;
    std::string channelName_;
    std::int64_t handle_ = 0;
    std::atomic<std::int32_t> mode_{kModeWindowCapture};

    // Guards the port between the thread, which sends on it, and Stop, which interrupts and
    // releases it.
    std::mutex portMutex_;
    std::unique_ptr<MessagePort> port_;
    // Failed sends since the last one that went out; the thread's own.
    std::int64_t failedSends_ = 0;

    // The running capture; made and replaced on the thread, ended after it is joined.
    std::shared_ptr<d3d11::Device> captureDevice_;
    std::unique_ptr<CaptureSession> session_;

    std::mutex queueMutex_;
    std::unique_ptr<BasicBMP4> queued_;

    // Last: stopped before the members its thread uses go.
    WorkerThread worker_;
};
