#include "common/framechannel/FrameMessage.h"
#include "common/messaging/MessagePort.h"
#include "common/testsupport/LoopbackTestSupport.h"
#include "platform/TcpSocket.h"

#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Receiver {
    std::atomic<int64_t> frames{0};
    std::atomic<int64_t> bytes{0};
};

void CountFrame(
    const uint8_t* data, int32_t length, std::unique_ptr<uint8_t[]>*, int32_t*, void* user)
{
    auto* receiver = static_cast<Receiver*>(user);
    if (FrameMessage::Parse(data, length)) {
        receiver->bytes += length;
        ++receiver->frames;
    }
}

// The baseline: a plain sender and receiver of `count` buffers of `size` bytes over one loopback
// connection, with the frame channel's socket options (the platform's connect and accept, Nagle's
// delay off at both ends), the receiver reading every buffer into one reused block. The time the
// sender takes, as for the frame messages; zero when no connection could be made.
Clock::duration RawLoopback(int64_t count, size_t size)
{
    const int port = FreePort();
    const SocketHandle listening = tcp::Bind(port);
    if (listening == kNoSocket || !tcp::Listen(listening)) {
        tcp::Close(listening);
        return {};
    }
    std::thread receiver([listening, count, size] {
        const SocketHandle peer = tcp::Accept(listening);
        std::vector<uint8_t> buffer(size);
        for (int64_t n = 0; n < count && peer != kNoSocket; ++n) {
            for (size_t offset = 0; offset < size;) {
                const int64_t received = tcp::Receive(peer, buffer.data() + offset, size - offset);
                if (received <= 0) {
                    tcp::Close(peer);
                    return;
                }
                offset += static_cast<size_t>(received);
            }
        }
        tcp::Close(peer);
    });
    const SocketHandle sender = tcp::Connect(port);
    const std::vector<uint8_t> buffer(size, 0x3C);
    bool sent = sender != kNoSocket;
    const Clock::time_point start = Clock::now();
    for (int64_t n = 0; n < count && sent; ++n) {
        sent = tcp::SendAll(sender, buffer.data(), size);
    }
    const Clock::duration time = Clock::now() - start;
    tcp::ShutdownSend(sender);
    receiver.join();
    tcp::Close(sender);
    tcp::Close(listening);
    return sent ? time : Clock::duration{};
}

// 1080p BGRA frames as FrameMessages streamed over one kept loopback connection to a streaming
// listener, as a frame streamer sends them. Process CPU time covers both ends;
// vs_memcpy compares the time per frame with a memcpy of the same bytes, of_raw_loopback is the
// share of the raw loopback's frame rate (the baseline's time over ours) that the messages reach.
void BM_FrameMessageStreaming1080p(benchmark::State& state)
{
    constexpr int32_t kWidth = 1920;
    constexpr int32_t kHeight = 1080;
    const std::string channel = TestChannel(FreePort());
    Receiver receiver;
    MessagePort listener;
    listener.SetListenName(channel);
    if (!listener.Listen(kStreamingMode, &receiver, &CountFrame)) {
        state.SkipWithError("unable to listen on the frame channel");
        return;
    }

    std::vector<uint8_t> pixels(static_cast<size_t>(kWidth) * kHeight * 4, 0x3C);
    FrameMessage message;
    MessagePort sender;
    sender.SetTargetName(channel);
    // The listener binds on its own thread; the first connection may have to wait for it.
    for (int attempt = 0; attempt < 5000; ++attempt) {
        if (message.Assign(kWidth, kHeight, 4, kWidth * 4, pixels.data())
            && sender.Send(message.Data(), message.Size())) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    // Packed rows go out from where they lie, after the encoded header, as the streamer sends them.
    FrameMessage::Header header;
    const auto pixelBytes
        = static_cast<int64_t>(FrameMessage::EncodeHeader(kWidth, kHeight, 4, header));
    int64_t sent = 0;
    const Clock::time_point start = Clock::now();
    for (auto _ : state) {
        if (!sender.Send(
                header.data(), static_cast<int32_t>(header.size()), pixels.data(), pixelBytes)) {
            state.SkipWithError("the frame could not be sent");
            break;
        }
        ++sent;
    }
    const Clock::duration streamTime = Clock::now() - start;

    std::vector<uint8_t> copy(pixels.size() + FrameMessage::kHeaderSize);
    const Clock::time_point copyStart = Clock::now();
    for (int64_t n = 0; n < sent; ++n) {
        std::memcpy(copy.data() + FrameMessage::kHeaderSize, pixels.data(), pixels.size());
        benchmark::ClobberMemory();
    }
    const Clock::duration copyTime = Clock::now() - copyStart;

    state.SetItemsProcessed(sent);
    state.SetBytesProcessed(sent * message.Size());
    state.counters["frames_per_second"]
        = benchmark::Counter(static_cast<double>(sent), benchmark::Counter::kIsRate);
    state.counters["vs_memcpy"] = copyTime.count() > 0
        ? static_cast<double>(streamTime.count()) / static_cast<double>(copyTime.count())
        : 0.0;
    listener.StopListening();
    const Clock::duration rawTime
        = RawLoopback(sent, header.size() + static_cast<size_t>(pixelBytes) + 4);
    state.counters["of_raw_loopback"] = streamTime.count() > 0
        ? static_cast<double>(rawTime.count()) / static_cast<double>(streamTime.count())
        : 0.0;
}

BENCHMARK(BM_FrameMessageStreaming1080p)->UseRealTime()->MeasureProcessCPUTime();

}  // namespace
