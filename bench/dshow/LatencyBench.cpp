// How long a scene frame takes from the moment the service's render thread publishes it to the
// moment its sample reaches the application, at 30 fps, against one frame period: the virtual
// camera's share of the camera-to-application latency. The camera and the service before it are
// not part of this run; each iteration's time is that latency.
#include "ProbeGraph.h"
#include "frontends/streamclient/testsupport/FakeService.h"
#include "frontends/streamclient/testsupport/SceneWriter.h"

#include <atomic>
#include <benchmark/benchmark.h>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int32_t kWidth = 1280;
constexpr int32_t kHeight = 720;
constexpr auto kFramePeriod = std::chrono::microseconds(1000000 / 30);
constexpr int32_t kMaxFrames = 1 << 16;

// The scene's render thread: frame n has n in every pixel, and its publication time is kept.
class Scene {
public:
    Scene()
        : writer_(0, kWidth, kHeight)
        , published_(kMaxFrames)
        , thread_([this] { Run(); })
    { }
    ~Scene()
    {
        stop_ = true;
        thread_.join();
    }
    Clock::time_point PublishedAt(int32_t frame)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return published_[static_cast<std::size_t>(frame % kMaxFrames)];
    }

private:
    void Run()
    {
        std::vector<uint8_t> pixels(static_cast<std::size_t>(kWidth) * kHeight * 4);
        auto next = Clock::now();
        for (int32_t n = 0; !stop_; ++n) {
            for (std::size_t offset = 0; offset < pixels.size(); offset += 4) {
                std::memcpy(&pixels[offset], &n, 4);
            }
            {
                std::lock_guard<std::mutex> lock(mutex_);
                published_[static_cast<std::size_t>(n % kMaxFrames)] = Clock::now();
            }
            writer_.WriteFrame(pixels);
            next += kFramePeriod;
            std::this_thread::sleep_until(next);
        }
    }

    SceneWriter writer_;
    std::mutex mutex_;
    std::vector<Clock::time_point> published_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// The application: notes which frame each sample carries and when it came.
class Arrivals {
public:
    HRESULT Take(IMediaSample* sample)
    {
        uint8_t* bytes = nullptr;
        sample->GetPointer(&bytes);
        int32_t frame = -1;
        if (bytes != nullptr && sample->GetActualDataLength() >= 4) {
            std::memcpy(&frame, bytes, 4);
        }
        std::lock_guard<std::mutex> lock(mutex_);
        frame_ = frame;
        at_ = Clock::now();
        ++count_;
        arrived_.notify_all();
        return S_OK;
    }
    // The next sample's frame number and arrival.
    std::pair<int32_t, Clock::time_point> Next()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        const int64_t seen = count_;
        arrived_.wait(lock, [&] { return count_ > seen; });
        return {frame_, at_};
    }

private:
    std::mutex mutex_;
    std::condition_variable arrived_;
    int64_t count_ = 0;
    int32_t frame_ = -1;
    Clock::time_point at_;
};

void BM_SceneFrameToApplication(benchmark::State& state)
{
    FakeService service;
    oxwservice::common::protobuf::APIGlobalSettings settings;
    settings.set_stream_size(oxwservice::common::protobuf::APIGlobalSettings::W1280_H720);
    settings.set_stream_fps(oxwservice::common::protobuf::APIGlobalSettings::FPS_30);
    service.AnswerSettings(oxwservice::common::protobuf::APIResponse::SUCCESS, settings);
    service.AssignScene(0);
    Scene scene;

    Arrivals arrivals;
    // RGB32 carries the frame's bytes unchanged, so each sample tells its frame number.
    ProbeGraph graph(2, [&](IMediaSample* sample) { return arrivals.Take(sample); });
    // Past the first frames, which may show the placeholder before the scene is open.
    for (int i = 0; i < 10; ++i) {
        arrivals.Next();
    }

    double total = 0;
    int64_t measured = 0;
    for (auto _ : state) {
        const auto [frame, at] = arrivals.Next();
        const double latency
            = frame >= 0 ? std::chrono::duration<double>(at - scene.PublishedAt(frame)).count() : 0;
        state.SetIterationTime(latency);
        total += latency;
        ++measured;
    }
    const double period = std::chrono::duration<double>(kFramePeriod).count();
    state.counters["latency_ms"] = measured > 0 ? 1000 * total / measured : 0;
    state.counters["frame_period_ms"] = 1000 * period;
    state.counters["latency_per_period"] = measured > 0 ? total / measured / period : 0;
}

BENCHMARK(BM_SceneFrameToApplication)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
