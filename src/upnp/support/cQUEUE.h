#pragma once

#include "common/wsupport/cQUEUE.h"

#include <cstdint>

namespace upnp {

// The detector's queue: the bounded pointer queue of the support library, with the detector's
// warning line for an empty take and a wait that reports its last error.
class cQUEUE : public ::cQUEUE {
public:
    using ::cQUEUE::cQUEUE;

    // As the base; an empty queue also writes the warning line.
    std::uint32_t dataOut(void** item, std::uint32_t lockTimeoutMs);
    // Waits for an item or the stop event; lastError is 258 after the time-out, else 0.
    std::uint32_t waitData(
        WaitEvent* stop, std::uint32_t timeoutMs, bool* stopped, std::uint32_t* lastError);
};

}  // namespace upnp
