#pragma once

#include "platform/sync/SyncHandle.h"

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

// Our stand-in for a Windows thread's message queue: other threads post work to a thread, which
// runs it when it dispatches its messages, so that callbacks arrive on the thread that asked for
// them (as a single-threaded apartment receives them through its message loop).
namespace Sync {

class MessageQueue {
public:
    using Message = std::function<void()>;

    // The calling thread's queue, made at its first use; it is closed when its thread ends.
    static std::shared_ptr<MessageQueue> ForCurrentThread();

    // False when the queue's thread has ended (the message is dropped).
    bool Post(Message message);
    bool HasMessages() const;
    // Runs the messages queued so far, in their order, on the calling thread; the number run.
    std::size_t Dispatch();
    void Close();

private:
    mutable std::mutex mutex_;
    std::deque<Message> messages_;
    bool closed_ = false;
};

// Waits for any of the handles (up to 63) or for a message in the calling thread's queue: the
// index of the signalled handle as WaitForObjects gives it, handles.size() when a message waits
// (messages already queued count), kWaitTimeout or kWaitFailed.
uint32_t MsgWaitForMultipleObjects(const std::vector<SyncHandle>& handles, uint32_t timeoutMs);

}  // namespace Sync
