// The end-to-end latency of the main road at 30 fps, against one frame period: from the moment
// the simulated USB camera takes a frame to the moment its sample reaches the application. On the
// way the camera proxy decodes the live view and streams it to the service, the service composes
// it into scene 0 and publishes it, and the primary build of the virtual camera delivers it to
// the application, played here as vcam-probe plays it.
//
// bench/dshow/camera-in-scene.sh runs it with the installed service started and the camera
// plugged in and placed into scene 0. The simulator's journal (CAMVEX_SIM_JOURNAL) holds each
// frame's capture time on the steady clock; the frame code in the picture's top rows tells which
// camera frame a sample shows. Each iteration's time is the latency of one camera frame, taken at
// the first sample that shows it.
#include "ProbeGraph.h"
#include "camvex-sim/FrameCode.h"
#include "camvex-sim/LiveViewEncoder.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <libyuv/convert.h>
#include <libyuv/scale_argb.h>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <turbojpeg.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
// The service's stream size and rate as installed.
constexpr int32_t kWidth = 1280;
constexpr int32_t kHeight = 720;
constexpr double kFramePeriodMs = 1000.0 / 30;
constexpr int32_t kI420Caps = 0;
constexpr auto kSampleTimeout = std::chrono::seconds(10);

double ThreadCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

double ProcessCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

int64_t SteadyNs(Clock::time_point at)
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(at.time_since_epoch()).count();
}

// The capture times of the frames the camera gave, read from the simulator's journal as it grows.
class CaptureTimes {
public:
    explicit CaptureTimes(const char* path)
        : fd_(path != nullptr ? ::open(path, O_RDONLY | O_CLOEXEC) : -1)
    { }
    ~CaptureTimes()
    {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    CaptureTimes(const CaptureTimes&) = delete;
    CaptureTimes& operator=(const CaptureTimes&) = delete;

    bool IsOpen() const { return fd_ >= 0; }

    std::optional<int64_t> Of(uint32_t frame)
    {
        ReadNewLines();
        const auto found = captured_.find(frame);
        return found != captured_.end() ? std::optional(found->second) : std::nullopt;
    }
    // How many frames the camera gave so far.
    int64_t Count() { return (ReadNewLines(), static_cast<int64_t>(captured_.size())); }
    // The size of the camera's pictures, 0 x 0 until it gave one.
    int32_t Width() { return (ReadNewLines(), width_); }
    int32_t Height() { return (ReadNewLines(), height_); }

private:
    void ReadNewLines()
    {
        char chunk[65536];
        ssize_t got = 0;
        while (fd_ >= 0 && (got = ::read(fd_, chunk, sizeof chunk)) > 0) {
            pending_.append(chunk, static_cast<size_t>(got));
        }
        size_t start = 0;
        for (size_t end = pending_.find('\n'); end != std::string::npos;
             end = pending_.find('\n', start)) {
            Take(nlohmann::json::parse(pending_.substr(start, end - start), nullptr, false));
            start = end + 1;
        }
        pending_.erase(0, start);
    }
    void Take(const nlohmann::json& line)
    {
        if (!line.is_object() || line.value("call", "") != "CvxFetchLiveViewImage"
            || !line.contains("out") || !line["out"].contains("captured_ns")) {
            return;
        }
        const nlohmann::json& out = line["out"];
        captured_[out.value("frame", 0u)] = out.value("captured_ns", int64_t{0});
        width_ = out.value("width", 0);
        height_ = out.value("height", 0);
    }

    int fd_;
    std::string pending_;
    std::map<uint32_t, int64_t> captured_;
    int32_t width_ = 0;
    int32_t height_ = 0;
};

// The application: keeps the luma plane of the newest I420 sample and when it came.
class Arrivals {
public:
    struct Sample {
        std::vector<uint8_t> luma;
        Clock::time_point at;
    };

