#pragma once

#include "platform/netsock/NetSocket.h"

#include <cstdint>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace netsock {

// The network events of a socket, as WinSock's event selection names them.
enum NetEvent : std::uint32_t {
    kEventRead = 1,
    kEventWrite = 2,
    kEventConnect = 4,
    kEventClose = 8,
};

struct NetEvents {
    std::uint64_t token = 0;
    std::uint32_t events = 0;
    // The connect's error (kEventConnect) or the close's error (kEventClose), 0 when none.
    int connectError = 0;
    int closeError = 0;
};

// Waits for the network events of many sockets at once, on epoll. Events are reported when they
// happen (edge-triggered): a read is reported when new bytes arrive, so a reader reads until it
// would block; a write when room opens after a send would have blocked. A socket selected after
// its connect was started reports the connect's completion once, with its error; a connect that
// failed reports nothing more. A close is reported once, with the pending error.
class NetEventSelector {
public:
    NetEventSelector();
    ~NetEventSelector();
    NetEventSelector(const NetEventSelector&) = delete;
    NetEventSelector& operator=(const NetEventSelector&) = delete;

    bool valid() const { return epoll_ >= 0 && wake_ >= 0; }
    // Selects the events wanted of a socket; a mask of 0 removes it.
    bool select(Handle socket, std::uint32_t mask, std::uint64_t token);
    void remove(Handle socket);
    // Waits up to timeoutMs (negative: without end) and fills out; false when the wait failed.
    // Wake ends a wait early with nothing in out.
    bool wait(std::vector<NetEvents>& out, int timeoutMs);
    void wake();

private:
    struct Watched {
        std::uint32_t mask = 0;
        std::uint64_t token = 0;
        bool connected = false;
        bool closeReported = false;
    };

    int epoll_ = -1;
    int wake_ = -1;
    std::mutex mutex_;
    std::unordered_map<Handle, Watched> watched_;
};

}  // namespace netsock
