#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

// Turns channel names (exact, case-sensitive) into loopback ports. Every process has its own;
// processes agree on the fixed channels by registering the same names in the same order, and on
// per-object channels by handing the port over in a message or on a command line.
class ChannelRegistry {
public:
    // The ports 1001 to 1100, handed out from 1001 upwards.
    static constexpr int32_t kFirstPoolPort = 1001;
    static constexpr int32_t kLastPoolPort = 1100;

    // The ports from first to last that someone listens on already, sorted; empty when nobody
    // does or it cannot be told.
    using ListenedPorts = std::function<std::vector<int32_t>(int32_t first, int32_t last)>;

    // New names skip the pool's ports the function shows listened on; without one, every free
    // port counts as nobody's.
    explicit ChannelRegistry(ListenedPorts listened = {});
    ChannelRegistry(const ChannelRegistry&) = delete;
    ChannelRegistry& operator=(const ChannelRegistry&) = delete;

    // The registry of the process. A new name skips the ports that someone listens on already,
    // as the kernel tells: any local user may listen on the pool's ports, and a port another
    // process listens on would keep the name's object from its listener or its peer. A port the
    // kernel cannot tell about counts as free; the listen or connect on it finds it taken.
    static ChannelRegistry& Instance();

    // Who listens on the pool's ports, asked in one question for the whole pool and under no lock
    // of the registry's: what a registration skips.
    std::vector<int32_t> ListenedPoolPorts() const;

    // The name's port; a new name takes the next free port that nobody listens on, as one
    // ListenedPoolPorts asked for it tells, -1 when none is left (the name is then not stored).
    // Ports skipped stay free for later names.
    int32_t Register(const std::string& name);

    // The name's port as Register gives it, skipping the ports of an answer of ListenedPoolPorts
    // asked before: for a caller that registers under a lock of its own, which no question to
    // the kernel may hold.
    int32_t Register(const std::string& name, const std::vector<int32_t>& listened);

    // The name's port; a new name takes the next free port whoever listens there: for the fixed
    // channels, whose ports every process agrees on by the order of their registrations.
    int32_t RegisterInOrder(const std::string& name);

    // The port of a stored name, -1 for any other name.
    int32_t Lookup(const std::string& name);

    // Stores the port under the name, replacing an earlier entry, without touching the pool.
    void Assign(const std::string& name, int32_t port);

    // Forgets a per-object channel whose object has ended. Its port goes back to the far end of
    // the pool, so it is handed out again only after every other free port: the pool does not
    // run dry after many objects, and a late peer of the old object is unlikely to reach a new
    // one. A port that another name still holds, or that did not come from the pool, stays out.
    void Release(const std::string& name);

private:
    const ListenedPorts listened_;
    std::mutex mutex_;
    std::unordered_map<std::string, int32_t> ports_;
    // Free ports; taken from the back.
    std::deque<int32_t> pool_;
};
