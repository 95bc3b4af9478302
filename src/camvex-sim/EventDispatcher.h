#pragma once

// The SDK's one callback thread. Events are queued by the calls and control commands that cause
// them and delivered here later, never inside the causing call. Between deliveries the thread
// runs the poll function (the control channel) when asked to, and at least once a poll period.

#include "base/WorkerThread.h"
#include "camvex-sim/Journal.h"
#include "platform/camvex/Camvex.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace camvexsim {

enum class EventKind { Property, Object, State, Arrival };

struct SimEvent {
    EventKind kind = EventKind::Property;
    int camera = -1;
    // The camera handle whose handlers get the event; 0 for arrivals.
    uintptr_t handle = 0;
    std::string serial{};
    uint32_t id = 0;
    uint32_t property = 0;
    uint32_t parameter = 0;
};

struct EventHandler {
    uint32_t mask = 0;
    CvxPropertyEventHandler property = nullptr;
    CvxObjectEventHandler object = nullptr;
    CvxStateEventHandler state = nullptr;
    CvxCameraArrivalHandler arrival = nullptr;
    void* context = nullptr;
};

class EventDispatcher {
public:
    EventDispatcher(
        Journal& journal, std::function<void()> poll, std::chrono::milliseconds pollPeriod);
    ~EventDispatcher();
    EventDispatcher(const EventDispatcher&) = delete;
    EventDispatcher& operator=(const EventDispatcher&) = delete;

    void Post(SimEvent event);
    // Runs the poll function on the next turn, before the next event.
    void PollSoon();
    void SetPollPeriod(std::chrono::milliseconds period);
    // Replaces the handler of a kind for a camera handle (arrival handlers use 0). When a callback
    // for that handle is running, waits until it has returned, unless called from the callback or
    // told not to wait: then a callback that was already on its way may still arrive.
    void SetHandler(EventKind kind, uintptr_t handle, const EventHandler& handler);
    void SetWaitForCallbacks(bool wait);
    bool OnDispatchThread() const;
    // Stops and joins the thread; queued events are dropped. Not from the dispatch thread.
    void Stop();

private:
    void Run();
    void Deliver(const SimEvent& event, const EventHandler* handler);

    Journal& journal_;
    std::function<void()> poll_;
    mutable std::mutex mutex_;
    std::chrono::milliseconds pollPeriod_;
    bool pollWanted_ = false;
    std::condition_variable idle_;
    std::deque<SimEvent> queue_;
    std::map<std::pair<EventKind, uintptr_t>, EventHandler> handlers_;
    std::optional<uintptr_t> running_;
    bool waitForCallbacks_ = true;
    WorkerThread worker_;
};

}  // namespace camvexsim
