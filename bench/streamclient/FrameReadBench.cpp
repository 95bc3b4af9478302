#include "../RoundsRatio.h"
#include "frontends/streamclient/BasicBMP3.h"
#include "frontends/streamclient/FrameBlender.h"
#include "frontends/streamclient/FrameChannelReader.h"
#include "frontends/streamclient/testsupport/SceneWriter.h"
#include "platform/SharedViewCopy.h"
#include "quor/BasicBMP4.h"

#include <benchmark/benchmark.h>
#include <cstring>
#include <libyuv.h>
#include <unistd.h>
#include <vector>

namespace {

// Real scenes use ids 0 to 36; one made from the process id keeps parallel runs apart.
int32_t BenchSceneId()
{
    return 300000 + static_cast<int32_t>(::getpid());
}

// Reads the newest frame out of a ring (through the section's descriptor, so a shrunk section
// cannot fault the reader) and, in the same round, memcpy's the same slot; vs_memcpy is the first
// time over the second.
void BM_ReadFrame(benchmark::State& state)
{
    const auto width = static_cast<int32_t>(state.range(0));
    const auto height = static_cast<int32_t>(state.range(1));
    SceneWriter writer(BenchSceneId(), width, height);
    writer.WriteFrame(0x5A);
    FrameChannelReader reader([](const std::string&) {});
    FileMapping view;
    if (!reader.OpenRead(BenchSceneId()) || !view.OpenRead(writer.Name(), 0)) {
        state.SkipWithError("unable to open the frame channel");
        return;
    }
    std::vector<uint8_t> frame(static_cast<size_t>(writer.FrameSize()));
    state.counters["vs_memcpy"] = RoundsRatio(
        state,
        [&] {
            int32_t last = 0;
            benchmark::DoNotOptimize(reader.ReadFrame(last, frame.data(), frame.size(), false));
        },
        [&] { std::memcpy(frame.data(), view.Data() + 20, frame.size()); });
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * writer.FrameSize());
}

// The ways of copying a frame out of the section that a shrink cannot turn into a SIGBUS,
// against memcpy of the same slot, one after the other in each round: 0 reads through the
// section's descriptor (what ReadFrame does), 1 has the kernel copy out of the view
// (process_vm_readv). vs_memcpy is the candidate's time over memcpy's.
void BM_SafeCopyCandidates(benchmark::State& state)
{
    const auto width = static_cast<int32_t>(state.range(0));
    const auto height = static_cast<int32_t>(state.range(1));
    const bool throughDescriptor = state.range(2) == 0;
    SceneWriter writer(BenchSceneId(), width, height);
    writer.WriteFrame(0x5A);
    FileMapping view;
    if (!view.OpenRead(writer.Name(), 0)) {
        state.SkipWithError("unable to open the frame channel");
        return;
    }
    const uint64_t offset = 20;
    std::vector<uint8_t> frame(static_cast<size_t>(writer.FrameSize()));
    state.counters["vs_memcpy"] = RoundsRatio(
        state,
        [&] {
            benchmark::DoNotOptimize(throughDescriptor
                    ? view.ReadAt(frame.data(), frame.size(), offset)
                    : CopyFromSharedView(frame.data(), view.Data() + offset, frame.size()));
        },
        [&] { std::memcpy(frame.data(), view.Data() + offset, frame.size()); });
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * writer.FrameSize() * 2);
}

// One cross-fade step over a frame, against libyuv's ARGBInterpolate mixing the same two frames
// (its own rounding; ours must keep the truncated products exactly).
void BM_BlendFrames(benchmark::State& state)
{
    const auto width = static_cast<int32_t>(state.range(0));
    const auto height = static_cast<int32_t>(state.range(1));
    const size_t size = static_cast<size_t>(width) * height * 4;
    std::vector<uint8_t> current(size, 200);
    std::vector<uint8_t> previous(size, 100);
    std::vector<uint8_t> mixed(size);
    FrameBlender blender;
    state.counters["vs_libyuv"] = RoundsRatio(
        state,
        [&] {
            blender.BlendFrames(
                current.data(), previous.data(), 0.37, static_cast<int32_t>(size), 4);
        },
        [&] {
            libyuv::ARGBInterpolate(current.data(), width * 4, previous.data(), width * 4,
                mixed.data(), width * 4, width, height, 95);
        });
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(size));
}

// The media source's BGRA to RGB24 step, against libyuv's ARGBToRGB24 converting the same frame.
void BM_CopyToRgb24(benchmark::State& state)
{
    const auto width = static_cast<uint32_t>(state.range(0));
    const auto height = static_cast<uint32_t>(state.range(1));
    std::vector<uint8_t> bgra(size_t{width} * height * 4, 0x5A);
    BasicBMP4 source(ImageGeometry::Bgra(width, height), bgra.data());
    BasicBMP3 image(source);
    std::vector<uint8_t> rgb(size_t{width} * height * 3);
    state.counters["vs_libyuv"] = RoundsRatio(
        state, [&] { benchmark::DoNotOptimize(image.CopyFrom(source)); },
        [&] {
            libyuv::ARGBToRGB24(bgra.data(), static_cast<int>(width * 4), rgb.data(),
                static_cast<int>(width * 3), static_cast<int>(width), static_cast<int>(height));
        });
    state.SetBytesProcessed(
        static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bgra.size()));
}

}  // namespace

BENCHMARK(BM_CopyToRgb24)->Args({1280, 720})->Args({1920, 1080})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReadFrame)->Args({1280, 720})->Args({1920, 1080})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SafeCopyCandidates)
    ->Args({1280, 720, 0})
    ->Args({1280, 720, 1})
    ->Args({1920, 1080, 0})
    ->Args({1920, 1080, 1})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BlendFrames)->Args({1280, 720})->Args({1920, 1080})->Unit(benchmark::kMicrosecond);