    HRESULT Take(IMediaSample* sample)
    {
        const Clock::time_point at = Clock::now();
        uint8_t* bytes = nullptr;
        sample->GetPointer(&bytes);
        const size_t lumaSize = static_cast<size_t>(kWidth) * kHeight;
        const bool whole = bytes != nullptr
            && static_cast<size_t>(sample->GetActualDataLength()) >= lumaSize * 3 / 2;
        std::lock_guard<std::mutex> lock(mutex_);
        newest_.luma.assign(bytes, whole ? bytes + lumaSize : bytes);
        newest_.at = at;
        ++count_;
        arrived_.notify_all();
        return S_OK;
    }
    // The next sample to come; empty when none came in time.
    std::optional<Sample> Next()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        const int64_t seen = count_;
        if (!arrived_.wait_for(lock, kSampleTimeout, [&] { return count_ > seen; })) {
            return std::nullopt;
        }
        return newest_;
    }

private:
    std::mutex mutex_;
    std::condition_variable arrived_;
    int64_t count_ = 0;
    Sample newest_;
};

// The frame code of the camera picture that the scene shows fitted into its frame: the code's
// blocks are sampled back into the camera's own size, where the code reader expects them.
std::optional<camvexsim::FrameCode> SceneFrameCode(
    const std::vector<uint8_t>& luma, int32_t cameraWidth, int32_t cameraHeight)
{
    if (luma.size() < static_cast<size_t>(kWidth) * kHeight || cameraWidth < 16
        || cameraHeight < 16) {
        return std::nullopt;
    }
    const double scale = std::min(double(kWidth) / cameraWidth, double(kHeight) / cameraHeight);
    const double left = (kWidth - cameraWidth * scale) / 2;
    const double top = (kHeight - cameraHeight * scale) / 2;
    const int32_t columns = cameraWidth / camvexsim::kFrameCodeBlock;
    const int32_t rows = std::min(cameraHeight / camvexsim::kFrameCodeBlock,
        (camvexsim::kFrameCodeBits + columns - 1) / columns);
    const int32_t height = rows * camvexsim::kFrameCodeBlock;
    std::vector<uint8_t> grey(static_cast<size_t>(cameraWidth) * height * 3);
    for (int32_t y = 0; y < height; ++y) {
        const auto sy = std::clamp(static_cast<int32_t>(top + (y + 0.5) * scale), 0, kHeight - 1);
        for (int32_t x = 0; x < cameraWidth; ++x) {
            const auto sx
                = std::clamp(static_cast<int32_t>(left + (x + 0.5) * scale), 0, kWidth - 1);
            const uint8_t level = luma[static_cast<size_t>(sy) * kWidth + sx];
            std::memset(&grey[(static_cast<size_t>(y) * cameraWidth + x) * 3], level, 3);
        }
    }
    return camvexsim::ReadFrameCode(
        grey.data(), cameraWidth, height, static_cast<size_t>(cameraWidth) * 3, 3);
}

