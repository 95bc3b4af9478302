/*
 * Adds log lines and a last-error value to the base queue's take and wait, passing the base's
 * result codes through unchanged.
 */
#include "upnp/support/cQUEUE.h"

#include "upnp/log/dbgOut.h"

namespace upnp {

std::uint32_t cQUEUE::dataOut(void** item, std::uint32_t lockTimeoutMs)
{
    const std::uint32_t result = ::cQUEUE::dataOut(item, lockTimeoutMs);
    if (result == kEmpty) {
        dbgOut("dataOut |[WARNING] the queue holds no data");
    } else if (result == kLockTimeout) {
        dbgOut("dataOut |[FAILED] lock() %u ms", lockTimeoutMs);
    }
    return result;
}

std::uint32_t cQUEUE::waitData(
    WaitEvent* stop, std::uint32_t timeoutMs, bool* stopped, std::uint32_t* lastError)
{
    // The base gets a local flag, so a caller may pass null for stopped.
    bool byStop = false;
    const std::uint32_t result = ::cQUEUE::waitData(stop, timeoutMs, &byStop);
    if (stopped != nullptr) {
        *stopped = byStop;
    }
    if (lastError != nullptr) {
        *lastError = result == kWaitTimeout ? kWaitTimeout : 0;
    }
    return result;
}

}  // namespace upnp
