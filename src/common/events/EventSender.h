#pragma once

#include "base/WorkerThread.h"
#include "common/events/Event.h"

#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

namespace oxwservice::common::protobuf {
class APICommand;
}

class MessagePort;

// A thread that sends events, one at a time in queue order: it waits each event's delay, runs its
// Send and pauses 10 ms, or 250 ms while the queue is empty.
class EventSender {
public:
    // Starts the thread; its start and end are logged under the name.
    explicit EventSender(std::string name = "event sender");
    // Stops and joins the thread, then deletes what is still queued without sending it.
    ~EventSender();
    EventSender(const EventSender&) = delete;
    EventSender& operator=(const EventSender&) = delete;

    // Takes ownership; an urgent event goes to the front of the queue, any other to the back.
    void AddEvent(std::unique_ptr<Event> event);
    // Deletes every queued event without sending it.
    void Clear();
    // For the owner's stop, which must not wait on a client that never answers: the delivery in
    // flight fails at once, no later one waits for a reply or pauses, and the thread takes no
    // further event. The destructor still joins the thread.
    void Interrupt();

private:
    friend class EventDelivery;

    void Run();
    // Keeps the port of the delivery in flight on the sender's thread, so that Interrupt reaches
    // it; false, and nothing kept, once the sender is interrupted.
    bool BeginDelivery(MessagePort& port);
    void EndDelivery();

    const std::string name_;
    std::deque<std::unique_ptr<Event>> queue_;
    std::mutex mutex_;
    std::mutex deliveryMutex_;
    MessagePort* delivery_ = nullptr;
    bool interrupted_ = false;
    WorkerThread worker_;
};

// One delivery of an event command: made on an EventSender's thread, the sender's Interrupt fails
// the port's Request at once and ends the pauses; made elsewhere it only pauses.
class EventDelivery {
public:
    explicit EventDelivery(MessagePort& port);
    ~EventDelivery();
    EventDelivery(const EventDelivery&) = delete;
    EventDelivery& operator=(const EventDelivery&) = delete;

    // False once the sender was interrupted: nothing is to be sent any more.
    bool Live() const { return live_; }
    // False when the sender was interrupted before the pause ended.
    bool Pause(std::chrono::milliseconds pause);

private:
    EventSender* const sender_;
    const bool live_;
};

// Delivers one event command request/reply to the channel, up to 2 x count + 1 times 500 ms
// apart (no pause after the last), until the reply is SUCCESS. While the process is headless
// nothing is sent and the result is true. On an EventSender's thread the sender's Interrupt ends
// it.
bool SendEventCommand(
    const oxwservice::common::protobuf::APICommand& command, const std::string& channel, int count);
