/*
 * Builds a length-prefixed frame from a handler's answer and sends it in as many calls as the peer
 * needs. sent_ carries the position from one call to the next.
 */
#include "common/messaging/OutgoingReply.h"

OutgoingReply::OutgoingReply(std::unique_ptr<IncomingRequest> request,
    std::unique_ptr<uint8_t[]> payload, int32_t length, std::chrono::milliseconds timeLimit)
    : request_(std::move(request))
    , payload_(std::move(payload))
    , length_(length > 0 ? length : 0)
    , deadline_(Clock::now() + timeLimit)
{
    const auto value = static_cast<uint32_t>(length);
    // Low byte first on any host: a length of 5 gives 5, 0, 0, 0. A negative length is written as
    // it is, with no payload behind it.
    for (int32_t index = 0; index < kFrameHeaderSize; ++index) {
        header_[index] = static_cast<uint8_t>(value >> (8 * index));
    }
}

OutgoingReply::State OutgoingReply::SendWaiting()
{
    const size_t total = sizeof header_ + static_cast<size_t>(length_);
    while (sent_ < total) {
        // sent_ counts header and payload together: past a 4-byte header, 6 sent means inHeader 0
        // and bodyAt 2.
        const size_t inHeader = sent_ < sizeof header_ ? sizeof header_ - sent_ : 0;
        const size_t bodyAt = sent_ < sizeof header_ ? 0 : sent_ - sizeof header_;
        const int64_t sent = tcp::SendWaiting(Socket(), header_ + (sizeof header_ - inHeader),
            inHeader, payload_.get() + bodyAt, static_cast<size_t>(length_) - bodyAt);
        if (sent == tcp::kNothingWaiting)
            return State::Sending;
        if (sent <= 0)
            return State::Failed;
        sent_ += static_cast<size_t>(sent);
    }
    return State::Done;
}
