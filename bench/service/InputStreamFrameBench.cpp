// A desktop source's 640 x 360 frames on their way into the service: streamed over loopback to an
// input stream's channel and taken into its frame pool, against the same bytes received through a
// plain loopback socket into a kept buffer, and against the road the channel took before (the
// whole message into a buffer of its own, then copied into the pool). Each frame is sent once the
// one before has been taken, as a desktop source's frames come apart from each other; the three
// roads take turns frame by frame. The figure is each receiving thread's run time per frame.
#include "common/framechannel/FrameMessage.h"
#include "common/messaging/MessagePort.h"
#include "common/testsupport/LoopbackTestSupport.h"
#include "service/sources/InputStream.h"

#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr int32_t kWidth = 640;
constexpr int32_t kHeight = 360;
constexpr size_t kPixelBytes = size_t(kWidth) * kHeight * 4;
// Longer than any frame takes on a busy machine; a road that takes none is reported broken.
constexpr auto kFrameWait = std::chrono::seconds(5);

std::set<long> ThreadIds()
{
    std::set<long> ids;
    if (DIR* tasks = ::opendir("/proc/self/task")) {
        while (const dirent* entry = ::readdir(tasks)) {
            if (entry->d_name[0] != '.') {
                ids.insert(std::stol(entry->d_name));
            }
        }
        ::closedir(tasks);
    }
    return ids;
}

// The thread that starting something added to the process, or 0.
long StartedThread(const std::function<void()>& start)
{
    const std::set<long> before = ThreadIds();
    start();
    for (long id : ThreadIds()) {
        if (before.count(id) == 0) {
            return id;
        }
    }
    return 0;
}

// The time a thread of this process has run, in ns.
int64_t RunTimeNs(long thread)
{
    std::ifstream stat("/proc/self/task/" + std::to_string(thread) + "/schedstat");
    int64_t ns = 0;
    stat >> ns;
    return ns;
}

bool WaitFor(const std::function<bool()>& done)
{
    const auto until = std::chrono::steady_clock::now() + kFrameWait;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(20));
    }
    return true;
}

// One road: a receiving thread and how to send it one frame and see it arrive.
struct Road {
    long thread = 0;
    std::function<bool()> frame;
    int64_t startNs = 0;

    void Start() { startNs = RunTimeNs(thread); }
    double PerFrameUs(int64_t frames) const
    {
        return double(RunTimeNs(thread) - startNs) / 1000.0 / double(frames);
    }
};

// An input stream that its sender reaches over its channel; `bodies` receives the rows straight
// into the pool, as the stream's own channel does; without it the handler takes whole messages.
class StreamRoad {
public:
    StreamRoad(bool bodies, const std::vector<uint8_t>& message)
        : message_(message)
    {
        const int port = FreePort();
        if (bodies) {
            ChannelRegistry::Instance().Assign(
                InputStream::kChannelPrefix + std::string("0"), port);
            road.thread = StartedThread([this] { listening_ = stream_.OpenChannel(::geteuid()); });
            sender_.SetTargetName(stream_.GetChannelName());
        } else {
            listener_.SetListenName(TestChannel(port));
            road.thread = StartedThread([this] {
                listening_ = listener_.Listen(kStreamingMode, &stream_,
                    [](const uint8_t* data, int32_t length, std::unique_ptr<uint8_t[]>*, int32_t*,
                        void* user) {
                        static_cast<InputStream*>(user)->OnFrameMessage(data, length);
                    });
            });
            sender_.SetTargetName(listener_.ListenName());
        }
        WaitUntilBound(port);
        road.frame = [this] { return SendAndWait(); };
    }

    ~StreamRoad()
    {
        listener_.StopListening();
        stream_.CloseChannel();
    }

    Road road;

private:
    bool SendAndWait()
    {
        if (!listening_ || !sender_.Send(message_.data(), int32_t(message_.size()))) {
            return false;
        }
        Quor::DynamicImageBuffer& pool = *stream_.GetFramePool();
        return WaitFor([&] {
            const Quor::DynamicImageBuffer::ReadBlock block = pool.ReadLockNewest(sequence_);
            if (block.pixels == nullptr) {
                return false;
            }
            pool.Release(block.pixels);
            return true;
        });
    }