void BM_CameraFrameToApplication(benchmark::State& state)
{
    CaptureTimes captures(std::getenv("CAMVEX_SIM_JOURNAL"));
    if (!captures.IsOpen()) {
        state.SkipWithError("no camera journal: run it through bench/dshow/camera-in-scene.sh");
        return;
    }
    Arrivals arrivals;
    ProbeGraph graph(kI420Caps, [&](IMediaSample* sample) { return arrivals.Take(sample); });

    // The newest camera frame a sample showed, or none when it shows something else.
    const auto frameOf = [&](const Arrivals::Sample& sample) -> std::optional<uint32_t> {
        const auto code = SceneFrameCode(sample.luma, captures.Width(), captures.Height());
        return code ? std::optional(code->frameNumber) : std::nullopt;
    };
    // Past the placeholders before the scene is open and the camera's slow rate while nobody
    // watched the scene: 30 samples that show the camera.
    uint32_t last = 0;
    for (int shown = 0; shown < 30;) {
        const std::optional<Arrivals::Sample> sample = arrivals.Next();
        if (!sample) {
            state.SkipWithError("the camera delivers no samples");
            return;
        }
        if (const std::optional<uint32_t> frame = frameOf(*sample)) {
            last = *frame;
            ++shown;
        }
    }

    double total = 0;
    double longest = 0;
    int64_t measured = 0;
    int64_t repeats = 0;
    std::vector<double> latencies;
    for (auto _ : state) {
        double latency = -1;
        while (latency < 0) {
            const std::optional<Arrivals::Sample> sample = arrivals.Next();
            if (!sample) {
                state.SkipWithError("the camera stopped delivering samples");
                return;
            }
            const std::optional<uint32_t> frame = frameOf(*sample);
            if (!frame || *frame <= last) {
                ++repeats;
                continue;
            }
            const std::optional<int64_t> captured = captures.Of(*frame);
            if (!captured) {
                state.SkipWithError("a sample shows a frame the camera never gave");
                return;
            }
            last = *frame;
            latency = double(SteadyNs(sample->at) - *captured) / 1e9;
        }
        state.SetIterationTime(latency);
        total += latency;
        longest = std::max(longest, latency);
        latencies.push_back(latency);
        ++measured;
    }
    const double meanMs = measured > 0 ? 1000 * total / measured : 0;
    double medianMs = 0;
    if (!latencies.empty()) {
        const auto middle = latencies.begin() + static_cast<std::ptrdiff_t>(latencies.size() / 2);
        std::nth_element(latencies.begin(), middle, latencies.end());
        medianMs = 1000 * *middle;
    }
    state.counters["latency_ms"] = meanMs;
    state.counters["latency_median_ms"] = medianMs;
    state.counters["latency_median_per_period"] = medianMs / kFramePeriodMs;
    state.counters["latency_max_ms"] = 1000 * longest;
    state.counters["frame_period_ms"] = kFramePeriodMs;
    state.counters["latency_per_period"] = meanMs / kFramePeriodMs;
    state.counters["samples_per_frame"]
        = measured > 0 ? double(measured + repeats) / double(measured) : 0;
}

// The CPU time of every thread of a process so far, in ns (schedstat's first field).
int64_t ProcessCpuNs(int pid)
{
    int64_t total = 0;
    std::error_code error;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
        std::ifstream schedstat(task.path() / "schedstat");
        int64_t onCpu = 0;
        if (schedstat >> onCpu) {
            total += onCpu;
        }
    }
    return total;
}

// The process of this installation (under OXW_ROOT) whose program file name begins with `name`;
// 0 when none runs.
int FindInstalledProcess(const std::string& name)
{
    const char* root = std::getenv("OXW_ROOT");
    if (root == nullptr) {
        return 0;
    }
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string pid = entry.path().filename().string();
        if (pid.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        const std::filesystem::path exe
            = std::filesystem::read_symlink(entry.path() / "exe", error);
        if (!error && exe.string().rfind(root, 0) == 0
            && exe.filename().string().rfind(name, 0) == 0) {
            return std::stoi(pid);
        }
        error.clear();
    }
    return 0;
}

// CPU seconds the simulated camera spends making `frames` live-view JPEGs of its size: work of
// the camera's, which runs inside the proxy process and is taken out of the proxy's figure. The
// JPEGs are kept for the reference, which decodes the same frames.
double SimulatorEncodeCpuSeconds(
    int32_t width, int32_t height, int64_t frames, std::vector<std::vector<uint8_t>>& jpegs)
{
    camvexsim::LiveViewFrame frame;
    frame.size = {width, height};
    jpegs.assign(static_cast<size_t>(std::max<int64_t>(frames, 0)), {});
    const double start = ThreadCpuSeconds();
    for (size_t n = 0; n < jpegs.size(); ++n) {
        frame.code.frameNumber = static_cast<uint32_t>(n);
        camvexsim::LiveViewEncoder::Encode(frame, jpegs[n]);
    }
    return ThreadCpuSeconds() - start;
}

