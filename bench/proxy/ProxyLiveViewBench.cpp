// CPU per frame of a 1080p60 simulated camera through the camera proxy (download, decode, publish
// and send as frame messages), against the minimal work for the same frames done beside it in the
// same process at the same rate: TurboJPEG decoding the camera's JPEG alone, and that decode plus
// one raw loopback send of the decoded frame to a listener like the proxy's. The simulated camera
// makes its JPEGs in the proxy's download thread, so that cost is measured beside it as well and
// taken out before the ratios are formed. Running both at once lets both meet the same load on a
// shared machine; each side's CPU comes from its own threads' clocks.

#include "OxwServiceAPI.pb.h"
#include "base/TurboJpegHandle.h"
#include "camvex-sim/LiveViewEncoder.h"
#include "common/messaging/ChannelRegistry.h"
#include "common/messaging/MessagePort.h"
#include "common/settings/ServiceSettings.h"
#include "common/testsupport/LoopbackTestSupport.h"
#include "platform/camvex/Camvex.h"
#include "proxy/APIProxyCommandManager.h"

#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <pthread.h>
#include <string>
#include <thread>
#include <vector>

namespace api = oxwservice::common::protobuf;

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kSampleFrames = 90;
constexpr char kFrameChannel[] = "bench.frames";
constexpr char kRawChannel[] = "bench.raw";

// CPU seconds of CLOCK_PROCESS_CPUTIME_ID (the whole process) or CLOCK_THREAD_CPUTIME_ID.
double CpuSeconds(clockid_t clock)
{
    timespec now{};
    clock_gettime(clock, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// The simulated camera SDK on a scenario of one 1080p60 USB camera, under a root of its own.
class SimulatedSdk {
public:
    SimulatedSdk()
    {
        char pattern[] = "/tmp/proxy-bench-XXXXXX";
        root_ = mkdtemp(pattern);
        const std::string product = root_ + "/ProgramData/Norva/Oxa Webcam Utility";
        std::filesystem::create_directories(product);
        std::filesystem::create_directories(root_ + "/data");
        std::ofstream(product + "/userconfig.ini")
            << "[User]\r\nDataDirPath=" << root_ << "/data\r\n";
        std::ofstream(root_ + "/scenario.json")
            << R"({"cameras": [{"model": "Norva Oxa R8", "serial": "60FPS", "connection": "usb",
                   "full": [1920, 1080], "low": [1024, 576], "fps": 60}]})";
        setenv("OXW_ROOT", root_.c_str(), 1);
        setenv("CAMVEX_SIM", (root_ + "/scenario.json").c_str(), 1);
        ServiceSettings::StreamFps.store(60);
        started_ = CvxStartup() == 0;
    }
    ~SimulatedSdk()
    {
        if (started_) {
            CvxShutdown();
        }
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
    bool Started() const { return started_; }

private:
    std::string root_;
    bool started_ = false;
};

SimulatedSdk& Sdk()
{
    static SimulatedSdk sdk;
    return sdk;
}

// JPEGs of the simulated camera, fetched through the SDK on a session of their own.
std::vector<std::vector<uint8_t>> FetchJpegs()
{
    std::vector<std::vector<uint8_t>> result;
    CvxCameraListRef list = nullptr;
    CvxCameraRef camera = nullptr;
    if (CvxListCameras(&list) != 0 || CvxItemAt(list, 0, &camera) != 0) {
        return result;
    }
    CvxReleaseObject(list);
    CvxBeginSession(camera);
    const uint32_t output = kCvxEvfOutputDevice_Full;
    CvxWriteProperty(camera, kCvxPropID_Evf_OutputDevice, 0, sizeof output, &output);
    CvxStreamRef stream = nullptr;
    CvxLiveViewImageRef image = nullptr;
    CvxNewMemoryStream(0, &stream);
    CvxNewLiveViewImage(stream, &image);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (static_cast<int>(result.size()) < kSampleFrames
        && std::chrono::steady_clock::now() < deadline) {
        const CvxError fetched = CvxFetchLiveViewImage(camera, image);
        void* data = nullptr;
        uint64_t size = 0;
        if (fetched == 0 && CvxStreamData(stream, &data) == 0 && data
            && CvxStreamSize(stream, &size) == 0) {
            const auto* bytes = static_cast<const uint8_t*>(data);
            result.emplace_back(bytes, bytes + size);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(16));
    }
    CvxReleaseObject(image);
    CvxReleaseObject(stream);
    const uint32_t off = 0;
    CvxWriteProperty(camera, kCvxPropID_Evf_OutputDevice, 0, sizeof off, &off);
    CvxEndSession(camera);
    return result;
}