    const std::vector<uint8_t>& message_;
    InputStream stream_{kInputStreamScreenCapture, {}};
    MessagePort listener_;
    // Whether the road's listener could listen on its port.
    bool listening_ = false;
    MessagePort sender_;
    int32_t sequence_ = -1;
};

// A thread reading framed messages from one loopback peer into a buffer it keeps.
class PlainRoad {
public:
    explicit PlainRoad(const std::vector<uint8_t>& message)
        : message_(message)
    {
        const int port = FreePort();
        listening_ = tcp::Bind(port);
        if (!tcp::Listen(listening_)) {
            // The receiver's accept then fails at once, and so does every frame.
            tcp::Close(listening_);
            listening_ = kNoSocket;
        }
        road.thread = StartedThread([this] {
            receiver_ = std::thread([this] { Receive(); });
            WaitFor([this] { return started_.load(); });
        });
        sender_.SetTargetName(TestChannel(port));
        road.frame = [this] {
            const int64_t before = received_.load();
            return sender_.Send(message_.data(), int32_t(message_.size()))
                && WaitFor([&] { return received_.load() > before; });
        };
    }

    ~PlainRoad()
    {
        tcp::ShutdownBoth(listening_);
        if (peer_ != kNoSocket) {
            tcp::ShutdownBoth(peer_);
        }
        receiver_.join();
        tcp::Close(listening_);
        tcp::Close(peer_);
    }

    Road road;

private:
    bool ReceiveExactly(uint8_t* data, size_t size)
    {
        for (size_t offset = 0; offset < size;) {
            const int64_t received = tcp::Receive(peer_, data + offset, size - offset);
            if (received <= 0) {
                return false;
            }
            offset += size_t(received);
        }
        return true;
    }

    void Receive()
    {
        started_ = true;
        peer_ = tcp::Accept(listening_);
        if (peer_ == kNoSocket) {
            return;
        }
        std::vector<uint8_t> kept(message_.size());
        uint8_t header[4];
        while (ReceiveExactly(header, sizeof header) && ReceiveExactly(kept.data(), kept.size())) {
            benchmark::DoNotOptimize(kept.data());
            received_.fetch_add(1);
        }
    }

    const std::vector<uint8_t>& message_;
    SocketHandle listening_ = kNoSocket;
    std::atomic<SocketHandle> peer_{kNoSocket};
    std::thread receiver_;
    std::atomic<bool> started_{false};
    std::atomic<int64_t> received_{0};
    MessagePort sender_;
};

void BM_InputStreamFrame360p(benchmark::State& state)
{
    std::vector<uint8_t> message(FrameMessage::kHeaderSize + kPixelBytes, 0x3C);
    const int32_t header[3] = {kWidth, kHeight, 4};
    std::memcpy(message.data(), header, sizeof header);
    StreamRoad stream(true, message);
    StreamRoad wholeMessage(false, message);
    PlainRoad plain(message);
    if (stream.road.thread == 0 || wholeMessage.road.thread == 0 || plain.road.thread == 0
        || !stream.road.frame() || !wholeMessage.road.frame() || !plain.road.frame()) {
        state.SkipWithError("the frames could not be sent");
        return;
    }
    Road* roads[] = {&stream.road, &wholeMessage.road, &plain.road};
    for (Road* road : roads) {
        road->Start();
    }
    int64_t frames = 0;
    for (auto _ : state) {
        // Each road leads in turn, so that none always meets the others' leftovers.
        for (size_t n = 0; n < std::size(roads); ++n) {
            if (!roads[(size_t(frames) + n) % std::size(roads)]->frame()) {
                state.SkipWithError("a frame was not taken");
                return;
            }
        }
        ++frames;
    }
    const double ours = stream.road.PerFrameUs(frames);
    const double before = wholeMessage.road.PerFrameUs(frames);
    const double reference = plain.road.PerFrameUs(frames);
    state.counters["stream_us"] = ours;
    state.counters["whole_message_us"] = before;
    state.counters["plain_receive_us"] = reference;
    state.counters["vs_plain_receive"] = reference > 0.0 ? ours / reference : 0.0;
    state.counters["vs_whole_message"] = before > 0.0 ? ours / before : 0.0;
    state.SetLabel("receiving thread's run time per frame");
}

BENCHMARK(BM_InputStreamFrame360p)->Iterations(300)->Unit(benchmark::kMillisecond);

}  // namespace
