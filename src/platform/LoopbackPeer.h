#pragma once

#include "platform/TcpSocket.h"

#include <cstdint>
#include <optional>

// Which process holds the other end of a loopback connection, our stand-in for the owning-process
// column of the system's TCP table: the other end's socket is found by its addresses in
// /proc/net/tcp (or /proc/net/tcp6, for a socket of the IPv6 family), and the process by that
// socket among its descriptors.
// True when the process holds it, false when it does not, none when the system cannot tell (the
// other end is gone, or the tables cannot be read).
std::optional<bool> LoopbackPeerIsProcess(SocketHandle connection, int32_t pid);
