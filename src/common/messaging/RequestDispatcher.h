#pragma once

#include "base/WorkerThread.h"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

class IMessageHandler;
class IncomingRequest;
class OutgoingReply;

// Runs a request/reply listener's handler on a thread of its own, one request at a time in the
// order the requests arrived, so that the listener goes on reading and accepting while one takes
// long. A reply goes out from this thread as far as the peer has room; the rest is handed back
// for the listener to send on beside its other replies.
class RequestDispatcher {
public:
    RequestDispatcher(IMessageHandler& handler, std::chrono::milliseconds replyTimeLimit);
    ~RequestDispatcher();
    RequestDispatcher(const RequestDispatcher&) = delete;
    RequestDispatcher& operator=(const RequestDispatcher&) = delete;

    // False when the thread could not be started.
    bool Start();
    // Joins the thread once the request it runs is answered; those still waiting are dropped.
    void Stop();

    // Queues a request that has arrived whole; false, dropping it, when the queue is full.
    bool Queue(std::unique_ptr<IncomingRequest> request);
    // The replies whose peers had no room for all of them.
    std::vector<std::unique_ptr<OutgoingReply>> TakeReplies();
    // Whether a request waits or runs, or a reply waits to be taken.
    bool Busy();

private:
    void Run();

    IMessageHandler& handler_;
    const std::chrono::milliseconds replyTimeLimit_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    bool running_ = false;
    std::deque<std::unique_ptr<IncomingRequest>> waiting_;
    std::vector<std::unique_ptr<OutgoingReply>> handedBack_;
    // Last: stopped before the members it uses go.
    WorkerThread worker_;
};
