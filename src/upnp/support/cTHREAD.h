#pragma once

#include "common/wsupport/cTHREAD.h"

#include <cstdint>

namespace upnp {

// The detector's worker-thread holder. Threads start suspended so that the owner can keep the
// id before the thread runs. A thread is never killed: its owner sets the thread's stop event and
// then stops the holder, which logs a thread that is late and waits for it, so that no lock or
// object the thread holds is left half-changed.
class cTHREAD : private ::cTHREAD {
public:
    using Function = ::cTHREAD::Function;
    // The longest wait before a late thread is logged.
    static constexpr std::uint32_t kStopWaitMs = kStopSteps * kStopStepMs;

    cTHREAD() = default;
    ~cTHREAD() { stop(); }
    cTHREAD(const cTHREAD&) = delete;
    cTHREAD& operator=(const cTHREAD&) = delete;

    // False while a previous thread still runs (a finished one is stopped first) or when the
    // thread cannot be made; hands out the thread's id.
    bool create(std::uint32_t stackKiB, Function routine, void* argument, std::uint32_t* threadId);
    // -1 without a thread.
    int resume() { return ::cTHREAD::resume(); }
    // True when there is no thread or it ended within the time-out.
    bool isStopped(std::uint32_t timeoutMs) { return ended(timeoutMs); }
    // Waits up to waitMs for the end; a later thread is logged once and waited for until it ends.
    // True when it ended within waitMs (or there was none).
    bool stop(std::uint32_t waitMs = kStopWaitMs);

    using ::cTHREAD::exitCode;
    using ::cTHREAD::held;
    using ::cTHREAD::id;
};

}  // namespace upnp
