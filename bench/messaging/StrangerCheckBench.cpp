#include "common/testsupport/LoopbackTestSupport.h"
#include "platform/LoopbackPeer.h"
#include "platform/TcpSocket.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Connections queued on the listener in each round, as a flood leaves them.
constexpr int kQueued = 512;
// What a stream listener takes from its queue at once.
constexpr size_t kTakenAtOnce = 64;

// A listener on a free port and the connections a round queues on it.
class Queue {
public:
    Queue()
        : port_(FreePort())
        , listening_(tcp::Bind(port_))
    {
        if (listening_ != kNoSocket && !tcp::Listen(listening_)) {
            tcp::Close(listening_);
            listening_ = kNoSocket;
        }
    }
    ~Queue()
    {
        Drop();
        tcp::Close(listening_);
    }
    Queue(const Queue&) = delete;
    Queue& operator=(const Queue&) = delete;

    bool Fill()
    {
        Drop();
        for (int n = 0; n < kQueued && listening_ != kNoSocket; ++n) {
            const SocketHandle socket = tcp::Connect(port_);
            if (socket == kNoSocket)
                return false;
            connected_.push_back(socket);
        }
        return listening_ != kNoSocket;
    }

    SocketHandle Listening() const { return listening_; }

private:
    void Drop()
    {
        for (const SocketHandle socket : connected_)
            tcp::Close(socket);
        connected_.clear();
    }

    const int port_;
    SocketHandle listening_;
    std::vector<SocketHandle> connected_;
};

// Takes every queued connection as the stream listener does, in batches, reads the served
// process's sockets once a batch and tells each connection's owner before closing it; with
// check false, only the accepts and closes.
int64_t Drain(SocketHandle listening, LoopbackPeerOwner& owner, bool check)
{
    int64_t ours = 0;
    std::vector<SocketHandle> taken;
    for (int left = kQueued; left > 0;) {
        taken.clear();
        while (taken.size() < kTakenAtOnce && left > 0) {
            taken.push_back(tcp::Accept(listening));
            --left;
        }
        if (check)
            owner.ReadProcessSocketsWhenNeeded();
        for (const SocketHandle peer : taken) {
            if (check && owner.HoldsPeerOf(peer) == true)
                ++ours;
            tcp::Close(peer);
        }
    }
    return ours;
}

// Strangers to a camera's frame channel: queued connections whose other ends this process holds,
// while the channel serves another one (a child that holds nothing), each one taken, told and
// closed as the stream listener does. us_per_stranger is the time each costs; vs_accept compares
// it with the accept and close alone, in the same rounds.
void BM_StrangerCheck(benchmark::State& state)
{
    const pid_t served = ::fork();
    if (served == 0) {
        ::pause();
        ::_exit(0);
    }
    Queue queue;
    LoopbackPeerOwner owner(served);
    Clock::duration checked{};
    Clock::duration accepted{};
    int64_t strangers = 0;
    for (auto _ : state) {
        if (!queue.Fill()) {
            state.SkipWithError("no loopback connection");
            break;
        }
        Clock::time_point start = Clock::now();
        benchmark::DoNotOptimize(Drain(queue.Listening(), owner, true));
        checked += Clock::now() - start;
        if (!queue.Fill()) {
            state.SkipWithError("no loopback connection");
            break;
        }
        start = Clock::now();
        benchmark::DoNotOptimize(Drain(queue.Listening(), owner, false));
        accepted += Clock::now() - start;
        strangers += kQueued;
    }
    ::kill(served, SIGKILL);
    ::waitpid(served, nullptr, 0);
    if (strangers > 0 && accepted.count() > 0) {
        state.counters["us_per_stranger"]
            = std::chrono::duration<double, std::micro>(checked).count() / strangers;
        state.counters["vs_accept"]
            = static_cast<double>(checked.count()) / static_cast<double>(accepted.count());
    }
}
BENCHMARK(BM_StrangerCheck)->Unit(benchmark::kMillisecond)->MinTime(0.5);

}  // namespace
