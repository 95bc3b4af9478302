// A camera's 1080p frames on their way into the service: FrameMessages streamed over loopback to
// the proxy frame listener, received either whole into the message buffer and copied into the
// camera (the frame message path) or with their pixels received straight into a block that the
// camera's frame pool takes as it is (the whole-frame path). The figure is the listener thread's
// CPU per frame; both paths run in one run, with a memcpy of one frame as the yardstick.
#include "common/framechannel/FrameMessage.h"
#include "common/messaging/MessagePort.h"
#include "common/testsupport/LoopbackTestSupport.h"
#include "service/runtime/ProxyFrameReceiver.h"
#include "service/sources/ServiceCamera.h"

#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstring>
#include <ctime>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int32_t kWidth = 1920;
constexpr int32_t kHeight = 1080;

int64_t ThreadCpuNs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// The listener's side: the camera, and the listener thread's CPU clock at each frame.
struct Listener {
    ServiceCamera camera;
    std::atomic<int64_t> frames{0};
    std::atomic<int64_t> firstCpuNs{0};
    std::atomic<int64_t> lastCpuNs{0};

    void Count()
    {
        const int64_t cpu = ThreadCpuNs();
        if (frames.fetch_add(1) == 0) {
            firstCpuNs = cpu;
        }
        lastCpuNs = cpu;
    }
};

void WriteMessage(
    const uint8_t* data, int32_t length, std::unique_ptr<uint8_t[]>*, int32_t*, void* user)
{
    auto* listener = static_cast<Listener*>(user);
    listener->camera.WriteFrameMessage(data, length);
    listener->Count();
}

// The listener thread's CPU per frame in ns over `count` frames after the first, or 0 when the
// frames could not be sent.
double ReceiveCpuPerFrame(bool whole, int64_t count)
{
    Listener listener;
    listener.camera.ChangeStatus(kCameraSessionOpen);
    ProxyFrameReceiver receiver(
        [&listener](int32_t width, int32_t height, std::unique_ptr<uint8_t[]>& pixels) {
            listener.camera.TakeFrame(width, height, pixels);
            listener.Count();
        });
    const int port = FreePort();
    const std::string channel = TestChannel(port);
    MessagePort listenerPort;
    listenerPort.SetListenName(channel);
    if (whole) {
        listenerPort.SetBodyReceiver(&receiver);
    }
    if (!listenerPort.Listen(kStreamingMode, &listener, &WriteMessage)) {
        return 0.0;
    }
    WaitUntilBound(port);

    MessagePort sender;
    sender.SetTargetName(channel);
    const std::vector<uint8_t> pixels(size_t(kWidth) * kHeight * 4, 0x3C);
    FrameMessage::Header header;
    const auto pixelBytes = int64_t(FrameMessage::EncodeHeader(kWidth, kHeight, 4, header));
    const int64_t total = count + 1;
    for (int64_t n = 0; n < total; ++n) {
        if (!sender.Send(header.data(), int32_t(header.size()), pixels.data(), pixelBytes)) {
            listenerPort.StopListening();
            return 0.0;
        }
    }
    while (listener.frames.load() < total) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    listenerPort.StopListening();
    return double(listener.lastCpuNs - listener.firstCpuNs) / double(count);
}

void BM_CameraFrameIntoTheService1080p(benchmark::State& state)
{
    int64_t frames = 0;
    for (auto _ : state) {
        ++frames;
    }
    frames = std::max<int64_t>(frames, 30);
    const double whole = ReceiveCpuPerFrame(true, frames);
    const double message = ReceiveCpuPerFrame(false, frames);
    if (whole <= 0.0 || message <= 0.0) {
        state.SkipWithError("the frames could not be received or sent");
        return;
    }
    std::vector<uint8_t> from(size_t(kWidth) * kHeight * 4, 0x3C);
    std::vector<uint8_t> to(from.size());
    const Clock::time_point start = Clock::now();
    for (int64_t n = 0; n < frames; ++n) {
        std::memcpy(to.data(), from.data(), from.size());
        benchmark::ClobberMemory();
    }
    const double copyNs
        = double(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count())
        / double(frames);
    state.counters["whole_frame_us"] = whole / 1000.0;
    state.counters["frame_message_us"] = message / 1000.0;
    state.counters["memcpy_us"] = copyNs / 1000.0;
    state.counters["whole_vs_message"] = whole / message;
    state.counters["saved_vs_memcpy"] = (message - whole) / copyNs;
}

BENCHMARK(BM_CameraFrameIntoTheService1080p)->Iterations(120)->Unit(benchmark::kMillisecond);

}  // namespace
