/*
 * Manages the sender's single buffer and its size together; each allocBuf call ends the pointer
 * given out before.
 */
#include "upnp/mailslot/caCMlSlotSendEx.h"

#include <new>

std::uint8_t* caCMlSlotSendEx::allocBuf(std::size_t size)
{
    freeBuf();
    if (size == 0) {
        return nullptr;
    }
    buffer_.reset(new (std::nothrow) std::uint8_t[size]());
    size_ = buffer_ != nullptr ? size : 0;
    return buffer_.get();
}

void caCMlSlotSendEx::freeBuf()
{
    buffer_.reset();
    size_ = 0;
}
