#include "common/messaging/RequestPeer.h"

#include "platform/LoopbackPeer.h"

#include <unistd.h>

namespace {

// The connection of the request the thread's handler answers; none outside a handler.
thread_local SocketHandle current = kNoSocket;

}  // namespace

RequestPeer::Scope::Scope(SocketHandle connection)
    : previous_(current)
{
    current = connection;
}

RequestPeer::Scope::~Scope()
{
    current = previous_;
}

uint32_t RequestPeer::User()
{
    if (current == kNoSocket) {
        return ::geteuid();
    }
    return LoopbackPeerUser(current).value_or(kNoUser);
}
