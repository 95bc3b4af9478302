/*
 * Runs one worker on a pthread that shares a heap State with its owner. The resumed event holds
 * the worker back until the owner lets it go, and the finished event tells the owner that the
 * function has returned. The order is create, resume, then stop or join, after which the exit code
 * can be read.
 */
#include "common/wsupport/cTHREAD.h"

#include "common/wsupport/SupportLog.h"

#include <atomic>
#include <string>

cTHREAD::~cTHREAD()
{
    stop();
}

void* cTHREAD::start(void* raw)
{
    auto* state = static_cast<State*>(raw);
    waitForEvent(state->resumed, kInfinite);
    if (state->function != nullptr) {
        state->result = state->function(state->argument);
    }
    state->finished.set();
    return nullptr;
}

bool cTHREAD::create(Function function, void* argument, std::uint32_t stackKiB)
{
    if (state_ != nullptr) {
        if (!ended(0)) {
            return false;
        }
        // The old thread has finished, so this only joins it and frees its State.
        stop();
    }
    auto state = std::make_unique<State>();
    state->function = function;
    state->argument = argument;
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) {
        return false;
    }
    if (stackKiB > 0) {
        pthread_attr_setstacksize(&attributes, static_cast<std::size_t>(stackKiB) * 1024);
    }
    const int created = pthread_create(&thread_, &attributes, &cTHREAD::start, state.get());
    pthread_attr_destroy(&attributes);
    if (created != 0) {
        return false;
    }
    static std::atomic<std::uint32_t> lastId{0};
    // The worker keeps a raw pointer to the State; moving the owner leaves the State where it is.
    state_ = std::move(state);
    running_ = true;
    id_ = ++lastId;
    return true;
}

int cTHREAD::resume()
{
    if (state_ == nullptr) {
        return -1;
    }
    state_->resumed.set();
    return 0;
}

bool cTHREAD::ended(std::uint32_t timeoutMs)
{
    if (state_ == nullptr) {
        return true;
    }
    return waitForEvent(state_->finished, timeoutMs) == 0;
}

void cTHREAD::stop()
{
    if (state_ == nullptr) {
        return;
    }
    // A thread that was never resumed would never see its stop event.
    state_->resumed.set();
    bool done = false;
    for (int step = 0; step < kStopSteps && !done; ++step) {
        done = ended(kStopStepMs);
    }
    if (!done) {
        supportLog("worker thread did not end within " + std::to_string(kStopSteps * kStopStepMs)
            + " ms; waiting for it to end");
    }
    join();
}

void cTHREAD::join()
{
    if (state_ == nullptr) {
        return;
    }
    // A worker still suspended would block pthread_join for ever.
    state_->resumed.set();
    if (running_) {
        pthread_join(thread_, nullptr);
        running_ = false;
    }
    // Read and freed only after the join, when the worker no longer touches the State.
    exitCode_ = state_->result;
    state_.reset();
}