// Frames counted by the listener; waiting for them blocks, so that the wait itself costs no CPU
// that would be counted as the proxy's. The listener's thread clock is kept for the reference's
// receive, which is taken out of the process's CPU.
struct Received {
    std::mutex mutex;
    std::condition_variable arrived;
    int64_t frames = 0;
    std::optional<clockid_t> listenerClock;

    int64_t Count()
    {
        std::lock_guard lock(mutex);
        return frames;
    }
    double ListenerCpuSeconds()
    {
        std::lock_guard lock(mutex);
        return listenerClock ? CpuSeconds(*listenerClock) : 0;
    }
};

void CountFrame(const uint8_t*, int32_t length, std::unique_ptr<uint8_t[]>*, int32_t*, void* user)
{
    if (length == 12 + kWidth * kHeight * 4) {
        auto* received = static_cast<Received*>(user);
        {
            std::lock_guard lock(received->mutex);
            ++received->frames;
            if (!received->listenerClock) {
                clockid_t clock{};
                if (pthread_getcpuclockid(pthread_self(), &clock) == 0) {
                    received->listenerClock = clock;
                }
            }
        }
        received->arrived.notify_all();
    }
}

bool WaitForFrames(Received& received, int64_t count)
{
    std::unique_lock lock(received.mutex);
    return received.arrived.wait_for(
        lock, std::chrono::seconds(10), [&] { return received.frames >= count; });
}

// The minimal work for each camera frame, done on a thread of its own at the camera's rate while
// the proxy streams, so that both meet the same load: the simulated camera's JPEG made as the
// camera makes it, that JPEG decoded to BGRA by TurboJPEG, and the decoded frame sent as a frame
// message over a kept loopback connection to a streaming listener like the proxy's and received
// there. The sums cover the frames done between BeginWindow and EndWindow.
class MinimalWork {
public:
    MinimalWork()
        : pixels_(static_cast<size_t>(kWidth) * kHeight * 4)
    {
        const int port = FreePort();
        ChannelRegistry::Instance().Assign(kRawChannel, port);
        listener_.SetListenName(kRawChannel);
        listening_ = listener_.Listen(kStreamingMode, &received_, CountFrame);
        sender_.SetTargetName(kRawChannel);
    }
    ~MinimalWork()
    {
        Stop();
        listener_.StopListening();
    }
    MinimalWork(const MinimalWork&) = delete;
    MinimalWork& operator=(const MinimalWork&) = delete;

    // Makes, decodes and sends the first frame before it returns (false when that fails), so
    // that the listener's thread is known and the buffers are warm.
    bool Start()
    {
        if (!listening_ || !decoder_ || !DoFrame(0)) {
            return false;
        }
        thread_ = std::thread([this] { Run(); });
        return pthread_getcpuclockid(thread_.native_handle(), &threadClock_) == 0;
    }
    void Stop()
    {
        running_.store(false);
        if (thread_.joinable()) {
            thread_.join();
        }
    }
    bool Failed() const { return failed_.load(); }

