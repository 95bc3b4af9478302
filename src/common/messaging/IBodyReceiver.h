#pragma once

#include <cstdint>

// Lets a streaming listener receive the body of a message straight into memory its receiver
// gives, instead of into a buffer of the listener's own that the handler would copy from. The
// listener reads a message's first HeadLength() bytes, asks where the rest goes, and receives it
// there; the wire format does not change. Every call comes from the listener's thread.
class IBodyReceiver {
public:
    // Bytes of each message that the receiver needs to place its body.
    virtual int32_t HeadLength() = 0;
    // Where the length - HeadLength() bytes after the head go; null hands the whole message to
    // the handler as usual.
    virtual uint8_t* BodyDestination(const uint8_t* head, int32_t length) = 0;
    // Ends a BodyDestination that gave memory: complete when the whole body arrived there, not
    // when the connection failed or closed first (the memory then holds part of a body).
    virtual void BodyReceived(const uint8_t* head, int32_t length, bool complete) = 0;

protected:
    // Never destroyed through this interface.
    ~IBodyReceiver() = default;
};
