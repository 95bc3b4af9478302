#pragma once

#include "common/messaging/IncomingRequest.h"

#include <chrono>
#include <cstdint>
#include <memory>

// A reply the request/reply listener is sending, taken out in whatever pieces the peer makes room
// for, so that a peer that does not read holds up nobody else's request. The whole reply must be
// out within the time limit, as a request must arrive within it; a peer that falls behind that is
// dropped.
class OutgoingReply {
public:
    using Clock = IncomingRequest::Clock;
    enum class State { Sending, Done, Failed };

    // Takes over the answered request, whose connection carries the reply.
    OutgoingReply(std::unique_ptr<IncomingRequest> request, std::unique_ptr<uint8_t[]> payload,
        int32_t length, std::chrono::milliseconds timeLimit);
    OutgoingReply(const OutgoingReply&) = delete;
    OutgoingReply& operator=(const OutgoingReply&) = delete;

    // Sends what the peer has room for now.
    State SendWaiting();
    bool Expired(Clock::time_point now) const { return now >= deadline_; }
    Clock::time_point Deadline() const { return deadline_; }
    SocketHandle Socket() const { return request_->Connection().connection; }
    // The bytes it holds until it is out.
    size_t Size() const { return static_cast<size_t>(length_); }

private:
    std::unique_ptr<IncomingRequest> request_;
    uint8_t header_[kFrameHeaderSize] = {};
    std::unique_ptr<uint8_t[]> payload_;
    int32_t length_ = 0;
    size_t sent_ = 0;
    Clock::time_point deadline_;
};
