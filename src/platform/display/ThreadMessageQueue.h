#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

// The message queue of a thread: other threads of the platform post work to it (a frame pool's
// FrameArrived), and the thread runs it when it pumps its messages.
struct MSG {
    std::function<void()> handler;
};

class ThreadMessageQueue {
public:
    // The calling thread's queue, made on first use; it lives as long as a holder keeps it.
    static std::shared_ptr<ThreadMessageQueue> Current();

    void Post(std::function<void()> handler);
    // Takes the oldest message; false when none waits.
    bool Take(MSG& message);

private:
    std::mutex mutex_;
    std::deque<MSG> messages_;
};

// PM_REMOVE is the only mode: a message that is looked at is taken.
inline constexpr unsigned kPmRemove = 1;
bool PeekMessageA(MSG* message, void* window, unsigned first, unsigned last, unsigned remove);
// Nothing to translate: posted work carries no keys.
bool TranslateMessage(const MSG* message);
// Runs the message's handler.
long DispatchMessageA(const MSG* message);
