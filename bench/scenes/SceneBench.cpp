// What a scene costs beyond the compositor: RenderFrame of 1, 4 and 32 camera layers into a
// 1080p frame channel beside the compositor's own render of the same layers, apart and in turn
// in one run with the ratio; the frame rate a
// started scene reaches in its channel; and the CPU that 32 started scenes take while nobody
// watches them, as a share of one core.
#include "common/framechannel/FrameChannelLayout.h"
#include "common/framechannel/SharedMemChannel.h"
#include "common/framechannel/SharedMemReader.h"
#include "common/settings/ServiceSettings.h"
#include "platform/FileMapping.h"
#include "quor/DynamicImageBuffer.h"
#include "quor/Pipeline.h"
#include "service/scenes/Scene.h"
#include "service/scenes/tests/FakeSource.h"
#include "service/sources/FrameModifierSpec.h"
#include "service/sources/FrameSourceModifier.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <ctime>
#include <memory>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr uint32_t kSourceWidth = 1280;
constexpr uint32_t kSourceHeight = 720;

// A frame channel name no other process uses at the same time.
int32_t UniqueSceneId(int32_t offset)
{
    return 200000 + static_cast<int32_t>(getpid() % 100000) * 40 + offset;
}

// Frame channels outlive their writer, as named sections do; each benchmark removes its own.
void RemoveFrameChannel(int32_t sceneId)
{
    FileMapping::Remove(FrameChannelLayout::SectionName(sceneId));
}

// Layer k of n: the sources share the frame in a grid (one, two by two, eight by four).
Quor::NormalizedRect Tile(int k, int n)
{
    const int columns = n == 1 ? 1 : (n == 4 ? 2 : 8);
    const int rows = n / columns;
    return {double(k % columns) / columns, double(k / columns) / rows, 1.0 / columns, 1.0 / rows};
}

struct Layers {
    explicit Layers(int n)
    {
        for (int k = 0; k < n; ++k) {
            sources.push_back(std::make_unique<FakeSource>(
                SourceType::Camera, kSourceWidth, kSourceHeight, 0xFF000000u + 0x010203u * k));
            sources.back()->id = "camera" + std::to_string(k);
        }
    }

    Quor::SourcePlacement Placement(int k) const
    {
        Quor::SourcePlacement p;
        p.cropWidth = kSourceWidth;
        p.cropHeight = kSourceHeight;
        p.geometry = ImageGeometry::Bgra(kSourceWidth, kSourceHeight);
        p.SetTarget(Tile(k, static_cast<int>(sources.size())));
        return p;
    }

    // Every camera delivered a new frame.
    void NewFrames()
    {
        for (auto& source : sources) {
            source->MarkAllChanged();
        }
    }

    std::vector<std::unique_ptr<FakeSource>> sources;
};

// Every source of the layers as a shown camera of the scene, placed in its tile.
void AddLayersToScene(Scene& scene, const Layers& layers)
{
    for (int k = 0; k < static_cast<int>(layers.sources.size()); ++k) {
        const Quor::SourcePlacement p = layers.Placement(k);
        auto* spec = new FrameModifierSpec;
        spec->zOrder = k;
        spec->x0 = p.targetX;
        spec->y0 = p.targetY;
        spec->x1 = p.targetX + p.targetWidth;
        spec->y1 = p.targetY + p.targetHeight;
        spec->cropWidth = kSourceWidth;
        spec->cropHeight = kSourceHeight;
        scene.AddSource(layers.sources[k].get(), spec, true, false);
    }
}

void SceneRenderFrame(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    Layers layers(n);
    Scene scene;
    scene.SetId(UniqueSceneId(n));
    scene.Output().SetGeometry(ImageGeometry::Bgra(1920, 1080));
    scene.ResizeOutput();
    AddLayersToScene(scene, layers);
    scene.InitPipeline();
    for (auto _ : state) {
        layers.NewFrames();
        scene.RenderFrame();
    }
    state.SetLabel("scene, publishing into its frame channel");
    RemoveFrameChannel(scene.Id());
}

void CompositorRender(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    Layers layers(n);
    Quor::DynamicImageBuffer output(ImageGeometry::Bgra(1920, 1080), false);
    Quor::Pipeline pipeline;
    for (int k = 0; k < n; ++k) {
        pipeline.AddLayer(*layers.sources[k], layers.Placement(k), k, false, true, 0);
    }
    pipeline.Compile(*output.GetGeometry());
    for (auto _ : state) {
        layers.NewFrames();
        pipeline.Render(output, 0);
    }
    state.SetLabel("the compositor alone");
}

