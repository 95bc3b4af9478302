#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// IPv4 TCP and UDP sockets to any address, all non-blocking: our stand-in for WinSock's sockets
// in the Wi-Fi code. A handle is a plain descriptor, -1 means none. Sends never raise SIGPIPE.
namespace netsock {

using Handle = int;
inline constexpr Handle kNone = -1;

// Results of Receive and Send besides a byte count.
inline constexpr std::int64_t kWouldBlock = -2;
inline constexpr std::int64_t kFailed = -1;

Handle CreateTcp();
Handle CreateUdp();

enum class ConnectStart { Started, Failed };
// Resolves host (IPv4, the port as decimal text) and starts connecting to its first address; the
// completion is reported by the event selector. error gets the failure's errno.
ConnectStart Connect(Handle socket, const std::string& host, std::uint16_t port, int* error);

bool SetKeepAlive(Handle socket, bool on);
bool SetNoDelay(Handle socket, bool on);
bool SetReuseAddress(Handle socket, bool on);
// SO_RCVBUF or SO_SNDBUF, or fallback when it cannot be read.
std::size_t ReceiveBufferSize(Handle socket, std::size_t fallback);
std::size_t SendBufferSize(Handle socket, std::size_t fallback);
// The pending error of the socket (SO_ERROR), 0 when none.
int PendingError(Handle socket);

// The socket's own address and port (host byte order).
bool LocalAddress(Handle socket, std::string* address, std::uint16_t* port);
bool PeerAddress(Handle socket, std::string* address, std::uint16_t* port);

bool Bind(Handle socket, const std::string& address, std::uint16_t port);
bool Listen(Handle socket);
// A new non-blocking connection, or kNone (kNone also when nothing waits).
Handle Accept(Handle listening);

// A byte count, 0 when the peer has closed (Receive), kWouldBlock or kFailed.
std::int64_t Receive(Handle socket, void* data, std::size_t size);
std::int64_t Send(Handle socket, const void* data, std::size_t size);
std::int64_t SendTo(Handle socket, const std::string& address, std::uint16_t port, const void* data,
    std::size_t size);
std::int64_t ReceiveFrom(
    Handle socket, void* data, std::size_t size, std::string* address, std::uint16_t* port);

bool SetReceiveTimeout(Handle socket, std::uint32_t milliseconds);
void ShutdownSend(Handle socket);
void ShutdownBoth(Handle socket);
void Close(Handle socket);

}  // namespace netsock
