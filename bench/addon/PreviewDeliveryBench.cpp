// What a preview delivery does with a 1080p scene frame (the copy out of the frame channel, then
// BGRA into RGBA with alpha 255 for JavaScript) against a memcpy of the slot and libyuv's
// ARGBToABGR, the same work done with the library. Our pixels must equal SwapRedBlue's. And what
// a delivery attempt of an idle scene costs, one whose frame was delivered already.
#include "../RoundsRatio.h"
#include "OxwServiceAPI.pb.h"
#include "addon/preview/PreviewFrameCopy.h"
#include "addon/preview/PreviewReceiver.h"
#include "addon/preview/SharedMemChannel.h"
#include "common/framechannel/FrameChannelLayout.h"
#include "common/framechannel/SharedMemChannel.h"
#include "platform/FileMapping.h"
#include "quor/BasicBMP4.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstring>
#include <libyuv.h>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr int32_t kWidth = 1920;
constexpr int32_t kHeight = 1080;
constexpr int32_t kFrameSize = kWidth * kHeight * 4;

std::vector<uint8_t> RandomPixels()
{
    std::mt19937 random(11);
    std::vector<uint8_t> pixels(kFrameSize);
    for (uint8_t& byte : pixels) {
        byte = static_cast<uint8_t>(random());
    }
    return pixels;
}

bool MatchesSwapRedBlue(const std::vector<uint8_t>& bgra)
{
    std::vector<uint8_t> ours(bgra.size());
    CopyBgraToOpaqueRgba(bgra.data(), ours.data(), bgra.size() / 4);
    BasicBMP4 image(ImageGeometry::Bgra(kWidth, kHeight), bgra.data());
    image.SwapRedBlue();
    const ImageGeometry geometry = ImageGeometry::Bgra(kWidth, kHeight);
    const uint8_t* swapped = image.ReadLock(geometry);
    const bool same = swapped != nullptr && std::memcmp(swapped, ours.data(), ours.size()) == 0;
    image.Release(swapped);
    return same;
}

// Creates the scene's ring and writes the pixels as frames 0 and 1: a reader counts frame 0 as
// delivered, so frame 1 is the first it takes.
bool OpenWithAFrame(::SharedMemChannel& writer, int32_t scene, int32_t width, int32_t height,
    const std::vector<uint8_t>& pixels)
{
    if (!writer.Open(scene, width, height, 4, width * height * 4)) {
        return false;
    }
    writer.WriteFrame(pixels.data());
    writer.WriteFrame(pixels.data());
    return true;
}

// The delivery's copy and conversion from a written scene ring, against memcpy and ARGBToABGR.
void BM_PreviewDelivery(benchmark::State& state)
{
    const std::vector<uint8_t> pixels = RandomPixels();
    if (!MatchesSwapRedBlue(pixels)) {
        state.SkipWithError("the conversion differs from SwapRedBlue");
        return;
    }
    const int32_t scene = 900000 + static_cast<int32_t>(::getpid() % 100000);
    ::SharedMemChannel writer;
    if (!OpenWithAFrame(writer, scene, kWidth, kHeight, pixels)) {
        state.SkipWithError("unable to create the frame channel");
        return;
    }
    oxa::SharedMemChannel reader([](const std::string&) {});
    FileMapping view;
    if (!reader.OpenForRead(scene)
        || !view.OpenRead("Global\\OxwSharedMemoryRegion001" + std::to_string(scene), 0)) {
        state.SkipWithError("unable to open the frame channel");
        return;
    }
    std::vector<uint8_t> frame(kFrameSize);
    std::vector<uint8_t> rgba(kFrameSize);
    const uint8_t* slot = view.Data() + 20 + kFrameSize;
    state.counters["vs_libyuv"] = RoundsRatio(
        state,
        [&] {
            int32_t last = 0;
            reader.ReadLatestFrame(last, frame.data(), frame.size());
            CopyBgraToOpaqueRgba(frame.data(), rgba.data(), frame.size() / 4);
            benchmark::DoNotOptimize(rgba.data());
        },
        [&] {
            std::memcpy(frame.data(), slot, frame.size());
            libyuv::ARGBToABGR(frame.data(), kWidth * 4, rgba.data(), kWidth * 4, kWidth, kHeight);
            benchmark::DoNotOptimize(rgba.data());
        });
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kFrameSize);
}

