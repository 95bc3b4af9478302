#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <vector>

// TCP on the IPv4 loopback address, our stand-in for WinSock. A handle is a plain descriptor and
// -1 means none. Sends never raise SIGPIPE, and every connected socket has Nagle's delay off so
// that a small request is not held back behind its reply.
using SocketHandle = int;
inline constexpr SocketHandle kNoSocket = -1;

namespace tcp {

// The moment by which a call must be done. kNoDeadline leaves the socket's own time-outs in force.
using Deadline = std::chrono::steady_clock::time_point;
inline constexpr Deadline kNoDeadline = Deadline::max();

// A connected socket to 127.0.0.1:port, or -1.
SocketHandle Connect(int port);

// The same, waiting at most `timeout` for the listener to take the connection and giving up as
// soon as `cancelled` turns true. A listener whose queue is full drops the handshake, and a plain
// connect then waits for minutes.
SocketHandle Connect(
    int port, std::chrono::milliseconds timeout, const std::atomic<bool>& cancelled);

// A socket bound to 127.0.0.1:port, not yet listening, with SO_REUSEADDR so that a listener can
// come back on its port at once after a restart. -1 when the port is taken or out of range.
SocketHandle Bind(int port);

// Puts a bound socket into listening state with the system's maximum backlog.
bool Listen(SocketHandle listening);

// The next connection, or -1. A failure that concerns only the one connection being accepted
// (it was reset meanwhile, a signal came) is retried inside.
SocketHandle Accept(SocketHandle listening);

// Sends all of size bytes and then all of moreSize bytes, gathered into as few system calls as
// the socket allows. True only when every byte went out, and before the deadline.
bool SendAll(SocketHandle socket, const void* data, size_t size, const void* more = nullptr,
    size_t moreSize = 0, Deadline deadline = kNoDeadline);

// One receive of up to size bytes: the count received, 0 when the peer has closed, -1 on an error
// or when the receive time-out or the deadline passed.
int64_t Receive(SocketHandle socket, void* data, size_t size, Deadline deadline = kNoDeadline);

// What Receive without waiting answers when nothing has arrived yet.
inline constexpr int64_t kNothingWaiting = -2;

// One receive of what has already arrived, up to size bytes, without waiting: the count, 0 when
// the peer has closed, kNothingWaiting, or -1 on an error.
int64_t ReceiveWaiting(SocketHandle socket, void* data, size_t size);

// One send of what fits now of size bytes and then moreSize bytes, without waiting: the count
// sent, kNothingWaiting when nothing fits, or -1 on an error (the peer gone among them).
int64_t SendWaiting(SocketHandle socket, const void* data, size_t size, const void* more = nullptr,
    size_t moreSize = 0);

// Waits until a socket of the first list can be read or one of the second can be written without
// blocking (a close or an error counts too) or the time-out passes; the two flag lists tell which.
// A negative time-out waits without end. False when the wait itself failed.
bool WaitReady(const std::vector<SocketHandle>& readable, const std::vector<SocketHandle>& writable,
    std::vector<bool>& readReady, std::vector<bool>& writeReady, std::chrono::milliseconds timeout);

// Waits until at least one of the sockets can be read without blocking (data, a new connection,
// a close or an error) or the time-out passes; ready tells which. A negative time-out waits
// without end. False when the wait itself failed.
bool WaitReadable(const std::vector<SocketHandle>& sockets, std::vector<bool>& ready,
    std::chrono::milliseconds timeout);

// Receive and send time-outs; a blocked call fails once the peer has been silent this long.
bool SetTimeouts(SocketHandle socket, std::chrono::milliseconds timeout);
// Only the send time-out: a send that the peer has not made room for this long fails.
bool SetSendTimeout(SocketHandle socket, std::chrono::milliseconds timeout);

// Wakes any thread blocked on the socket; the descriptor stays valid until Close.
void ShutdownSend(SocketHandle socket);
void ShutdownBoth(SocketHandle socket);

// A second handle of the same socket, or -1: shutting either down wakes both, and closing one
// leaves the other valid.
SocketHandle Duplicate(SocketHandle socket);

void Close(SocketHandle socket);

}  // namespace tcp
