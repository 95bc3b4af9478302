#pragma once

#include "common/events/EventSender.h"

#include <memory>

// The service's events on two threads: the time-outs of stream requests on one of their own,
// every other event on the event sender's. A time-out is due the moment it is queued and its work
// is short, while the camera searches and session starts that other events run take seconds
// each; queued behind them, a request would outlive its time-out by as long as they take.
class ServiceEventSender {
public:
    ServiceEventSender() = default;
    ServiceEventSender(const ServiceEventSender&) = delete;
    ServiceEventSender& operator=(const ServiceEventSender&) = delete;

    // Takes ownership and queues the event on its thread, as EventSender::AddEvent does.
    void AddEvent(std::unique_ptr<Event> event);
    // Deletes every event queued on either thread without sending it.
    void Clear();
    // EventSender::Interrupt of both threads.
    void Interrupt();

private:
    EventSender events_;
    EventSender timeouts_{"stream request time-out sender"};
};
