#pragma once

#include "platform/TcpSocket.h"

#include <cstdint>
#include <optional>
#include <vector>

// The user of the process that made the socket at the other end of a loopback connection, asked
// of the kernel by the connection's four addresses. The other end may be a connection that its
// listener has not accepted yet, which is its listener's user's. None when the system cannot tell
// (no such socket, or only what is left of one that its process has closed).
std::optional<uint32_t> LoopbackPeerUser(SocketHandle connection);

// A listener on a port of the loopback address: the port and its process's user.
struct LoopbackListener {
    int32_t port = 0;
    uint32_t user = 0;
    bool operator==(const LoopbackListener&) const = default;
};

// The listeners on the ports from first to last where a connection to 127.0.0.1 reaches them
// (127.0.0.1, any address, an IPv6 socket of ::ffff:127.0.0.1, or one of any address that is not
// IPv6-only), whether or not they accept what reaches them: one question to the kernel, answered
// within a second. Empty when nobody listens there; none when the system cannot tell.
std::optional<std::vector<LoopbackListener>> LoopbackListeners(int32_t first, int32_t last);

// The users of the processes that listen on the port as LoopbackListeners tells them. Empty when
// nobody listens there; none when the system cannot tell.
std::optional<std::vector<uint32_t>> LoopbackListenerUsers(int32_t port);

// Whether the kernel shows someone listening on the port as LoopbackListeners tells it; false
// when nobody does or the system cannot tell.
bool LoopbackPortListened(int32_t port);

// Which process holds the other end of the loopback connections a listener accepted, our stand-in
// for the owning-process column of the system's TCP table. The other end's socket is asked of the
// kernel by the connection's four addresses (socket diagnostics, one request each). One of
// another user than the process's is told by that answer alone; for the others the process's
// sockets are read from its descriptors, once for every connection accepted before: a
// connection's other end exists before the connection is accepted, so a later read cannot show
// it held where an earlier one did not. A crowd of strangers thus costs no read of the process.
class LoopbackPeerOwner {
public:
    explicit LoopbackPeerOwner(int32_t pid);
    ~LoopbackPeerOwner();
    LoopbackPeerOwner(const LoopbackPeerOwner&) = delete;
    LoopbackPeerOwner& operator=(const LoopbackPeerOwner&) = delete;

    // Has which sockets the process holds read when a connection of the process's user first
    // needs it; the connections accepted before this call are told by what that read finds.
    void ReadProcessSocketsWhenNeeded();

    // True when the process holds the other end, false when it does not, none when the system
    // cannot tell (the other end is gone or closed, the process's descriptors or the kernel's
    // socket table cannot be read, or, for an end of the process's user, no read was ever asked for).
    std::optional<bool> HoldsPeerOf(SocketHandle connection);
    // Reads the process's sockets, when the other end is of the process's user, and tells as
    // HoldsPeerOf does. A miss is read once more: the process may have taken the connection, or
    // moved it to another descriptor (a dup2, then a close of the first, as a shell's redirection
    // does), while its descriptors were read.
    std::optional<bool> ReadAndTellPeerOf(SocketHandle connection);

private:
    // The other end's socket as the kernel describes it.
    struct PeerSocket {
        uint64_t inode = 0;
        uint32_t user = 0;
    };
    // The other end's socket, or none when the system cannot tell.
    std::optional<PeerSocket> AskPeer(SocketHandle connection);
    // Whether a socket of the user may be the process's: its user is the process's (the one it
    // had when first asked), or that cannot be read.
    bool MayBeOfProcess(uint32_t user);
    void ReadProcessSockets();
    // Whether the last read found the socket; none when it could not tell.
    std::optional<bool> FoundInRead(uint64_t inode) const;

    const int32_t pid_;
    // The kernel's socket diagnostics, opened on first use.
    int diagnostics_ = -1;
    uint32_t sequence_ = 0;
    // The process's user, read on first use.
    std::optional<uint32_t> user_;
    // A read asked for and not yet made.
    bool readWanted_ = false;
    // What the last read found: the process's socket inodes, sorted; none when it could not tell.
    std::optional<std::vector<uint64_t>> sockets_;
};
