// The background effect per frame: ProcessFrame with the real model, and its three stages apart
// (segmentation through the graph, the Gaussian blur where the mask shows background, compositing
// from the mask), beside OpenCV's Gaussian blur of the whole frame. OpenCV runs on one thread; the graph segments on its executor thread while the
// caller waits, and the CPU column of the ProcessFrame and segmentation runs is the process's
// time over both threads: one core's work per frame, whatever else the machine runs. A 1080p30
// camera with blur fits one core when ProcessFrame's CPU time stays under 33 ms.
#include "blurra/BackgroundBlur.h"
#include "blurra/BlurEffect.h"
#include "blurra/MaskBlend.h"
#include "libmp-sim/tests/TestImages.h"
#include "quor/SimpleImageBuffer.h"

#include <benchmark/benchmark.h>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

namespace {

constexpr int kKernelSize = 41;

// The photograph of a person, scaled to the frame size, in a frame holder of its own.
std::unique_ptr<Quor::SimpleImageBuffer> PersonFrame(int width, int height)
{
    const DecodedImage photo = DecodeJpeg(kPersonPhoto, TJPF_BGRA);
    const ImageGeometry geometry = ImageGeometry::Bgra(uint32_t(width), uint32_t(height));
    auto frame = std::make_unique<Quor::SimpleImageBuffer>(geometry, true);
    uint8_t* pixels = frame->WriteLock(geometry);
    if (!photo.pixels.empty()) {
        cv::resize(
            cv::Mat(photo.height, photo.width, CV_8UC4, const_cast<uint8_t*>(photo.pixels.data())),
            cv::Mat(height, width, CV_8UC4, pixels), cv::Size(width, height));
    }
    frame->Release(pixels);
    return frame;
}

void SetSize(benchmark::State& state, int width, int height)
{
    state.counters["fps"]
        = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.SetLabel(std::to_string(width) + "x" + std::to_string(height));
}

void ProcessFrame(benchmark::State& state, bool blur, bool removal)
{
    const int width = int(state.range(0));
    const int height = int(state.range(1));
    auto input = PersonFrame(width, height);
    const ImageGeometry geometry = *input->GetGeometry();
    Quor::SimpleImageBuffer blurOutput(geometry, true);
    Quor::SimpleImageBuffer removalOutput(geometry, true);
    Quor::BlurEffect effect;
    effect.CreateGraph("kernelSize=41");
    for (auto _ : state) {
        if (effect.ProcessFrame(
                input.get(), {blur ? &blurOutput : nullptr, removal ? &removalOutput : nullptr})
            != 0) {
            state.SkipWithError("ProcessFrame failed");
            break;
        }
    }
    SetSize(state, width, height);
}

// ProcessFrame with the blur output, as a camera with background blur runs it.
void BM_ProcessFrameBlur(benchmark::State& state)
{
    ProcessFrame(state, true, false);
}

// Both outputs from one segmentation.
void BM_ProcessFrameBlurAndRemoval(benchmark::State& state)
{
    ProcessFrame(state, true, true);
}

// Segmentation alone: the frame's copy in the graph's byte order, the graph's push, wait and mask.
void BM_Segmentation(benchmark::State& state)
{
    ProcessFrame(state, false, false);
}

// OpenCV's GaussianBlur alone over the whole frame, on its four channels or on the three colour
// channels the effect blurs.
void BM_OpenCvGaussianBlur(benchmark::State& state)
{
    const int width = int(state.range(0));
    const int height = int(state.range(1));
    auto input = PersonFrame(width, height);
    const uint8_t* pixels = input->ReadLock(*input->GetGeometry());
    cv::Mat source(height, width, CV_8UC4, const_cast<uint8_t*>(pixels));
    if (state.range(2) == 3)
        cv::cvtColor(source, source, cv::COLOR_BGRA2BGR);
    cv::Mat blurred(height, width, source.type());
    for (auto _ : state) {
        cv::GaussianBlur(
            source, blurred, cv::Size(kKernelSize, kKernelSize), 0, 0, cv::BORDER_REFLECT_101);
        benchmark::DoNotOptimize(blurred.data);
    }
    input->Release(pixels);
    SetSize(state, width, height);
    state.SetLabel(std::to_string(state.range(2)) + " channels " + std::to_string(width) + "x"
        + std::to_string(height));
}

// A head-and-shoulders mask over about half the frame, as the model finds in the photograph.
std::vector<float> HeadAndShouldersMask(int width, int height)
{
    std::vector<float> mask(size_t(width) * size_t(height));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const float dx = (float(x) - float(width) / 2) / float(height);
            const float dy = (float(y) - float(height) * 0.4f) / float(height);
            const bool head = dx * dx + dy * dy < 0.08f;
            const bool shoulders = float(y) > float(height) * (0.45f + std::abs(dx) * 0.4f);
            mask[size_t(y) * size_t(width) + size_t(x)] = head || shoulders ? 1.0f : 0.0f;
        }
    }
    return mask;
}

std::string LevelName(Quor::SimdLevel level)
{
    switch (level) {
    case Quor::SimdLevel::Avx512:
        return "AVX-512";
    case Quor::SimdLevel::Avx2:
        return "AVX2";
    case Quor::SimdLevel::Plain:
        break;
    }
    return "plain";
}

// What the blur stage's benchmarks share: the photograph at the benchmark's size (its first two
// arguments), the mask, and the instruction set its third argument names: the plain passes (0),
// AVX2 (1) or AVX-512 (2).
struct BlurStage {
    explicit BlurStage(benchmark::State& state)
        : width(int(state.range(0)))
        , height(int(state.range(1)))
        , level(Quor::SimdLevel(state.range(2)))
        , frame(PersonFrame(width, height))
        , pixels(frame->ReadLock(*frame->GetGeometry()))
        , mask(HeadAndShouldersMask(width, height))
    {
        if (int(level) > int(Quor::BestSimdLevel()))
            state.SkipWithError("not on this processor");
    }

