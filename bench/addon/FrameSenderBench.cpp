#include "../RoundsRatio.h"
#include "addon/inputstream/InputStreamFrameSender.h"
#include "common/messaging/ChannelRegistry.h"
#include "common/messaging/Framing.h"
#include "common/messaging/LoopbackSocket.h"
#include "common/testsupport/LoopbackTestSupport.h"
#include "platform/TcpSocket.h"
#include "quor/BasicBMP4.h"

#include <array>
#include <benchmark/benchmark.h>
#include <cstring>
#include <thread>
#include <vector>

namespace {

// A captured 1080p frame as the staging texture maps it: rows of 7680 bytes.
constexpr std::uint32_t kWidth = 1920;
constexpr std::uint32_t kHeight = 1080;
constexpr std::uint32_t kPitch = 7680;
constexpr ImageGeometry kCaptured{kPitch, 4, kWidth, kHeight};

// Takes a given number of connections on a port of its own and reads and drops all that each
// one brings, on a thread per connection, until its sender closes it.
class DrainingReceiver {
public:
    explicit DrainingReceiver(int connections)
        : port_(FreePort())
        , listening_(tcp::Bind(port_))
    {
        if (!tcp::Listen(listening_)) {
            // The acceptor's accept then fails at once, and so does every connect to the port.
            tcp::Close(listening_);
            listening_ = kNoSocket;
        }
        acceptor_ = std::thread([this, connections] {
            for (int n = 0; n < connections; ++n) {
                const SocketHandle peer = tcp::Accept(listening_);
                if (peer == kNoSocket) {
                    return;
                }
                drains_.emplace_back([peer] {
                    std::vector<std::uint8_t> buffer(1 << 20);
                    while (tcp::Receive(peer, buffer.data(), buffer.size()) > 0) { }
                    tcp::Close(peer);
                });
            }
        });
    }
    // The senders have closed their connections before.
    ~DrainingReceiver()
    {
        acceptor_.join();
        for (std::thread& drain : drains_) {
            drain.join();
        }
        tcp::Close(listening_);
    }
    DrainingReceiver(const DrainingReceiver&) = delete;
    DrainingReceiver& operator=(const DrainingReceiver&) = delete;

    int Port() const { return port_; }

private:
    int port_;
    SocketHandle listening_;
    std::thread acceptor_;
    std::vector<std::thread> drains_;
};

// SendFrame of a captured frame against one raw loopback SendFramed of the same bytes (the
// header and the rows as they lie) to the same kind of receiver, round by round;
// vs_raw_loopback is our time over the raw send's.
void BM_SendFrame1080pPitch7680(benchmark::State& state)
{
    const std::vector<std::uint8_t> rows(kCaptured.ByteSize(), 0x3C);
    BasicBMP4 image(kCaptured, rows.data());
    std::array<std::uint8_t, 12> header{};
    const std::uint32_t fields[] = {kWidth, kHeight, 4};
    std::memcpy(header.data(), fields, sizeof fields);
    double ratio = 0;
    {
        DrainingReceiver receiver(2);
        InputStreamFrameSender sender;
        sender.SetId(0);
        ChannelRegistry::Instance().Assign(sender.ChannelName(), receiver.Port());
        sender.EnsurePort();
        sender.SendFrame(image);
        LoopbackSocket raw;
        if (!raw.Connect(receiver.Port())) {
            state.SkipWithError("no loopback connection");
            sender.Stop();
            return;
        }
        ratio = RoundsRatio(
            state, [&] { sender.SendFrame(image); },
            [&] {
                SendFramed(raw, header.data(), std::int32_t(header.size()), rows.data(),
                    std::int64_t(rows.size()));
            });
        sender.Stop();
        raw.CloseConnection();
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t(header.size() + rows.size()));
    state.counters["vs_raw_loopback"] = ratio;
}

// The capture's copy of the mapped staging rows into the frame it hands to the sender (a new
// image each frame, as each frame has its own) against a memcpy of the same bytes into a block
// that stays; vs_memcpy is our time over memcpy's.
void BM_StagingToMessageCopy1080p(benchmark::State& state)
{
    const std::vector<std::uint8_t> mapped(kCaptured.ByteSize(), 0x5A);
    std::vector<std::uint8_t> block(mapped.size());
    const double ratio = RoundsRatio(
        state,
        [&] {
            BasicBMP4 image(kCaptured, mapped.data());
            benchmark::DoNotOptimize(image.GetGeometry());
        },
        [&] {
            std::memcpy(block.data(), mapped.data(), mapped.size());
            benchmark::DoNotOptimize(block.data());
        });
    state.SetBytesProcessed(state.iterations() * std::int64_t(mapped.size()));
    state.counters["vs_memcpy"] = ratio;
}

BENCHMARK(BM_SendFrame1080pPitch7680)->UseRealTime();
BENCHMARK(BM_StagingToMessageCopy1080p)->UseRealTime();

}  // namespace
