#pragma once

#include "common/messaging/BufferBudget.h"
#include "common/messaging/Framing.h"
#include "common/messaging/ListenerLimits.h"
#include "common/messaging/LoopbackSocket.h"

#include <chrono>
#include <cstdint>
#include <vector>

// One request a request/reply listener is reading, taken in whatever pieces arrive so that the
// listener can read many peers at once. The message must arrive whole within the time limit: a
// silent peer is dropped that long after it connected, a slow one that long after its first
// byte. The payload grows with what has arrived, so a large length alone costs no memory; its
// growth past the first step is taken from the listener's budget, and a long request must show
// from its first bytes that its kind may be long.
class IncomingRequest {
public:
    using Clock = std::chrono::steady_clock;
    enum class State { Reading, Complete, Failed };

    // Takes over the accepted peer. The budget outlives the request.
    IncomingRequest(SocketHandle peer, const ListenerLimits& limits, BufferBudget& budget);
    ~IncomingRequest();
    IncomingRequest(const IncomingRequest&) = delete;
    IncomingRequest& operator=(const IncomingRequest&) = delete;

    // Reads what has arrived. Complete once the whole message is in (a length of 0 or below has
    // no payload); Failed when the peer closed or failed first, the length is above the cap, a
    // long request is not of a kind allowed to be, or the budget has no room for the rest.
    State ReadWaiting();
    bool Expired(Clock::time_point now) const { return now >= deadline_; }
    Clock::time_point Deadline() const { return deadline_; }

    // Whether any byte of the message has arrived.
    bool Started() const { return headerReceived_ > 0; }

    // The connection, for the reply.
    LoopbackSocket& Connection() { return connection_; }
    int32_t Length() const { return length_; }
    const uint8_t* Payload() const { return payload_.data(); }

private:
    bool HeaderComplete() const { return headerReceived_ == sizeof header_; }
    // Makes room for what arrives next; false when the budget has none.
    bool Grow();
    // Whether a request of this length may go on, once its first bytes are in.
    bool HeadAllowed() const;

    LoopbackSocket connection_;
    const ListenerLimits& limits_;
    BufferBudget& budget_;
    // The part of the payload's buffer taken from the budget.
    size_t budgeted_ = 0;
    // A long request whose first bytes have not yet shown its kind.
    bool headPending_ = false;
    Clock::time_point deadline_;
    uint8_t header_[kFrameHeaderSize] = {};
    size_t headerReceived_ = 0;
    int32_t length_ = 0;
    std::vector<uint8_t> payload_;
    size_t payloadReceived_ = 0;
};
