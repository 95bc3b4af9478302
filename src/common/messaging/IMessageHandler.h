#pragma once

#include <cstdint>
#include <memory>

// What a listener hands each received message to. data stays valid only during the call. In
// request/reply mode the handler may leave a reply (allocated with new[]) and its length, which
// the listener sends back framed; leaving it empty sends nothing. In streaming mode both reply
// pointers are null.
class IMessageHandler {
public:
    virtual void HandleMessage(const uint8_t* data, int32_t length,
        std::unique_ptr<uint8_t[]>* reply, int32_t* replyLength)
        = 0;
    // Called, where the listener runs its handler on a thread apart, on the listener's own thread
    // as soon as a request has arrived whole, before it waits its turn; data stays valid only
    // during the call.
    virtual void MessageArrived(const uint8_t* /*data*/, int32_t /*length*/) { }

protected:
    // Never destroyed through this interface.
    ~IMessageHandler() = default;
};
