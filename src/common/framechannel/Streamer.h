#pragma once

#include "base/WorkerThread.h"
#include "common/framechannel/FrameMessage.h"
#include "common/framechannel/StreamerKind.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

class IStreamSource;
class MessagePort;
class RequestDeadline;
struct StreamFrame;

namespace oxwservice::common::protobuf {
class APICommand;
}

// A sending thread bound to one per-object channel. Frame kinds send the newest frame of their
// source once per period, as soon as the source tells them of one (FrameReady); activation kinds
// send STREAM_REQUEST_ACTIVATED every 100 ms until the consumer has it, and
// STREAM_REQUEST_DEACTIVATING when they stop.
class Streamer {
public:
    Streamer();
    ~Streamer();
    Streamer(const Streamer&) = delete;
    Streamer& operator=(const Streamer&) = delete;

    // The owner sets the kind before the id, and both before Start.
    void SetKind(StreamerKind kind) { kind_ = kind; }
    StreamerKind Kind() const { return kind_; }
    // Stores the id and builds the channel name from the kind and the id.
    void SetId(const std::string& id);
    const std::string& Id() const { return id_; }
    const std::string& ChannelName() const { return channelName_; }
    // The object served; not owned. Returns once the thread no longer uses the one before, which
    // the caller may then delete: it waits out a frame being sent from it.
    void SetSource(IStreamSource* source);

    // False when already running. Start(false) treats the consumer as already told. With a
    // listener user, the run sends only to a listener of a process of that user (a port found
    // held by another user is given up, MessagePort::SetListenerUser); a running streamer keeps
    // the user it was started for.
    bool Start(bool sendActivation, std::optional<uint32_t> listenerUser = std::nullopt);
    // Stops and joins the thread, for a frame kind waking a send that a stalled receiver holds up
    // first; an activation kind then tells a told consumer that it stops. True when the thread
    // was running.
    bool Stop();
    bool IsRunning() const { return worker_.IsRunning(); }
    bool IsActivated() const { return activated_.load(); }

    // The consumer is to be told the source anew: activation is sent again until acknowledged.
    void ClearActivated() { activated_.store(false); }
    void SendActivated();
    void SendDeactivating();
    // App streamers deliver by request and need a SUCCESS reply; the others send on their kept
    // connection.
    bool SendCommand(const oxwservice::common::protobuf::APICommand& command);
    // The deadline the owner's end gives the requests to the client; not owned, and outlives the
    // streamer. None: plain requests.
    void SetRequestDeadline(RequestDeadline* deadline) { requestDeadline_ = deadline; }

    // The length of one sending turn: CameraProxy 1000 / the stream frame rate in whole ms,
    // CameraPreview 1000 ms, the activation kinds 100 ms.
    static std::chrono::milliseconds PeriodOf(StreamerKind kind, int32_t streamFps);
    // How long one send may wait on a receiver that does not read before it counts as failed:
    // a few periods.
    static std::chrono::milliseconds SendTimeoutOf(StreamerKind kind, int32_t streamFps);
    // How long a connect may wait on a receiver whose queue is full (it has stopped accepting):
    // a period, and no less than the least send time-out, so that Stop is never held by it.
    static std::chrono::milliseconds ConnectTimeoutOf(StreamerKind kind, int32_t streamFps);

    // The source calls this when it has published a frame: a frame streamer waiting for one
    // sends it within its current period.
    void FrameReady() { worker_.Signal().Notify(); }

    // App streamers' statistics, read by the owner before Stop, which resets them.
    int32_t SecondsStreamed() const { return secondsStreamed_.load(); }
    int32_t SecondsBusy() const { return secondsBusy_.load(); }
    int32_t SecondsDisconnected() const { return secondsDisconnected_.load(); }
    int32_t SecondsWireless() const { return secondsWireless_.load(); }

private:
    void Run();
    // A new port to the channel, in place of the one held before; the caller holds portMutex_.
    void MakePort();
    // One frame within the turn that ends at `end`: a frame published since the last one sent
    // goes out at once; otherwise the turn waits for one and, when none came, sends the newest
    // frame again at its end. A missing frame or a failed send is tried again with the next.
    // The first turn of a run sends at once. Returns when the new frame that went out was taken,
    // none when the turn sent its newest frame again or nothing.
    std::optional<std::chrono::steady_clock::time_point> SendFrameInTurn(
        std::chrono::steady_clock::time_point end, bool firstTurn);
    bool SendNewestFrame();
    // The frame from where it lies when its rows have no padding, else through the message.
    bool SendFrameOnPort(const StreamFrame& frame, bool& failed);
    // Sends on the kept connection; a failed send drops it, so the next one connects anew.
    bool SendOnPort(const uint8_t* data, int32_t length);
    bool SendOnPort(const std::function<bool(MessagePort&)>& send);
    // A run of failed sends is logged once at its start and once with its length at its end.
    void EndFailedSends();
    void CountTurn(std::chrono::milliseconds turn);
    void ResetCounters();

    // Start and Stop may come from different threads (a command and an SDK event): they take
    // turns on the thread and the port. The sending thread never takes it.
    std::mutex lifecycleMutex_;
    std::string id_;
    std::string channelName_;
    // Guards the port's replacement against Stop, which interrupts the port from its own thread.
    std::mutex portMutex_;
    std::unique_ptr<MessagePort> port_;
    // Whose listener the ports reach; none: any.
    std::optional<uint32_t> listenerUser_;
    // Held by the thread while it uses the source, and by SetSource.
    std::mutex sourceMutex_;
    std::atomic<IStreamSource*> source_{nullptr};
    RequestDeadline* requestDeadline_ = nullptr;
    std::atomic<bool> activated_{false};
    StreamerKind kind_ = StreamerKind::App;
    std::atomic<int32_t> secondsStreamed_{0};
    std::atomic<int32_t> secondsBusy_{0};
    std::atomic<int32_t> secondsDisconnected_{0};
    std::atomic<int32_t> secondsWireless_{0};
    std::chrono::milliseconds carriedTime_{0};
    FrameMessage message_;
    // Failed sends since the last one that went out, for one summary line instead of a line each.
    int32_t failedSends_ = 0;
    // Last: stopped before the members its thread uses go.
    WorkerThread worker_;
};
