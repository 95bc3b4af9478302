/*
 * Keeps one zeroed heap block per buffer, replaced whole on each allocation.
 */
#include "upnp/ptp/cPTPBUF.h"

#include <cstdlib>
#include <new>

cPTPBUF::~cPTPBUF()
{
    std::free(block_);
}

std::uint8_t* cPTPBUF::allocate(std::uint64_t n)
{
    std::free(block_);
    // Cleared first, so a failed allocation leaves an empty buffer instead of stale sizes.
    block_ = nullptr;
    capacity_ = 0;
    received = 0;
    if (n > (1ull << 32)) {
        return nullptr;
    }
    block_ = static_cast<std::uint8_t*>(std::calloc(1, static_cast<std::size_t>(n) + headerRoom_));
    if (block_ == nullptr) {
        return nullptr;
    }
    capacity_ = n;
    return block_ + headerRoom_;
}
