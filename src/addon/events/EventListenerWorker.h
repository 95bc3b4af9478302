#pragma once

#include "OxwServiceAPI.pb.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

class MessagePort;

// One listener on one event channel: answers each event at once, queues it, and turns the oldest
// queued event into texts every 100 ms on a dispatcher thread of its own; the texts wait in a
// one-text mailbox until JavaScript takes them. Never destroyed: it lives until the process ends.
class EventListenerWorker {
public:
    // Longest event a channel accepts, and how many events may wait for the dispatcher; an event
    // beyond either is refused, so that a flooding sender cannot grow the process without end.
    static constexpr std::int32_t kMaxEventLength = 1024 * 1024;
    static constexpr std::size_t kMaxQueuedEvents = 1000;

    EventListenerWorker();
    EventListenerWorker(const EventListenerWorker&) = delete;
    EventListenerWorker& operator=(const EventListenerWorker&) = delete;

    void SetChannel(std::string name) { channel_ = std::move(name); }

    // Listens on the channel in request/reply mode, replacing a port it already had. False when
    // the channel's port cannot be listened on (another process holds it).
    bool Listen();

    // The reply to one event: ERROR without a worker, ERROR_INVALID_COMMAND for an empty or
    // unparsable event, ERROR when the queue is full, else SUCCESS once the event is queued.
    static oxwservice::common::protobuf::APIResponse::ResponseCode Accept(
        EventListenerWorker* worker, const std::uint8_t* data, std::int32_t length);

    // Hands one text to JavaScript: waits up to 100 times 100 ms for the mailbox to empty, then
    // overwrites what is pending.
    void SetStatus(const std::string& text);

    // Empties the mailbox; empty when nothing was pending.
    std::string TakeStatus();

    bool Running() const { return running_.load(); }

private:
    static void OnMessage(const std::uint8_t* data, std::int32_t length,
        std::unique_ptr<std::uint8_t[]>* reply, std::int32_t* replyLength, void* user);
    void DispatchLoop();
    std::unique_ptr<oxwservice::common::protobuf::APICommand> TakeOldest();

    std::atomic<bool> running_{true};
    std::string channel_;
    std::unique_ptr<MessagePort> port_;
    std::mutex queueMutex_;
    std::deque<std::unique_ptr<oxwservice::common::protobuf::APICommand>> queue_;
    std::mutex statusMutex_;
    std::string status_;
    std::thread dispatcher_;
};
