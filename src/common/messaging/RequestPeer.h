#pragma once

#include "platform/TcpSocket.h"

#include <cstdint>

// Who sent the request that a request/reply handler is answering. The listener marks the
// request's connection while the handler runs on the calling thread; a handler that gives a
// channel of its own to the sender asks for the sender's user, looked up then, while the sender
// still waits for its reply.
class RequestPeer {
public:
    // What User answers when the system cannot tell: no process has it, so a channel kept for it
    // serves nobody.
    static constexpr uint32_t kNoUser = UINT32_MAX;

    // Marks the connection of the request that this thread answers while the scope lasts.
    class Scope {
    public:
        explicit Scope(SocketHandle connection);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        SocketHandle previous_;
    };

    // The user of the process at the other end of the request this thread answers; outside a
    // handler the process's own user (the system asks for itself); kNoUser when the system
    // cannot tell.
    static uint32_t User();
};
