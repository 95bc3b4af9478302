#pragma once

#include "base/WorkerThread.h"

#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

class MessagePort;

// The one deadline that an owner's end gives the requests its objects make of their clients
// (the service's stop, of its virtual-camera clients): once set, no request waits for its client
// past it, whether it began before or after, and one made at or after it is not sent. Until then
// a request is a plain one.
class RequestDeadline {
public:
    using Clock = std::chrono::steady_clock;

    RequestDeadline() = default;
    ~RequestDeadline();
    RequestDeadline(const RequestDeadline&) = delete;
    RequestDeadline& operator=(const RequestDeadline&) = delete;

    // Sends the command on the port (its target set) and tells whether the client answered
    // SUCCESS, within the deadline when there is one.
    bool Request(MessagePort& port, const std::string& command);
    // The deadline of every request from now on and of those waiting; replaces an earlier one.
    void Limit(Clock::time_point deadline);

private:
    bool Begin(MessagePort& port);
    void End(MessagePort& port);
    // Wakes the requests still waiting when the deadline passes.
    void Watch();

    std::mutex mutex_;
    std::optional<Clock::time_point> deadline_;
    std::vector<MessagePort*> inFlight_;
    // Last: stopped before the members it uses go.
    WorkerThread watcher_;
};
