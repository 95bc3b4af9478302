#pragma once

#include "base/WorkerThread.h"
#include "common/framechannel/Streamer.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

// The service's record of one virtual-camera client: its host, its App and preview streamers
// and a watchdog that ends the request 10000 ms after its last keep-alive. The watchdog runs from
// the request's creation: a client that never sends a line (a real front end logs its start-up
// within a second) is reclaimed after the same 10000 ms.
class StreamRequest {
public:
    using ClockFunction = std::function<std::chrono::steady_clock::time_point()>;
    static constexpr std::chrono::milliseconds kTimeout{10000};

    // The clock is the steady clock; tests pass their own.
    explicit StreamRequest(ClockFunction clock = std::chrono::steady_clock::now);
    ~StreamRequest();
    StreamRequest(const StreamRequest&) = delete;
    StreamRequest& operator=(const StreamRequest&) = delete;

    // Names both streamers after the host: the pid, followed for a numbered filter instance by a
    // dot and the instance. The owner sets the dynamic driver id first.
    void SetHost(int32_t pid);
    int32_t HostPid() const;
    void SetDynamicDriverId(int32_t id);
    int32_t DynamicDriverId() const;
    // The application name, followed for a numbered filter instance by a dot and the instance.
    void SetHostDescription(std::string description);
    std::string HostDescription() const;
    void SetAppName(std::string name);
    std::string AppName() const;

    Streamer& AppStreamer() { return appStreamer_; }
    Streamer& PreviewStreamer() { return previewStreamer_; }
    // The deadline the owner's end gives every request to the client; not owned, and outlives
    // the request.
    void SetRequestDeadline(RequestDeadline* deadline);

    // A log line of the client arrived: the request is alive.
    void KeepAlive();
    // When 10000 ms have passed since the last keep-alive (or the creation), queues the time-out
    // event on the service's event sender and answers true.
    bool CheckTimeout();

private:
    void WatchdogThread();

    ClockFunction clock_;
    mutable std::mutex mutex_;
    int32_t hostPid_ = 0;
    std::string hostDescription_;
    std::string appName_;
    int32_t dynamicDriverId_ = 0;
    // Destroyed in reverse order: the preview streamer first, then the App streamer.
    Streamer appStreamer_;
    Streamer previewStreamer_;
    std::chrono::steady_clock::time_point lastKeepAlive_;
    WorkerThread watchdog_;
};