// The scene and the compositor alone on the same layers in one run, frame by frame in turn. The
// scene draws straight into a ring slot of its frame channel; beside them, what one copy of the
// frame into a ring slot costs, which publishing took when the scene drew into its output first.
// Counters: both times per frame, their ratio, and the copy's time and its share of the
// difference (above 1 while the scene's extra costs less than that copy).
void SceneVsCompositor(benchmark::State& state)
{
    using Clock = std::chrono::steady_clock;
    const int n = static_cast<int>(state.range(0));
    Layers sceneLayers(n);
    Layers compositorLayers(n);
    Scene scene;
    scene.SetId(UniqueSceneId(40 + n));
    scene.Output().SetGeometry(ImageGeometry::Bgra(1920, 1080));
    scene.ResizeOutput();
    Quor::DynamicImageBuffer output(ImageGeometry::Bgra(1920, 1080), false);
    Quor::Pipeline pipeline;
    AddLayersToScene(scene, sceneLayers);
    for (int k = 0; k < n; ++k) {
        pipeline.AddLayer(
            *compositorLayers.sources[k], compositorLayers.Placement(k), k, false, true, 0);
    }
    scene.InitPipeline();
    pipeline.Compile(*output.GetGeometry());
    SharedMemChannel channel;
    const int32_t channelId = UniqueSceneId(80 + n);
    channel.Open(channelId, 1920, 1080, 4, 1920 * 1080 * 4);
    const std::vector<uint8_t> frame(size_t(1920) * 1080 * 4, 0x5A);
    Clock::duration sceneTime{};
    Clock::duration compositorTime{};
    Clock::duration publishTime{};
    int64_t frames = 0;
    for (auto _ : state) {
        compositorLayers.NewFrames();
        const Clock::time_point t0 = Clock::now();
        pipeline.Render(output, 0);
        const Clock::time_point t1 = Clock::now();
        sceneLayers.NewFrames();
        scene.RenderFrame();
        const Clock::time_point t2 = Clock::now();
        channel.WriteFrame(frame.data());
        const Clock::time_point t3 = Clock::now();
        compositorTime += t1 - t0;
        sceneTime += t2 - t1;
        publishTime += t3 - t2;
        ++frames;
        state.SetIterationTime(std::chrono::duration<double>(t2 - t1).count());
    }
    const auto ms = [frames](Clock::duration d) {
        return frames > 0 ? std::chrono::duration<double, std::milli>(d).count() / double(frames)
                          : 0.0;
    };
    state.counters["scene_ms"] = ms(sceneTime);
    state.counters["compositor_ms"] = ms(compositorTime);
    state.counters["scene_vs_compositor"]
        = ms(compositorTime) > 0 ? ms(sceneTime) / ms(compositorTime) : 0.0;
    state.counters["publish_copy_ms"] = ms(publishTime);
    state.counters["publish_share_of_extra"] = ms(sceneTime) > ms(compositorTime)
        ? ms(publishTime) / (ms(sceneTime) - ms(compositorTime))
        : 0.0;
    RemoveFrameChannel(scene.Id());
    channel.Close();
}

double ProcessCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// 32 started scenes that nobody watches, empty (arg 0) or each showing a camera (arg 1): they
// render once a second and otherwise only wait. Arg 2: empty scenes without an output size, so
// that nothing is drawn or published and only their threads' waiting is left. Reported as the
// process's CPU time over the wall time.
void IdleScenes(benchmark::State& state)
{
    constexpr int kScenes = 32;
    const bool withCamera = state.range(0) == 1;
    const bool withOutput = state.range(0) != 2;
    Layers layers(kScenes);
    std::vector<std::unique_ptr<Scene>> scenes;
    for (int i = 0; i < kScenes; ++i) {
        scenes.push_back(std::make_unique<Scene>());
        Scene& scene = *scenes.back();
        scene.SetId(UniqueSceneId(i));
        if (withOutput) {
            scene.Output().SetGeometry(ImageGeometry::Bgra(1280, 720));
            scene.ResizeOutput();
        }
        if (withCamera) {
            scene.AddSource(layers.sources[i].get(), nullptr, true, false);
        }
        // Watched for a moment, so that every slot of the frame channels has been written once
        // and the measurement sees no first touches of their pages.
        scene.userCount = 1;
        scene.Start();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    for (auto& scene : scenes) {
        scene->userCount = 0;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    double share = 0.0;
    for (auto _ : state) {
        const double cpu0 = ProcessCpuSeconds();
        const auto wall0 = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(3));
        const double cpu = ProcessCpuSeconds() - cpu0;
        const double wall
            = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
        share = cpu / wall;
    }
    state.counters["core_share_percent"] = share * 100.0;
    state.SetLabel(withCamera ? "32 scenes showing a camera each"
            : withOutput      ? "32 empty scenes"
                              : "32 scenes' threads alone");
    for (const auto& scene : scenes) {
        RemoveFrameChannel(scene->Id());
    }
    scenes.clear();
}

// The rate at which a started scene showing a camera fills its frame channel, as a reader of the
// channel counts it: watched at the stream rate (arg 30 or 60), or by nobody (arg 1).
void PublishedFrameRate(benchmark::State& state)
{
    const auto fps = static_cast<int32_t>(state.range(0));
    ServiceSettings::StreamFps = fps == 1 ? 30 : fps;
    Layers layers(1);
    Scene scene;
    scene.SetId(UniqueSceneId(36));
    scene.Output().SetGeometry(ImageGeometry::Bgra(1280, 720));
    scene.ResizeOutput();
    scene.AddSource(layers.sources[0].get(), nullptr, true, false);
    scene.userCount = fps == 1 ? 0 : 1;
    SharedMemReader reader;
    reader.Open(scene.Id());
    scene.Start();
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    double rate = 0.0;
    for (auto _ : state) {
        const int32_t first = reader.FrameNumber();
        const auto start = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(3));
        const int32_t last = reader.FrameNumber();
        rate = (last - first)
            / std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    scene.Stop();
    RemoveFrameChannel(scene.Id());
    ServiceSettings::StreamFps = 30;
    state.counters["frames_per_second"] = rate;
    state.counters["header_width"] = reader.Width();
    state.counters["header_height"] = reader.Height();
    state.counters["frame_bytes"] = reader.FrameSize();
}

}  // namespace

BENCHMARK(SceneRenderFrame)->Arg(1)->Arg(4)->Arg(32)->Unit(benchmark::kMillisecond);
BENCHMARK(CompositorRender)->Arg(1)->Arg(4)->Arg(32)->Unit(benchmark::kMillisecond);
BENCHMARK(SceneVsCompositor)
    ->Arg(1)
    ->Arg(4)
    ->Arg(32)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(PublishedFrameRate)
    ->Arg(30)
    ->Arg(60)
    ->Arg(1)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(IdleScenes)->Arg(0)->Arg(1)->Arg(2)->Iterations(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