    ~BlurStage() { frame->Release(pixels); }

    void Label(benchmark::State& state) const
    {
        SetSize(state, width, height);
        state.SetLabel(
            LevelName(level) + " " + std::to_string(width) + "x" + std::to_string(height));
    }

    const int width;
    const int height;
    const Quor::SimdLevel level;
    const std::unique_ptr<Quor::SimpleImageBuffer> frame;
    const uint8_t* const pixels;
    const std::vector<float> mask;
};

// The blur's passes alone, as Run gives them: the three colour channels of a BGR frame, blurred
// where the mask shows the background.
void BM_BackgroundBlur(benchmark::State& state)
{
    const BlurStage stage(state);
    cv::Mat colours;
    cv::cvtColor(cv::Mat(stage.height, stage.width, CV_8UC4, const_cast<uint8_t*>(stage.pixels)),
        colours, cv::COLOR_BGRA2BGR);
    cv::Mat blurred(stage.height, stage.width, CV_8UC3);
    Quor::BackgroundBlur blur(stage.level);
    for (auto _ : state) {
        blur.Run(colours, stage.mask.data(), 0.5f, kKernelSize, blurred);
        benchmark::DoNotOptimize(blurred.data);
    }
    stage.Label(state);
}

// The blur and compositing stages as ProcessFrame runs them, in one pass down the BGRA frame:
// its rows to BGR a kernel's height ahead, each blurred row blended into the output while it is
// in the cache.
void BM_BlurAndBlendRows(benchmark::State& state)
{
    const BlurStage stage(state);
    const size_t columns = size_t(stage.width);
    std::vector<uint8_t> output(columns * size_t(stage.height) * 4);
    const bool avx2 = stage.level != Quor::SimdLevel::Plain;
    Quor::BackgroundBlur blur(stage.level);
    for (auto _ : state) {
        blur.RunBgra(stage.pixels, stage.width, stage.height, stage.mask.data(), 0.5f, kKernelSize,
            [&](int y, const uint8_t* blurred) {
                const size_t first = size_t(y) * columns;
                Quor::BlendBlurredBackground(stage.pixels + first * 4, blurred,
                    stage.mask.data() + first, output.data() + first * 4, columns, 0.1f, 0.5f,
                    avx2);
            });
        benchmark::DoNotOptimize(output.data());
    }
    stage.Label(state);
}

// Compositing from a mask with a person, a background and an edge ramp between them.
void BM_Compositing(benchmark::State& state)
{
    const int width = int(state.range(0));
    const int height = int(state.range(1));
    const size_t pixels = size_t(width) * size_t(height);
    std::vector<uint8_t> input(pixels * 4, 100);
    std::vector<uint8_t> blurred(pixels * 3, 50);
    std::vector<uint8_t> output(pixels * 4);
    std::vector<float> mask(pixels);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const float distance = std::abs(float(x) / float(width) - 0.5f) * 4.0f;
            mask[size_t(y) * width + x] = std::clamp(1.2f - distance, 0.0f, 1.0f);
        }
    }
    const bool removal = state.range(2) != 0;
    const bool avx2 = __builtin_cpu_supports("avx2");
    for (auto _ : state) {
        if (removal)
            Quor::WriteRemovalAlpha(
                input.data(), mask.data(), output.data(), pixels, 0.1f, 0.5f, avx2);
        else
            Quor::BlendBlurredBackground(
                input.data(), blurred.data(), mask.data(), output.data(), pixels, 0.1f, 0.5f, avx2);
        benchmark::DoNotOptimize(output.data());
    }
    SetSize(state, width, height);
    state.SetLabel(std::string(removal ? "removal " : "blur ") + std::to_string(width) + "x"
        + std::to_string(height));
}

void Sizes(benchmark::internal::Benchmark* b)
{
    b->Args({1280, 720})->Args({1920, 1080})->Unit(benchmark::kMillisecond)->UseRealTime();
}

// AVX-512 at both sizes, AVX2 and the plain passes at 1080p.
void StageLevels(benchmark::internal::Benchmark* b)
{
    b->Args({1280, 720, 2})
        ->Args({1920, 1080, 2})
        ->Args({1920, 1080, 1})
        ->Args({1920, 1080, 0})
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
}

// Runs on two threads, counted together.
void GraphSizes(benchmark::internal::Benchmark* b)
{
    Sizes(b);
    b->MeasureProcessCPUTime();
}

BENCHMARK(BM_ProcessFrameBlur)->Apply(GraphSizes);
BENCHMARK(BM_ProcessFrameBlurAndRemoval)->Apply(GraphSizes);
BENCHMARK(BM_Segmentation)->Apply(GraphSizes);
BENCHMARK(BM_BackgroundBlur)->Apply(StageLevels);
BENCHMARK(BM_BlurAndBlendRows)->Apply(StageLevels);
BENCHMARK(BM_OpenCvGaussianBlur)
    ->Args({1280, 720, 4})
    ->Args({1920, 1080, 4})
    ->Args({1280, 720, 3})
    ->Args({1920, 1080, 3})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_Compositing)
    ->Args({1280, 720, 0})
    ->Args({1920, 1080, 0})
    ->Args({1280, 720, 1})
    ->Args({1920, 1080, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    // One core, as the goal is stated; the real model runs (not the deterministic mask).
    cv::setNumThreads(1);
    ::unsetenv("OXW_LIBMP_MASK");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