    // CPU seconds of this work's two threads so far.
    double CpuSeconds() { return ::CpuSeconds(threadClock_) + received_.ListenerCpuSeconds(); }
    void BeginWindow()
    {
        std::lock_guard lock(sumsMutex_);
        sums_ = {};
        listenerStart_ = received_.ListenerCpuSeconds();
        measuring_ = true;
    }
    struct PerFrame {
        double encode = 0;
        double decode = 0;
        double send = 0;
    };
    PerFrame EndWindow()
    {
        const double listener = received_.ListenerCpuSeconds() - listenerStart_;
        std::lock_guard lock(sumsMutex_);
        measuring_ = false;
        if (sums_.frames == 0) {
            return {};
        }
        const auto frames = static_cast<double>(sums_.frames);
        return {sums_.encode / frames, sums_.decode / frames, (sums_.send + listener) / frames};
    }

private:
    struct Sums {
        int64_t frames = 0;
        double encode = 0;
        double decode = 0;
        double send = 0;
    };

    void Run()
    {
        for (uint32_t frame = 1; running_.load(); ++frame) {
            const auto next = std::chrono::steady_clock::now() + std::chrono::milliseconds(16);
            if (!DoFrame(frame)) {
                failed_.store(true);
                return;
            }
            std::this_thread::sleep_until(next);
        }
    }

    bool DoFrame(uint32_t number)
    {
        camvexsim::LiveViewFrame frame;
        frame.size = {kWidth, kHeight};
        frame.code.frameNumber = number;
        const double start = ::CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
        if (!camvexsim::LiveViewEncoder::Encode(frame, jpeg_)) {
            return false;
        }
        const double encoded = ::CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
        if (tjDecompress2(decoder_.Get(), jpeg_.data(), jpeg_.size(), pixels_.data(), kWidth,
                kWidth * 4, kHeight, TJPF_BGRA, 0)
            != 0) {
            return false;
        }
        const double decoded = ::CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
        const int32_t header[3] = {kWidth, kHeight, 4};
        const auto pixelBytes = static_cast<int64_t>(pixels_.size());
        bool sent = sender_.Send(
            reinterpret_cast<const uint8_t*>(header), sizeof header, pixels_.data(), pixelBytes);
        // The listener binds on a thread of its own: the first frame waits until it listens.
        for (int attempt = 0; number == 0 && attempt < 1000 && !sent; ++attempt) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            sent = sender_.Send(reinterpret_cast<const uint8_t*>(header), sizeof header,
                pixels_.data(), pixelBytes);
        }
        if (!sent || !WaitForFrames(received_, ++sentFrames_)) {
            return false;
        }
        const double done = ::CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
        std::lock_guard lock(sumsMutex_);
        if (measuring_) {
            ++sums_.frames;
            sums_.encode += encoded - start;
            sums_.decode += decoded - encoded;
            sums_.send += done - decoded;
        }
        return true;
    }

    TurboJpegHandle decoder_{TurboJpegHandle::Kind::Decompress};
    std::vector<uint8_t> jpeg_;
    std::vector<uint8_t> pixels_;
    Received received_;
    MessagePort listener_;
    bool listening_ = false;
    MessagePort sender_;
    int64_t sentFrames_ = 0;
    std::thread thread_;
    clockid_t threadClock_{};
    std::atomic<bool> running_{true};
    std::atomic<bool> failed_{false};
    std::mutex sumsMutex_;
    Sums sums_;
    double listenerStart_ = 0;
    bool measuring_ = false;
};

api::APIResponse Request(APIProxyCommandManager& proxy, const api::APICommand& command)
{
    const std::string bytes = command.SerializeAsString();
    return proxy.HandleRequest(
        reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int32_t>(bytes.size()));
}

void BM_TurboJpegDecode1080p(benchmark::State& state)
{
    if (!Sdk().Started()) {
        state.SkipWithError("the simulated camera SDK did not start");
        return;
    }
    const std::vector<std::vector<uint8_t>> jpegs = FetchJpegs();
    if (jpegs.empty()) {
        state.SkipWithError("no JPEG from the simulated camera");
        return;
    }
    TurboJpegHandle decoder(TurboJpegHandle::Kind::Decompress);
    std::vector<uint8_t> pixels(static_cast<size_t>(kWidth) * kHeight * 4);
    size_t next = 0;
    for (auto _ : state) {
        const auto& jpeg = jpegs[next++ % jpegs.size()];
        tjDecompress2(decoder.Get(), jpeg.data(), jpeg.size(), pixels.data(), kWidth, kWidth * 4,
            kHeight, TJPF_BGRA, 0);
        benchmark::DoNotOptimize(pixels.data());
    }
}

