// What a preview delivery does with a 1080p scene frame (the copy out of the frame channel, then
// BGRA into RGBA with alpha 255 for JavaScript) against a memcpy of the slot and libyuv's
// ARGBToABGR, the same work done with the library. Our pixels must equal SwapRedBlue's.
#include "../RoundsRatio.h"
#include "addon/preview/PreviewFrameCopy.h"
#include "addon/preview/SharedMemChannel.h"
#include "common/framechannel/SharedMemChannel.h"
#include "platform/FileMapping.h"
#include "quor/BasicBMP4.h"

#include <benchmark/benchmark.h>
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
    if (!writer.Open(scene, kWidth, kHeight, 4, kFrameSize)) {
        state.SkipWithError("unable to create the frame channel");
        return;
    }
    writer.WriteFrame(pixels.data());
    writer.WriteFrame(pixels.data());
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

BENCHMARK(BM_PreviewDelivery)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PreviewConversion)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
