#pragma once

#include "platform/display/D3D11.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

class ThreadMessageQueue;

// Windows.Graphics.Capture over the simulated desktop: an item for a window or monitor, a frame
// pool whose frames a platform thread makes while its session runs, and the session.
namespace wgc {

using HRESULT = std::int32_t;
// RO_E_CLOSED: the object was closed.
inline constexpr HRESULT kRoErrorClosed = static_cast<HRESULT>(0x80000013u);

struct SizeInt32 {
    std::int32_t Width = 0;
    std::int32_t Height = 0;
    bool operator==(const SizeInt32&) const = default;
};

// Handlers of one event by registration token.
class EventHandlers {
public:
    std::int64_t Add(std::function<void()> handler);
    // Returns once a call of the handler that is running has ended, so that its owner may go.
    void Remove(std::int64_t token);
    // Calls every handler; registrations wait meanwhile.
    void Raise();

private:
    std::mutex mutex_;
    std::map<std::int64_t, std::function<void()>> handlers_;
    std::int64_t next_ = 1;
};

// What is captured: a window or a monitor of the desktop.
class GraphicsCaptureItem {
public:
    // Null for a handle the desktop does not have.
    static std::shared_ptr<GraphicsCaptureItem> CreateForWindow(std::int64_t window);
    static std::shared_ptr<GraphicsCaptureItem> CreateForMonitor(std::int64_t monitor);

    GraphicsCaptureItem(std::int64_t handle, bool monitor, std::int32_t index, SizeInt32 size);

    // The source's size now (the last known one once it has gone).
    SizeInt32 Size();
    // Closed: the window was closed or the monitor went away. Raised once, on a platform thread.
    std::int64_t AddClosed(std::function<void()> handler)
    {
        return closed_.Add(std::move(handler));
    }
    void RemoveClosed(std::int64_t token) { closed_.Remove(token); }

    std::int32_t Index() const { return index_; }
    // Asks the desktop; raises Closed the first time the source is found gone. False then.
    bool Present();

private:
    std::int64_t handle_;
    bool monitor_;
    std::int32_t index_;
    std::mutex mutex_;
    SizeInt32 size_;
    std::atomic<bool> closedRaised_{false};
    EventHandlers closed_;
};

// One captured frame: the content's size then, and the pool's texture it lies in.
class Direct3D11CaptureFrame {
public:
    Direct3D11CaptureFrame(SizeInt32 content, std::shared_ptr<d3d11::Texture2D> surface)
        : content_(content)
        , surface_(std::move(surface))
    { }
    SizeInt32 ContentSize() const { return content_; }
    std::shared_ptr<d3d11::Texture2D> Surface() const { return surface_; }

private:
    SizeInt32 content_;
    std::shared_ptr<d3d11::Texture2D> surface_;
};

class GraphicsCaptureSession;

// Holds up to `buffers` frames of its size. While a session of it runs, a platform thread makes
// a frame whenever a buffer is free, and posts FrameArrived to the queue of the thread that
// created the pool, which raises it when that thread pumps its messages.
class Direct3D11CaptureFramePool : public std::enable_shared_from_this<Direct3D11CaptureFramePool> {
public:
    // Null for an empty size or another format than B8G8R8A8.
    static std::shared_ptr<Direct3D11CaptureFramePool> Create(std::shared_ptr<d3d11::Device> device,
        std::int32_t format, std::int32_t buffers, SizeInt32 size);
    Direct3D11CaptureFramePool(std::shared_ptr<d3d11::Device> device, std::int32_t buffers,
        SizeInt32 size, std::shared_ptr<ThreadMessageQueue> queue);
    ~Direct3D11CaptureFramePool();
    Direct3D11CaptureFramePool(const Direct3D11CaptureFramePool&) = delete;
    Direct3D11CaptureFramePool& operator=(const Direct3D11CaptureFramePool&) = delete;

    std::int64_t AddFrameArrived(std::function<void()> handler)
    {
        return frameArrived_.Add(std::move(handler));
    }
    void RemoveFrameArrived(std::int64_t token) { frameArrived_.Remove(token); }

    // The oldest waiting frame; null when none waits.
    std::unique_ptr<Direct3D11CaptureFrame> TryGetNextFrame();
    // Later frames have the new size; frames made before keep the old one.
    void Recreate(std::shared_ptr<d3d11::Device> device, std::int32_t format, std::int32_t buffers,
        SizeInt32 size);
    std::shared_ptr<GraphicsCaptureSession> CreateCaptureSession(
        std::shared_ptr<GraphicsCaptureItem> item);
    // Ends the frame making (waiting for a running Closed handler) and frees the frames.
    void Close();

private:
    friend class GraphicsCaptureSession;
    bool StartMaking(std::shared_ptr<GraphicsCaptureItem> item);
    void StopMaking();
    void Make(std::shared_ptr<GraphicsCaptureItem> item);
    std::unique_ptr<Direct3D11CaptureFrame> NewFrame(GraphicsCaptureItem& item);

    std::mutex mutex_;
    std::condition_variable wake_;
    std::shared_ptr<d3d11::Device> device_;
    std::int32_t buffers_;
    SizeInt32 size_;
    std::deque<std::unique_ptr<Direct3D11CaptureFrame>> ready_;
    std::int64_t frames_ = 0;
    bool making_ = false;
    bool closed_ = false;
    std::thread maker_;
    std::shared_ptr<ThreadMessageQueue> queue_;
    EventHandlers frameArrived_;
};

class GraphicsCaptureSession {
public:
    GraphicsCaptureSession(
        std::weak_ptr<Direct3D11CaptureFramePool> pool, std::shared_ptr<GraphicsCaptureItem> item);
    ~GraphicsCaptureSession();
    HRESULT StartCapture();
    void Close();

private:
    std::weak_ptr<Direct3D11CaptureFramePool> pool_;
    std::shared_ptr<GraphicsCaptureItem> item_;
    bool closed_ = false;
};

}  // namespace wgc
