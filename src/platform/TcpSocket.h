#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

// TCP on the IPv4 loopback address, our stand-in for WinSock. A handle is a plain descriptor and
// -1 means none. Sends never raise SIGPIPE, and every connected socket has Nagle's delay off so
// that a small request is not held back behind its reply.
using SocketHandle = int;
inline constexpr SocketHandle kNoSocket = -1;

namespace tcp {

// A connected socket to 127.0.0.1:port, or -1.
SocketHandle Connect(int port);

// A socket bound to 127.0.0.1:port, not yet listening, with SO_REUSEADDR so that a listener can
// come back on its port at once after a restart. -1 when the port is taken or out of range.
SocketHandle Bind(int port);

// Puts a bound socket into listening state with the system's maximum backlog.
bool Listen(SocketHandle listening);

// The next connection, or -1. A failure that concerns only the one connection being accepted
// (it was reset meanwhile, a signal came) is retried inside.
SocketHandle Accept(SocketHandle listening);

// Sends all of size bytes and then all of moreSize bytes, gathered into as few system calls as
// the socket allows. True only when every byte went out.
bool SendAll(SocketHandle socket, const void* data, size_t size, const void* more = nullptr,
    size_t moreSize = 0);

// One receive of up to size bytes: the count received, 0 when the peer has closed, -1 on an error
// or when the receive time-out passed.
int64_t Receive(SocketHandle socket, void* data, size_t size);

// Receive and send time-outs; a blocked call fails once the peer has been silent this long.
bool SetTimeouts(SocketHandle socket, std::chrono::milliseconds timeout);

// Wakes any thread blocked on the socket; the descriptor stays valid until Close.
void ShutdownSend(SocketHandle socket);
void ShutdownBoth(SocketHandle socket);

void Close(SocketHandle socket);

}  // namespace tcp
