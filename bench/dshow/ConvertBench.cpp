// The virtual camera's per-frame work on a BGRA frame, each against the library doing the same
// work in the same run, over the same buffers: libyuv's ARGBToI420; ARGBToRGB24 writing the rows
// bottom-up, as the RGB24 sample holds them; ARGBToRGB565 and ARGBToARGB1555 for the 16-bit
// samples, once per vector form; ARGBToJ400 for the 8-bit luma indices; ARGBScale (bilinear) for
// the stretch to the application's size. vs_libyuv is our time over theirs.
#include "../RoundsRatio.h"
#include "frontends/dshow-filter/PixelConversion.h"

#include <benchmark/benchmark.h>
#include <libyuv/convert_from_argb.h>
#include <libyuv/scale_argb.h>
#include <random>
#include <string>
#include <utility>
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

const char* FormName(Quor::VectorWidth form)
{
    switch (form) {
    case Quor::VectorWidth::Plain:
        return "plain";
    case Quor::VectorWidth::Avx2:
        return "avx2";
    case Quor::VectorWidth::Avx512:
        return "avx-512";
    }
    return "?";
}

using Rgb16Conversion
    = void (*)(int32_t, int32_t, const uint8_t*, uint8_t*, int32_t, Quor::VectorWidth);
using LibyuvRgb16Conversion = int (*)(const uint8_t*, int, uint8_t*, int, int, int);

// A 16-bit sample in the form of the third argument (0 plain, 1 AVX2, 2 AVX-512) against libyuv's
// converter of the same layout; a form the processor lacks is skipped and says so.
void BM_ConvertBgraToRgb16(
    benchmark::State& state, Rgb16Conversion ours, LibyuvRgb16Conversion theirs)
{
    const auto width = static_cast<int32_t>(state.range(0));
    const auto height = static_cast<int32_t>(state.range(1));
    const auto form = static_cast<Quor::VectorWidth>(state.range(2));
    if (!Quor::Runs(form)) {
        state.SetLabel(std::string(FormName(form)) + ", skipped: not on this processor");
        state.SkipWithError("form not on this processor");
        return;
    }
    state.SetLabel(FormName(form));
    const std::vector<uint8_t> frame = RandomFrame(width, height);
    const auto rowBytes = static_cast<int>(RgbRowBytes(width, 16));
    std::vector<uint8_t> out(static_cast<std::size_t>(rowBytes) * height);
    Compare(
        state, int64_t{width} * height * 4,
        [&] { ours(width, height, frame.data(), out.data(), width * 4, form); },
        // A negative height reads the rows last first: the bottom-up bitmap.
        [&] { theirs(frame.data(), width * 4, out.data(), rowBytes, width, -height); });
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

// 720p and 1080p, each in the plain, AVX2 and AVX-512 form.
void EveryFormAtBothSizes(benchmark::internal::Benchmark* benchmark)
{
    for (const auto& [width, height] : {std::pair{1280, 720}, std::pair{1920, 1080}}) {
        for (int form = 0; form < 3; ++form) {
            benchmark->Args({width, height, form});
        }
    }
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
BENCHMARK_CAPTURE(BM_ConvertBgraToRgb16, rgb565, static_cast<Rgb16Conversion>(ConvertBgraToRgb565),
    libyuv::ARGBToRGB565)
    ->Apply(EveryFormAtBothSizes)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ConvertBgraToRgb16, rgb555, static_cast<Rgb16Conversion>(ConvertBgraToRgb555),
    libyuv::ARGBToARGB1555)
    ->Apply(EveryFormAtBothSizes)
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
