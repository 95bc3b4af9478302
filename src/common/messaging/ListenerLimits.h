#pragma once

#include "common/messaging/Framing.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

// How many first bytes of a long request tell whether it may be long.
inline constexpr size_t kMessageHeadBytes = 16;

struct ListenerLimits {
    // Longest message the listener accepts.
    int32_t maxMessageLength = kMaxFrameLength;
    // A request/reply peer that stays silent this long is dropped, so that one stuck client cannot
    // hold the channel.
    std::chrono::milliseconds peerTimeout{10000};
    // A listener serves only peers held by this process, where the system can tell which process
    // holds them; others are closed (a request/reply peer unanswered). 0: any peer.
    int32_t peerProcess = 0;
    // That process is this process's parent: once it has ended (this process has another parent),
    // no peer is served, whatever process has taken its id since.
    bool peerIsParent = false;
    // A streaming listener serves only a peer of a process of this user, where the system can
    // tell whose it is; others are closed. None: any user.
    std::optional<uint32_t> peerUser;
    // A request longer than this must show from its first bytes (the first kMessageHeadBytes,
    // or all of a shorter one) that it is of a kind allowed more (largeAllowed); others are
    // dropped unread. 0: only maxMessageLength holds.
    int32_t plainMessageLength = 0;
    std::function<bool(const uint8_t* head, size_t size)> largeAllowed;
    // What the requests still arriving may buffer together beyond the first 64 KiB each (which
    // every real command of a small kind fits); a request that would need more is dropped. 0: no
    // such budget.
    size_t mostBufferedBytes = 0;
    // A request/reply listener runs its handler on a thread apart, in the order the requests
    // arrived, and goes on reading meanwhile; each request is shown to MessageArrived first.
    bool dispatchApart = false;
};
