// The segmentation of one frame in the MediaPipe wrapper's stand-in, in its two steps: the model's
// (the frame scaled to the model's 256 x 256 input, the input blob, the forward pass) and the
// mask's scaling back to the frame as the reader writes it out. The model's step is timed with
// OpenCV on one thread, as the model sets it, and on all cores, as OpenCV starts in a process that
// never sets it; the CPU column is the process's time over all threads, the work per frame that a
// camera costs the machine.
#include "libmp-sim/SelfieSegmentationModel.h"
#include "libmp-sim/tests/TestImages.h"

#include <benchmark/benchmark.h>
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