// CPU seconds of the minimal work for the camera's frames: TurboJPEG decodes each live-view JPEG,
// libyuv scales the picture to the stream size and converts it to I420.
double ReferenceCpuSeconds(
    int32_t width, int32_t height, const std::vector<std::vector<uint8_t>>& jpegs)
{
    if (std::any_of(jpegs.begin(), jpegs.end(), [](const auto& jpeg) { return jpeg.empty(); })) {
        return 0.0;
    }
    tjhandle decoder = tjInitDecompress();
    std::vector<uint8_t> decoded(size_t(width) * height * 4);
    std::vector<uint8_t> scaled(size_t(kWidth) * kHeight * 4);
    std::vector<uint8_t> i420(size_t(kWidth) * kHeight * 3 / 2);
    uint8_t* u = i420.data() + size_t(kWidth) * kHeight;
    uint8_t* v = u + size_t(kWidth) * kHeight / 4;
    const double start = ThreadCpuSeconds();
    for (const std::vector<uint8_t>& jpeg : jpegs) {
        tjDecompress2(decoder, jpeg.data(), static_cast<unsigned long>(jpeg.size()), decoded.data(),
            width, width * 4, height, TJPF_BGRA, 0);
        libyuv::ARGBScale(decoded.data(), width * 4, width, height, scaled.data(), kWidth * 4,
            kWidth, kHeight, libyuv::kFilterBilinear);
        libyuv::ARGBToI420(scaled.data(), kWidth * 4, i420.data(), kWidth, u, kWidth / 2, v,
            kWidth / 2, kWidth, kHeight);
        benchmark::ClobberMemory();
    }
    const double cpu = ThreadCpuSeconds() - start;
    tjDestroy(decoder);
    return cpu;
}

// The whole main road's CPU per second of video, as vcam-probe reads the stream at 30 fps: the
// service, the proxy (without the simulated camera's JPEG encoding) and the application (this
// process's own CPU while it receives the samples), each over the same window, against the
// minimal-work reference measured afterwards in the same run for the frames the camera gave.
void BM_MainRoadCpuPerSecondOfVideo(benchmark::State& state)
{
    CaptureTimes captures(std::getenv("CAMVEX_SIM_JOURNAL"));
    const int service = FindInstalledProcess("OxwService");
    const int proxy = FindInstalledProcess("OxwProxy");
    if (!captures.IsOpen() || service == 0 || proxy == 0) {
        state.SkipWithError("no road: run it through bench/dshow/camera-in-scene.sh");
        return;
    }
    Arrivals arrivals;
    ProbeGraph graph(kI420Caps, [&](IMediaSample* sample) { return arrivals.Take(sample); });
    // Past the start: the scene is watched and the camera runs at the stream rate.
    for (int n = 0; n < 60; ++n) {
        if (!arrivals.Next()) {
            state.SkipWithError("the camera delivers no samples");
            return;
        }
    }
    double serviceCpu = 0;
    double proxyCpu = 0;
    double applicationCpu = 0;
    double seconds = 0;
    int64_t frames = 0;
    for (auto _ : state) {
        const int64_t service0 = ProcessCpuNs(service);
        const int64_t proxy0 = ProcessCpuNs(proxy);
        const double application0 = ProcessCpuSeconds();
        const int64_t frames0 = captures.Count();
        const Clock::time_point start = Clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(3));
        seconds += std::chrono::duration<double>(Clock::now() - start).count();
        serviceCpu += double(ProcessCpuNs(service) - service0) / 1e9;
        proxyCpu += double(ProcessCpuNs(proxy) - proxy0) / 1e9;
        applicationCpu += ProcessCpuSeconds() - application0;
        frames += captures.Count() - frames0;
    }
    std::vector<std::vector<uint8_t>> jpegs;
    const double encode
        = SimulatorEncodeCpuSeconds(captures.Width(), captures.Height(), frames, jpegs);
    const double reference = ReferenceCpuSeconds(captures.Width(), captures.Height(), jpegs);
    const double road = serviceCpu + std::max(proxyCpu - encode, 0.0) + applicationCpu;
    state.counters["service_cores"] = serviceCpu / seconds;
    state.counters["proxy_cores"] = std::max(proxyCpu - encode, 0.0) / seconds;
    state.counters["simulator_encode_cores"] = encode / seconds;
    state.counters["application_cores"] = applicationCpu / seconds;
    state.counters["road_cores"] = road / seconds;
    state.counters["reference_cores"] = reference / seconds;
    state.counters["road_vs_reference"] = reference > 0 ? road / reference : 0.0;
    state.counters["camera_fps"] = double(frames) / seconds;
}

BENCHMARK(BM_CameraFrameToApplication)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MainRoadCpuPerSecondOfVideo)->Iterations(2)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
