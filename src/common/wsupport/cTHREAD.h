#pragma once

#include "common/wsupport/WaitEvent.h"

#include <cstdint>
#include <memory>
#include <pthread.h>

// One worker thread. It is created suspended and runs once resumed; it ends when its function
// returns, which the function does when its owner's stop event is set. A thread is never killed:
// stop waits for it, and one that is late is logged and then waited for until it ends, so that
// its locks and memory are never left half-changed.
class cTHREAD {
public:
    using Function = std::uint32_t (*)(void* argument);

    cTHREAD() = default;
    ~cTHREAD();
    cTHREAD(const cTHREAD&) = delete;
    cTHREAD& operator=(const cTHREAD&) = delete;

    // Fails while a held thread has not ended; a held thread that has ended is stopped first.
    bool create(Function function, void* argument, std::uint32_t stackKiB);
    // -1 without a thread, else 0.
    int resume();
    // True when there is no thread or it ended within the time-out.
    bool ended(std::uint32_t timeoutMs);
    // Waits for the end in steps of 100 ms; after 50 of them it logs the late thread once and goes
    // on waiting; then it forgets the thread.
    void stop();
    // Waits for the end without a limit, then forgets the thread; for owners that report a late
    // thread in their own way before they wait for it.
    void join();
    bool held() const { return state_ != nullptr; }
    std::uint32_t exitCode() const { return exitCode_; }
    // A number of this process's threads, given at create, that names the thread in log lines.
    std::uint32_t id() const { return id_; }

    static constexpr std::uint32_t kStopStepMs = 100;
    static constexpr int kStopSteps = 50;

private:
    struct State {
        Function function = nullptr;
        void* argument = nullptr;
        WaitEvent resumed{true};
        WaitEvent finished{true};
        std::uint32_t result = 0;
    };
    static void* start(void* state);

    std::unique_ptr<State> state_;
    pthread_t thread_{};
    bool running_ = false;
    std::uint32_t exitCode_ = 0;
    std::uint32_t id_ = 0;
};