// The conversion alone in each form (the argument: plain 0, AVX2 1), against ARGBToABGR alone.
void BM_PreviewConversion(benchmark::State& state)
{
    const Quor::VectorWidth form
        = state.range(0) == 0 ? Quor::VectorWidth::Plain : Quor::VectorWidth::Avx2;
    const char* name = form == Quor::VectorWidth::Plain ? "plain" : "avx2";
    if (!Quor::Runs(form)) {
        state.SkipWithError((std::string(name) + ": not on this processor").c_str());
        return;
    }
    state.SetLabel(name);
    const std::vector<uint8_t> pixels = RandomPixels();
    std::vector<uint8_t> rgba(kFrameSize);
    state.counters["vs_libyuv"] = RoundsRatio(
        state,
        [&] {
            CopyBgraToOpaqueRgba(pixels.data(), rgba.data(), pixels.size() / 4, form);
            benchmark::DoNotOptimize(rgba.data());
        },
        [&] {
            libyuv::ARGBToABGR(pixels.data(), kWidth * 4, rgba.data(), kWidth * 4, kWidth, kHeight);
            benchmark::DoNotOptimize(rgba.data());
        });
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kFrameSize);
}

// A scene preview's attempt when the scene shows nothing new, at the frame size of the range,
// against the delivery of a new frame of that size done with libyuv (memcpy and ARGBToABGR). The
// time is the attempt's: it stays the same whatever the frame size.
void BM_IdleScenePreviewAttempt(benchmark::State& state)
{
    const auto width = static_cast<int32_t>(state.range(0));
    const auto height = static_cast<int32_t>(state.range(1));
    const int32_t frameSize = width * height * 4;
    // A preview reads scenes 0 to 99 only; one that another program writes is left alone.
    constexpr int32_t kScene = 99;
    if (FileMapping probe; probe.OpenRead(FrameChannelLayout::SectionName(kScene), 0)) {
        state.SkipWithError("scene 99's frame channel is in use");
        return;
    }
    const std::vector<uint8_t> pixels(static_cast<size_t>(frameSize), 0x5a);
    ::SharedMemChannel writer;
    if (!OpenWithAFrame(writer, kScene, width, height, pixels)) {
        state.SkipWithError("unable to create the frame channel");
        return;
    }
    PreviewReceiver receiver([](const std::string&) {});
    receiver.SetKind(PreviewReceiver::kScenePreview);
    receiver.SetId("bench");
    oxwservice::common::protobuf::APICommand activation;
    activation.set_command_type(oxwservice::common::protobuf::APICommand::STREAM_REQUEST_ACTIVATED);
    activation.add_scenes()->set_id(kScene);
    const std::string message = activation.SerializeAsString();
    receiver.OnMessage(
        reinterpret_cast<const uint8_t*>(message.data()), static_cast<int32_t>(message.size()));
    std::vector<uint8_t> frame;
    ImageGeometry geometry;
    if (!receiver.TakeNewestFrame(frame, geometry)) {
        state.SkipWithError("the scene's first frame was not taken");
        return;
    }
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    for (auto _ : state) {
        benchmark::DoNotOptimize(receiver.TakeNewestFrame(frame, geometry));
    }
    const Clock::duration attempts = Clock::now() - start;
    // The library's deliveries run after the attempts rather than between them: the copy of a
    // whole frame between two attempts would leave each attempt a cold cache to start from.
    std::vector<uint8_t> copy(static_cast<size_t>(frameSize));
    std::vector<uint8_t> rgba(static_cast<size_t>(frameSize));
    constexpr int kDeliveries = 10;
    const Clock::time_point libraryStart = Clock::now();
    for (int delivery = 0; delivery < kDeliveries; ++delivery) {
        std::memcpy(copy.data(), pixels.data(), copy.size());
        libyuv::ARGBToABGR(copy.data(), width * 4, rgba.data(), width * 4, width, height);
        benchmark::DoNotOptimize(rgba.data());
        benchmark::ClobberMemory();
    }
    const Clock::duration deliveries = Clock::now() - libraryStart;
    state.counters["vs_libyuv"] = state.iterations() > 0 && deliveries.count() > 0
        ? (static_cast<double>(attempts.count()) / static_cast<double>(state.iterations()))
            / (static_cast<double>(deliveries.count()) / kDeliveries)
        : 0.0;
}

BENCHMARK(BM_PreviewDelivery)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_IdleScenePreviewAttempt)
    ->Args({1920, 1080})
    ->Args({3840, 2160})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PreviewConversion)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
