#pragma once

#include "common/messaging/IBodyReceiver.h"

#include <cstdint>
#include <memory>

class InputStream;

// Receives the rows of an input stream's frame messages straight into a free slot of the
// stream's frame pool, which Release then publishes: a frame reaches the pool without being
// copied out of a received message, and into memory the pool keeps from frame to frame. A body
// that breaks off is discarded and leaves the latest frame as it was. Messages that are no whole
// BGRA frame, and frames for a picture or an animation, go to the listener's handler as before.
// Used by the stream's listener thread only.
class InputStreamFrameReceiver final : public IBodyReceiver {
public:
    explicit InputStreamFrameReceiver(InputStream& stream)
        : stream_(stream)
    { }

    int32_t HeadLength() override;
    uint8_t* BodyDestination(const uint8_t* head, int32_t length) override;
    void BodyReceived(const uint8_t* head, int32_t length, bool complete) override;

private:
    InputStream& stream_;
    // The pool slot the body goes into, or null.
    uint8_t* slot_ = nullptr;
    // Where the body of a frame the pool refused (its size not yet taken) goes to be dropped.
    std::unique_ptr<uint8_t[]> refused_;
};
