// The segmentation of one frame in the MediaPipe wrapper's stand-in, in its two steps: the model's
// (the frame scaled to the model's 256 x 256 input, the input blob, the forward pass) and the
// mask's scaling back to the frame as the reader writes it out. The model's step is timed with
// OpenCV on one thread, as the model sets it, and on all cores, as OpenCV starts in a process that
// never sets it; the CPU column is the process's time over all threads, the work per frame that a
// camera costs the machine.
#include "libmp-sim/ImageHalving.h"
#include "libmp-sim/MaskScaling.h"
#include "libmp-sim/SelfieSegmentationModel.h"
#include "libmp-sim/tests/TestImages.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstring>
#include <opencv2/core.hpp>
#include <opencv2/dnn.hpp>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

namespace {

// The photograph of a person, scaled to the frame size, in the graph's byte order.
libmpsim::ImageFrame PersonFrame(int width, int height)
{
    const DecodedImage photo = DecodeJpeg(kPersonPhoto, TJPF_RGBA);
    libmpsim::ImageFrame frame{width, height, std::vector<uint8_t>(size_t(width) * height * 4)};
    if (!photo.pixels.empty()) {
        cv::resize(
            cv::Mat(photo.height, photo.width, CV_8UC4, const_cast<uint8_t*>(photo.pixels.data())),
            cv::Mat(height, width, CV_8UC4, frame.rgba.data()), cv::Size(width, height));
    }
    return frame;
}

void SetLabel(benchmark::State& state, const std::string& what)
{
    state.SetLabel(
        what + " " + std::to_string(state.range(0)) + "x" + std::to_string(state.range(1)));
}

// The model's step; range 2 is OpenCV's thread count after the model is made (0: all cores).
void BM_ModelSegment(benchmark::State& state)
{
    const libmpsim::ImageFrame frame = PersonFrame(int(state.range(0)), int(state.range(1)));
    libmpsim::SelfieSegmentationModel model(libmpsim::SelfieSegmentationModel::InstalledPath());
    const int threads = int(state.range(2));
    cv::setNumThreads(threads > 0 ? threads : -1);
    for (auto _ : state)
        benchmark::DoNotOptimize(model.Segment(frame));
    SetLabel(state, std::to_string(cv::getNumThreads()) + " threads");
    cv::setNumThreads(1);
}

// The model's mask scaled to the frame, straight into the reader's memory.
void BM_MaskWriteOut(benchmark::State& state)
{
    const int width = int(state.range(0));
    const int height = int(state.range(1));
    libmpsim::SelfieSegmentationModel model(libmpsim::SelfieSegmentationModel::InstalledPath());
    const auto mask = model.Segment(PersonFrame(width, height));
    std::vector<float> destination(size_t(width) * height);
    for (auto _ : state) {
        mask->WriteTo(destination.data());
        benchmark::DoNotOptimize(destination.data());
    }
    SetLabel(state, "mask");
}

// The ways a frame can be done with: 0 OpenCV's (or memcpy's), 1 our plain loop, 2 our AVX2 loop,
// 3 our AVX-512 loop; a form the processor does not run is skipped.
libmpsim::SimdForm Form(benchmark::State& state)
{
    return libmpsim::SimdForm(state.range(2) - 1);
}

bool SkipForm(benchmark::State& state)
{
    if (state.range(2) > 0 && Form(state) > libmpsim::BestSimdForm()) {
        state.SkipWithError("not run by this processor");
        return true;
    }
    return false;
}

std::string FormName(benchmark::State& state)
{
    const char* names[] = {"OpenCV", "plain", "AVX2", "AVX-512"};
    return names[state.range(2)];
}

// The frame's way into the graph and down to the halvings the model takes (two at 1080p, one at
// 720p): a copy of the caller's pixels and OpenCV's halvings of it, as the graph did, or our
// halvings straight from the caller's pixels, as the graph does. OpenCV on one thread, as the
// model sets it.
void BM_FrameIntake(benchmark::State& state)
{
    if (SkipForm(state))
        return;
    cv::setNumThreads(1);
    const int width = int(state.range(0));
    const int height = int(state.range(1));
    const libmpsim::ImageFrame frame = PersonFrame(width, height);
    const int halvings
        = std::min(libmpsim::kMostHalvingsAtOnce, libmpsim::HalvingsDownTo(width, height, 256));
    std::vector<uint8_t> copy(frame.rgba.size());
    std::vector<uint8_t> halved(size_t(width >> halvings) * size_t(height >> halvings) * 4);
    cv::Mat level[2];
    for (auto _ : state) {
        if (state.range(2) == 0) {
            std::memcpy(copy.data(), frame.rgba.data(), copy.size());
            cv::Mat from(height, width, CV_8UC4, copy.data());
            for (int n = 0; n < halvings; ++n) {
                cv::resize(
                    from, level[n], cv::Size(from.cols / 2, from.rows / 2), 0, 0, cv::INTER_LINEAR);
                from = level[n];
            }
            benchmark::DoNotOptimize(from.data);
        } else {
            libmpsim::HalveImage(
                frame.rgba.data(), width, height, halvings, halved.data(), Form(state));
            benchmark::DoNotOptimize(halved.data());
        }
    }
    SetLabel(state, FormName(state));
}

// The model's 256 x 256 mask scaled to the frame: OpenCV's bilinear resize (on one thread, as the
// model sets it), or our loop.
void BM_MaskScaling(benchmark::State& state)
{
    if (SkipForm(state))
        return;
    const int width = int(state.range(0));
    const int height = int(state.range(1));
    libmpsim::SelfieSegmentationModel model(libmpsim::SelfieSegmentationModel::InstalledPath());
    const auto mask = model.Segment(PersonFrame(width, height));
    std::vector<float> destination(size_t(width) * height);
    const cv::Mat values(
        mask->valuesHeight, mask->valuesWidth, CV_32F, const_cast<float*>(mask->values.data()));
    cv::Mat scaled(height, width, CV_32F, destination.data());
    for (auto _ : state) {
        if (state.range(2) == 0)
            cv::resize(values, scaled, scaled.size(), 0, 0, cv::INTER_LINEAR);
        else
            libmpsim::ScaleMask(mask->values.data(), mask->valuesWidth, mask->valuesHeight,
                destination.data(), width, height, Form(state));
        benchmark::DoNotOptimize(destination.data());
    }
    SetLabel(state, FormName(state));
}

BENCHMARK(BM_FrameIntake)
    ->ArgsProduct({{1280}, {720}, {0, 1, 2, 3}})
    ->ArgsProduct({{1920}, {1080}, {0, 1, 2, 3}})
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();
BENCHMARK(BM_MaskScaling)
    ->ArgsProduct({{1280}, {720}, {0, 1, 2, 3}})
    ->ArgsProduct({{1920}, {1080}, {0, 1, 2, 3}})
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();
BENCHMARK(BM_ModelSegment)
    ->Args({1280, 720, 1})
    ->Args({1920, 1080, 1})
    ->Args({1920, 1080, 0})
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();
BENCHMARK(BM_MaskWriteOut)
    ->Args({1280, 720})
    ->Args({1920, 1080})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The model's forward pass alone, on one OpenCV thread, from the photograph's input blob: the part
// of the model's step that the converted graph decides.
void BM_ModelForward(benchmark::State& state)
{
    cv::dnn::Net net = cv::dnn::readNetFromONNX(libmpsim::SelfieSegmentationModel::InstalledPath());
    net.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
    net.setPreferableTarget(cv::dnn::DNN_TARGET_CPU);
    cv::setNumThreads(1);
    libmpsim::ImageFrame frame = PersonFrame(256, 256);
    cv::Mat rgb;
    cv::cvtColor(cv::Mat(256, 256, CV_8UC4, frame.rgba.data()), rgb, cv::COLOR_RGBA2RGB);
    const cv::Mat input = cv::dnn::blobFromImage(rgb, 1.0 / 255.0);
    for (auto _ : state) {
        net.setInput(input);
        benchmark::DoNotOptimize(net.forward());
    }
    state.SetLabel("forward 256x256");
}

BENCHMARK(BM_ModelForward)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