// Each iteration is one frame message received from the proxy; its time is the CPU time the
// whole process spent meanwhile, without the minimal work's threads, which run beside it.
void BM_ProxyLiveView1080p60(benchmark::State& state)
{
    if (!Sdk().Started()) {
        state.SkipWithError("the simulated camera SDK did not start");
        return;
    }
    MinimalWork minimal;
    if (!minimal.Start()) {
        state.SkipWithError("the minimal work did not run");
        return;
    }

    const int port = FreePort();
    Received received;
    ChannelRegistry::Instance().Assign(kFrameChannel, port);
    MessagePort listener;
    listener.SetListenName(kFrameChannel);
    if (!listener.Listen(kStreamingMode, &received, CountFrame)) {
        state.SkipWithError("unable to listen on the frame channel");
        return;
    }

    APIProxyCommandManager proxy(1010);
    api::APICommand command;
    command.set_command_type(api::APICommand::CAMERA_OPEN_SESSION);
    command.add_cameras()->set_connection_type(api::APICamera::USB);
    const api::APIResponse opened = Request(proxy, command);
    command.Clear();
    api::APICamera* named = command.add_cameras();
    named->set_model_name("Norva Oxa R8");
    named->set_serial_number("60FPS");
    command.set_command_type(api::APICommand::CAMERA_START_STREAM);
    command.set_assigned_port(port);
    const api::APIResponse streaming = Request(proxy, command);
    command.set_command_type(api::APICommand::CAMERA_START_PREVIEW);
    const api::APIResponse previewing = Request(proxy, command);
    if (opened.response_code() != api::APIResponse::SUCCESS
        || streaming.response_code() != api::APIResponse::SUCCESS
        || previewing.response_code() != api::APIResponse::SUCCESS
        || !WaitForFrames(received, 10)) {
        state.SkipWithError("the proxy streamed no frame");
        return;
    }

    double proxyCpu = 0;
    int64_t frames = 0;
    minimal.BeginWindow();
    for (auto _ : state) {
        const int64_t seen = received.Count();
        const double before = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - minimal.CpuSeconds();
        if (!WaitForFrames(received, seen + 1)) {
            state.SkipWithError("the stream stopped");
            break;
        }
        const double spent = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - minimal.CpuSeconds() - before;
        state.SetIterationTime(std::max(spent, 0.0));
        proxyCpu += spent;
        ++frames;
    }
    const MinimalWork::PerFrame reference = minimal.EndWindow();
    minimal.Stop();
    if (minimal.Failed()) {
        state.SkipWithError("the minimal work stopped");
    } else if (frames > 0 && reference.decode > 0) {
        const double perFrame = proxyCpu / static_cast<double>(frames);
        const double own = perFrame - reference.encode;
        state.counters["cpu_ms_per_frame"] = perFrame * 1e3;
        state.counters["camera_jpeg_ms"] = reference.encode * 1e3;
        state.counters["turbojpeg_decode_ms"] = reference.decode * 1e3;
        state.counters["raw_send_ms"] = reference.send * 1e3;
        // The proxy's own work per frame (the camera's JPEG making taken out), in TurboJPEG
        // decodes of the same frame, and in one decode plus one raw send of the same frame.
        state.counters["proxy_over_decode"] = own / reference.decode;
        state.counters["proxy_over_decode_and_send"] = own / (reference.decode + reference.send);
    }
    listener.StopListening();
}

BENCHMARK(BM_TurboJpegDecode1080p)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProxyLiveView1080p60)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
