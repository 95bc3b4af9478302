/*
 * Hands out handles from one process-wide atomic counter, so concurrent callers get different
 * values.
 */
#include "upnp/server/ObjectHandle.h"

#include <atomic>

namespace upnp {

std::uint32_t newObjectHandle()
{
    // The start is a multiple of 0x10, so a wrapping counter lands exactly on 0, which the loop
    // skips.
    static std::atomic<std::uint32_t> next{0x00A10000};
    std::uint32_t handle = next.fetch_add(0x10);
    while (handle == 0) {
        handle = next.fetch_add(0x10);
    }
    return handle;
}

}  // namespace upnp
