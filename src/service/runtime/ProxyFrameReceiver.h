#pragma once

#include "common/framechannel/FrameMessage.h"
#include "common/messaging/IBodyReceiver.h"

#include <cstdint>
#include <functional>
#include <memory>

// Receives the pixels of a camera proxy's frame messages into a block of its own, which the
// camera can take into its frame pool as it is: a frame then reaches the pool without being
// copied out of a received message. What is not a BGRA frame goes to the listener's handler as
// before. Used by the frame listener's thread only.
class ProxyFrameReceiver final : public IBodyReceiver {
public:
    // Hands a frame received whole on; the callee may trade the block for another of its size.
    using Deliver
        = std::function<void(int32_t width, int32_t height, std::unique_ptr<uint8_t[]>& pixels)>;

    explicit ProxyFrameReceiver(Deliver deliver)
        : deliver_(std::move(deliver))
    { }

    int32_t HeadLength() override { return static_cast<int32_t>(FrameMessage::kHeaderSize); }
    uint8_t* BodyDestination(const uint8_t* head, int32_t length) override;
    void BodyReceived(const uint8_t* head, int32_t length, bool complete) override;

private:
    Deliver deliver_;
    std::unique_ptr<uint8_t[]> block_;
    uint64_t blockSize_ = 0;
};
