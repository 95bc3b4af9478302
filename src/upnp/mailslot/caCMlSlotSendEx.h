#pragma once

#include "upnp/mailslot/caCMlSlotSend.h"

#include <cstddef>
#include <cstdint>
#include <memory>

// A sender that keeps one message buffer for its owner to fill.
class caCMlSlotSendEx : public caCMlSlotSend {
public:
    caCMlSlotSendEx() = default;
    ~caCMlSlotSendEx() override = default;

    // Frees the current buffer and allocates size bytes, zeroed (none for 0 or without memory).
    std::uint8_t* allocBuf(std::size_t size);
    void freeBuf();
    std::uint8_t* getBuf() const { return buffer_.get(); }
    std::size_t getBufSize() const { return size_; }

private:
    std::unique_ptr<std::uint8_t[]> buffer_;
    std::size_t size_ = 0;
};
