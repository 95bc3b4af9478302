/*
 * Starts worker threads through the base holder and ends them by resuming, waiting a limited time
 * and then joining without a limit.
 */
#include "upnp/support/cTHREAD.h"

#include "upnp/log/dbgOut.h"

namespace upnp {

bool cTHREAD::create(
    std::uint32_t stackKiB, Function routine, void* argument, std::uint32_t* threadId)
{
    if (!::cTHREAD::create(routine, argument, stackKiB)) {
        dbgOut("create |[FAILED] the thread was not started");
        return false;
    }
    if (threadId != nullptr) {
        *threadId = id();
    }
    return true;
}

bool cTHREAD::stop(std::uint32_t waitMs)
{
    if (!held()) {
        return true;
    }
    // A thread that was never resumed could not end, and the join below would wait forever.
    resume();
    const bool inTime = ended(waitMs);
    if (!inTime) {
        dbgOut(
            "stop |[WARNING] thread 0x%.8x did not end within %u ms; waiting for it", id(), waitMs);
    }
    join();
    return inTime;
}

}  // namespace upnp
