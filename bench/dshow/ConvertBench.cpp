// The virtual camera's per-frame work on a BGRA frame, each against the library doing the same
// work in the same run, over the same buffers: libyuv's ARGBToI420; ARGBToRGB24 writing the rows
// bottom-up, as the RGB24 sample holds them; ARGBToJ400 for the 8-bit luma indices; ARGBScale
// (bilinear) for the stretch to the application's size. vs_libyuv is our time over theirs.
#include "../RoundsRatio.h"
#include "frontends/dshow-filter/PixelConversion.h"

#include <benchmark/benchmark.h>
#include <libyuv/convert_from_argb.h>
#include <libyuv/scale_argb.h>
#include <random>
#include <vector>

namespace {

std::vector<uint8_t> RandomFrame(int32_t width, int32_t height)
{
    std::vector<uint8_t> pixels(static_cast<std::size_t>(width) * height * 4);
    std::mt19937 random(7);
    for (uint8_t& byte : pixels) {
        byte = static_cast<uint8_t>(random());
    }
    return pixels;
}

// Ours against theirs in the same rounds, as bytes per second and the ratio of the times.
template <typename Ours, typename Theirs>
void Compare(benchmark::State& state, int64_t bytes, Ours ours, Theirs theirs)
{
    state.counters["vs_libyuv"] = RoundsRatio(state, ours, theirs);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * bytes);
}

void BM_ConvertBgraToI420(benchmark::State& state)
{
    const auto width = static_cast<int32_t>(state.range(0));
    const auto height = static_cast<int32_t>(state.range(1));
    const std::vector<uint8_t> frame = RandomFrame(width, height);
    std::vector<uint8_t> out(static_cast<std::size_t>(width) * height * 3 / 2);
    uint8_t* u = out.data() + width * height;
    uint8_t* v = u + width * height / 4;
    Compare(
        state, int64_t{width} * height * 4,
        [&] { ConvertBgraToI420(width, height, frame.data(), out.data(), width * 4); },
        [&] {
            libyuv::ARGBToI420(frame.data(), width * 4, out.data(), width, u, width / 2, v,
                width / 2, width, height);
        });
}

void BM_ConvertBgraToRgb24(benchmark::State& state)
{
    const auto width = static_cast<int32_t>(state.range(0));
    const auto height = static_cast<int32_t>(state.range(1));
    const std::vector<uint8_t> frame = RandomFrame(width, height);
    std::vector<uint8_t> out(static_cast<std::size_t>(RgbRowBytes(width, 24)) * height);
    Compare(
        state, int64_t{width} * height * 4,
        [&] { ConvertBgraToRgb24(width, height, frame.data(), out.data(), width * 4); },
        // A negative height reads the rows last first: the bottom-up bitmap.
        [&] {
            libyuv::ARGBToRGB24(frame.data(), width * 4, out.data(),
                static_cast<int>(RgbRowBytes(width, 24)), width, -height);
        });
}

void BM_ConvertBgraToRgb8(benchmark::State& state)
{
    const auto width = static_cast<int32_t>(state.range(0));
    const auto height = static_cast<int32_t>(state.range(1));
    const std::vector<uint8_t> frame = RandomFrame(width, height);
    std::vector<uint8_t> out(static_cast<std::size_t>(RgbRowBytes(width, 8)) * height);
    Compare(
        state, int64_t{width} * height * 4,
        [&] { ConvertBgraToRgb8(width, height, frame.data(), out.data(), width * 4); },
        [&] {
            libyuv::ARGBToJ400(frame.data(), width * 4, out.data(),
                static_cast<int>(RgbRowBytes(width, 8)), width, -height);
        });
}

// The stretch from the scene's size to the application's: arguments are the source's width and
// height, then the output's.
void BM_ScaleBgra(benchmark::State& state)
{
    const auto sourceWidth = static_cast<int32_t>(state.range(0));
    const auto sourceHeight = static_cast<int32_t>(state.range(1));
    const auto width = static_cast<int32_t>(state.range(2));
    const auto height = static_cast<int32_t>(state.range(3));
    const std::vector<uint8_t> frame = RandomFrame(sourceWidth, sourceHeight);
    std::vector<uint8_t> out(static_cast<std::size_t>(width) * height * 4);
    Compare(
        state, int64_t{width} * height * 4,
        [&] { ScaleBgra(frame.data(), sourceWidth, sourceHeight, out.data(), width, height); },
        [&] {
            libyuv::ARGBScale(frame.data(), sourceWidth * 4, sourceWidth, sourceHeight, out.data(),
                width * 4, width, height, libyuv::kFilterBilinear);
        });
}

}  // namespace

BENCHMARK(BM_ConvertBgraToI420)
    ->Args({1280, 720})
    ->Args({1920, 1080})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ConvertBgraToRgb24)
    ->Args({1280, 720})
    ->Args({1920, 1080})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ConvertBgraToRgb8)
    ->Args({1280, 720})
    ->Args({1920, 1080})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ScaleBgra)
    ->Args({1280, 720, 1920, 1080})
    ->Args({1920, 1080, 1280, 720})
    ->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
