// Render, compile and colour-map costs of the compositor, each compared in the same run with the
// libraries that do the same work: OpenCV remap (fixed-point maps), warpAffine and resize, and
// libyuv ARGBScale and ARGBBlend; small layers shrunk from changing frames against libyuv's box
// filter; the colour-mapped render, with each map unit, and the map alone, against the plain one.
// OpenCV runs on one thread, as the compositor does.
#include "../RoundsRatio.h"
#include "quor/ColorMap.h"
#include "quor/ColorMapAvx2.h"
#include "quor/ColorMapAvx512.h"
#include "quor/Pipeline.h"
#include "quor/SimpleImageBuffer.h"
#include "quor/SourcePlacement.h"
#include "quor/SpanSet.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <libyuv/planar_functions.h>
#include <libyuv/scale_argb.h>
#include <map>
#include <memory>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <random>
#include <string>
#include <vector>

namespace {

using Quor::LayerSpec;
using Quor::NormalizedRect;
using Quor::Pipeline;
using Quor::SimpleImageBuffer;

// Camera-like content: smooth gradients with a little noise, opaque or with partial alpha.
std::vector<uint32_t> Photo(uint32_t w, uint32_t h, uint32_t seed, bool partialAlpha)
{
    std::mt19937 rng(seed);
    std::vector<uint32_t> p(size_t{w} * h);
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) {
            const int noise = static_cast<int>(rng() % 17) - 8;
            const uint32_t b = static_cast<uint32_t>(
                std::clamp<int>(static_cast<int>(x * 255 / w) + noise, 0, 255));
            const uint32_t g = static_cast<uint32_t>(
                std::clamp<int>(static_cast<int>(y * 255 / h) + noise, 0, 255));
            const uint32_t r = (x + y) * 255 / (w + h);
            const uint32_t a = partialAlpha ? (x * 7 + y * 3) % 256 : 255;
            p[size_t{y} * w + x] = a << 24 | r << 16 | g << 8 | b;
        }
    }
    return p;
}

std::unique_ptr<SimpleImageBuffer> Image(
    uint32_t w, uint32_t h, bool alpha, const std::vector<uint32_t>& pixels)
{
    auto image = std::make_unique<SimpleImageBuffer>(ImageGeometry::Bgra(w, h), alpha);
    uint8_t* p = image->WriteLock(*image->GetGeometry());
    std::memcpy(p, pixels.data(), pixels.size() * 4);
    image->Release(p);
    return image;
}

struct Layer {
    uint32_t width;
    uint32_t height;
    NormalizedRect target;
    bool alpha = false;
};

// The layouts measured: one source filling the frame at 1.5 x its size, a background with two
// pictures in pictures, and a grid of 32 tiles.
std::vector<Layer> Layout(uint32_t w, uint32_t h, int layers)
{
    std::vector<Layer> out;
    if (layers == 1 || layers == 3) {
        out.push_back({w * 3 / 2, h * 3 / 2, {0, 0, 1, 1}});
    }
    if (layers == 3) {
        out.push_back({1280, 720, {0.65, 0.65, 0.3, 0.3}});
        out.push_back({1280, 720, {0.05, 0.65, 0.3, 0.3}});
    }
    if (layers == 32) {
        for (int i = 0; i < 32; ++i) {
            out.push_back({640, 360, {(i % 8) / 8.0, (i / 8) / 4.0, 1 / 8.0, 1 / 4.0}});
        }
    }
    return out;
}

LayerSpec SpecFor(const Layer& l)
{
    LayerSpec s;
    s.cropWidth = static_cast<int32_t>(l.width);
    s.cropHeight = static_cast<int32_t>(l.height);
    s.rowBytes = l.width * 4;
    s.bytesPerPixel = 4;
    s.width = static_cast<int32_t>(l.width);
    s.height = static_cast<int32_t>(l.height);
    s.targetX = l.target.x;
    s.targetY = l.target.y;
    s.targetWidth = l.target.width;
    s.targetHeight = l.target.height;
    return s;
}

// Sources, pipeline and output of one layout, compiled.
struct Scene {
    std::vector<std::unique_ptr<SimpleImageBuffer>> sources;
    std::vector<std::vector<uint32_t>> pixels;
    std::vector<Layer> layers;
    std::unique_ptr<Pipeline> pipeline = std::make_unique<Pipeline>();
    std::unique_ptr<SimpleImageBuffer> output;
    uint32_t width;
    uint32_t height;

    Scene(uint32_t w, uint32_t h, std::vector<Layer> layout, bool colorMap = false)
        : layers(std::move(layout))
        , width(w)
        , height(h)
    {
        for (size_t i = 0; i < layers.size(); ++i) {
            pixels.push_back(Photo(
                layers[i].width, layers[i].height, static_cast<uint32_t>(i + 1), layers[i].alpha));
            sources.push_back(
                Image(layers[i].width, layers[i].height, layers[i].alpha, pixels.back()));
            pipeline->AddLayer(*sources.back(), SpecFor(layers[i]),
                static_cast<int32_t>(layers.size() - i), layers[i].alpha, colorMap, 0);
        }
        output = std::make_unique<SimpleImageBuffer>(ImageGeometry::Bgra(w, h), false);
        pipeline->Compile(*output->GetGeometry());
    }
};

const char* Resolution(int64_t h)
{
    return h == 720 ? "720p" : "1080p";
}

uint32_t WidthOf(int64_t h)
{
    return h == 720 ? 1280 : 1920;
}

void BM_Render(benchmark::State& state)
{
    const uint32_t h = static_cast<uint32_t>(state.range(0));
    Scene scene(WidthOf(h), h, Layout(WidthOf(h), h, static_cast<int>(state.range(1))));
    const int variant = static_cast<int>(state.range(2));
    if (variant == 0 && !scene.pipeline->UsesSimd()) {
        state.SkipWithError("no AVX2");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(scene.pipeline->Render(*scene.output, variant));
    }
    state.SetLabel(std::string(Resolution(h)) + " " + std::to_string(state.range(1)) + " layers "
        + (variant == 0 ? "avx2" : "scalar"));
}

// Per layer the map from output pixels to source positions that the compositor samples.
struct BaselineLayer {
    cv::Mat source;
    cv::Rect roi;
    cv::Mat map1;
    cv::Mat map2;
    cv::Mat affine;
};

std::vector<BaselineLayer> Baseline(Scene& scene)
{
    std::vector<BaselineLayer> out;
    for (size_t i = 0; i < scene.layers.size(); ++i) {
        const Layer& l = scene.layers[i];
        BaselineLayer b;
        b.source = cv::Mat(
            static_cast<int>(l.height), static_cast<int>(l.width), CV_8UC4, scene.pixels[i].data());
        const Quor::PixelRect r = NormalizedRect::ToPixels(l.target, scene.width, scene.height);
        b.roi = cv::Rect(r.x, r.y, r.width, r.height);
        const Quor::SourcePlacement p = Quor::SourcePlacement::FromLayerSpec(SpecFor(l));
        const Quor::AffineTransform toSource
            = Quor::PlacementToLayerPoints(p, scene.width, scene.height).Inverse();
        cv::Mat mapX(r.height, r.width, CV_32FC1);
        cv::Mat mapY(r.height, r.width, CV_32FC1);
        for (int y = 0; y < r.height; ++y) {
            for (int x = 0; x < r.width; ++x) {
                const Quor::Point s = toSource.Apply({double(x + r.x), double(y + r.y)});
                mapX.at<float>(y, x) = static_cast<float>(s.x);
                mapY.at<float>(y, x) = static_cast<float>(s.y);
            }
        }
        cv::convertMaps(mapX, mapY, b.map1, b.map2, CV_16SC2);
        // warpAffine maps destination ROI pixels back to the source (WARP_INVERSE_MAP).
        b.affine = (cv::Mat_<double>(2, 3) << toSource.m11, toSource.m12,
            toSource.tx + toSource.m11 * r.x + toSource.m12 * r.y, toSource.m21, toSource.m22,
            toSource.ty + toSource.m21 * r.x + toSource.m22 * r.y);
        out.push_back(b);
    }
    return out;
}

enum Library { kRemap, kWarpAffine, kResize, kArgbScale };

void BM_Library(benchmark::State& state)
{
    cv::setNumThreads(1);
    const uint32_t h = static_cast<uint32_t>(state.range(0));
    Scene scene(WidthOf(h), h, Layout(WidthOf(h), h, static_cast<int>(state.range(1))));
    std::vector<BaselineLayer> layers = Baseline(scene);
    cv::Mat out(
        static_cast<int>(h), static_cast<int>(WidthOf(h)), CV_8UC4, cv::Scalar(0, 0, 0, 255));
    const Library library = static_cast<Library>(state.range(2));
    for (auto _ : state) {
        for (BaselineLayer& b : layers) {
            cv::Mat roi = out(b.roi);
            switch (library) {
            case kRemap:
                cv::remap(b.source, roi, b.map1, b.map2, cv::INTER_LINEAR, cv::BORDER_REPLICATE);
                break;
            case kWarpAffine:
                cv::warpAffine(b.source, roi, b.affine, roi.size(),
                    cv::INTER_LINEAR | cv::WARP_INVERSE_MAP, cv::BORDER_REPLICATE);
                break;
            case kResize:
                cv::resize(b.source, roi, roi.size(), 0, 0, cv::INTER_LINEAR);
                break;
            case kArgbScale:
                libyuv::ARGBScale(b.source.data, static_cast<int>(b.source.step), b.source.cols,
                    b.source.rows, roi.data, static_cast<int>(roi.step), roi.cols, roi.rows,
                    libyuv::kFilterBilinear);
                break;
            }
        }
        benchmark::DoNotOptimize(out.data);
    }
    static const char* names[]
        = {"opencv remap", "opencv warpAffine", "opencv resize", "libyuv ARGBScale"};
    state.SetLabel(std::string(Resolution(h)) + " " + std::to_string(state.range(1)) + " layers "
        + names[library]);
}

// The grid of 32 small layers at 720p, each source shrunk to its tile, against libyuv's box
// filter (kFilterBox) shrinking each source into its tile, the same quality as the compositor's
// box prefilter, in the same rounds: vs_libyuv_box is our time over libyuv's. With the second
// argument 1 every source gets a new frame before each render, as cameras give; with 0 the frames
// stay, and the reduced copies with them.
void BM_RenderSmallLayers(benchmark::State& state)
{
    const bool changing = state.range(1) != 0;
    const int variant = static_cast<int>(state.range(0));
    Scene scene(1280, 720, Layout(1280, 720, 32));
    if (variant == 0 && !scene.pipeline->UsesSimd()) {
        state.SetLabel("720p 32 layers avx2, skipped: no AVX2 on this processor");
        state.SkipWithError("no AVX2");
        return;
    }
    std::vector<BaselineLayer> layers = Baseline(scene);
    cv::Mat out(720, 1280, CV_8UC4, cv::Scalar(0, 0, 0, 255));
    state.counters["vs_libyuv_box"] = RoundsRatio(
        state,
        [&] {
            if (changing) {
                for (auto& source : scene.sources) {
                    source->Release(source->WriteLock(*source->GetGeometry()));
                }
            }
            benchmark::DoNotOptimize(scene.pipeline->Render(*scene.output, variant));
        },
        [&] {
            for (BaselineLayer& b : layers) {
                cv::Mat roi = out(b.roi);
                libyuv::ARGBScale(b.source.data, static_cast<int>(b.source.step), b.source.cols,
                    b.source.rows, roi.data, static_cast<int>(roi.step), roi.cols, roi.rows,
                    libyuv::kFilterBox);
            }
            benchmark::DoNotOptimize(out.data);
        });
    state.SetLabel(std::string("720p 32 layers ") + (variant == 0 ? "avx2" : "scalar")
        + (changing ? ", new frames" : ", unchanged frames"));
}

// A frame-sized overlay with partial alpha blended over a scaled background.
std::vector<Layer> BlendLayout(uint32_t w, uint32_t h)
{
    return {
        {w * 3 / 2, h * 3 / 2, {0, 0, 1, 1}, true}, {w * 3 / 2, h * 3 / 2, {0, 0, 1, 1}, false}};
}

void BM_RenderBlend(benchmark::State& state)
{
    const uint32_t h = static_cast<uint32_t>(state.range(0));
    std::vector<Layer> layout = BlendLayout(WidthOf(h), h);
    Scene scene(WidthOf(h), h, layout);
    const int variant = static_cast<int>(state.range(1));
    for (auto _ : state) {
        benchmark::DoNotOptimize(scene.pipeline->Render(*scene.output, variant));
    }
    state.SetLabel(std::string(Resolution(h)) + " blend " + (variant == 0 ? "avx2" : "scalar"));
}

void BM_LibyuvScaleBlend(benchmark::State& state)
{
    const uint32_t h = static_cast<uint32_t>(state.range(0));
    const uint32_t w = WidthOf(h);
    const uint32_t sw = w * 3 / 2;
    const uint32_t sh = h * 3 / 2;
    const std::vector<uint32_t> overlay = Photo(sw, sh, 1, true);
    const std::vector<uint32_t> background = Photo(sw, sh, 2, false);
    std::vector<uint32_t> a(size_t{w} * h), b(size_t{w} * h), out(size_t{w} * h);
    for (auto _ : state) {
        libyuv::ARGBScale(reinterpret_cast<const uint8_t*>(overlay.data()), sw * 4, sw, sh,
            reinterpret_cast<uint8_t*>(a.data()), w * 4, w, h, libyuv::kFilterBilinear);
        libyuv::ARGBScale(reinterpret_cast<const uint8_t*>(background.data()), sw * 4, sw, sh,
            reinterpret_cast<uint8_t*>(b.data()), w * 4, w, h, libyuv::kFilterBilinear);
        libyuv::ARGBBlend(reinterpret_cast<const uint8_t*>(a.data()), w * 4,
            reinterpret_cast<const uint8_t*>(b.data()), w * 4,
            reinterpret_cast<uint8_t*>(out.data()), w * 4, w, h);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetLabel(std::string(Resolution(h)) + " blend libyuv ARGBScale+ARGBBlend");
}

// How the colour-mapped rows draw: the scalar kernels, or the AVX2 kernels with each map unit in
// turn and with the one the compositor chooses.
// The last form is the chosen unit under a map without hue, whose form is diagonal.
enum MappedForm {
    kMappedScalar,
    kMappedAvx2,
    kMappedAvx2Fma,
    kMappedAvx512,
    kMappedChosen,
    kMappedChosenNoHue
};

const char* UnitName(Quor::ColorMapUnit unit)
{
    switch (unit) {
    case Quor::ColorMapUnit::Avx2:
        return "avx2 map";
    case Quor::ColorMapUnit::Avx2Fma:
        return "avx2+fma map";
    case Quor::ColorMapUnit::Avx512:
        return "avx-512 map";
    }
    return "?";
}

// The 1080p frame-filling layer drawn through the colour map, against the same layer drawn plain
// with the same kernels in the same rounds: vs_plain is the mapped time over the plain one. A map
// unit the processor lacks is skipped and says so.
void BM_RenderColorMapped(benchmark::State& state)
{
    const auto form = static_cast<MappedForm>(state.range(0));
    const int variant = form == kMappedScalar ? 1 : 0;
    Scene mapped(1920, 1080, Layout(1920, 1080, 1), true);
    Scene plain(1920, 1080, Layout(1920, 1080, 1), true);
    mapped.pipeline->SetPictureAdjustments(0.2, 0.3, 0.4, form == kMappedChosenNoHue ? 0 : 0.1);
    std::string label = "1080p 1 layer colour-mapped ";
    if (form == kMappedScalar) {
        label += "scalar";
    } else {
        if (!mapped.pipeline->UsesSimd()) {
            state.SetLabel(label + "avx2, skipped: no AVX2 on this processor");
            state.SkipWithError("no AVX2");
            return;
        }
        const bool chosen = form == kMappedChosen || form == kMappedChosenNoHue;
        Quor::ColorMapUnit unit = Quor::ChosenColorMapUnit();
        if (!chosen) {
            unit = form == kMappedAvx2   ? Quor::ColorMapUnit::Avx2
                : form == kMappedAvx2Fma ? Quor::ColorMapUnit::Avx2Fma
                                         : Quor::ColorMapUnit::Avx512;
        }
        label += std::string("avx2, ") + UnitName(unit) + (chosen ? " (chosen)" : "")
            + (form == kMappedChosenNoHue ? ", no hue" : "");
        if (!Quor::Runs(unit)) {
            state.SetLabel(label + ", skipped: not on this processor");
            state.SkipWithError("map unit not on this processor");
            return;
        }
        for (Quor::SpanSet* set :
            {&mapped.pipeline->State().fullRedraw, &mapped.pipeline->State().everyFrame}) {
            if (Quor::KernelContext* context = set->Find(0)) {
                context->colorMapUnit = unit;
            }
        }
    }
    state.counters["vs_plain"] = RoundsRatio(
        state, [&] { benchmark::DoNotOptimize(mapped.pipeline->Render(*mapped.output, variant)); },
        [&] { benchmark::DoNotOptimize(plain.pipeline->Render(*plain.output, variant)); });
    state.SetLabel(label);
}

// The colour map's arithmetic alone: the chosen unit mapping a 1080p frame's worth of sampled
// pixels that are already in the cache, against the plain render in the same rounds.
// The colour-mapped render costs the plain one plus at least this.
void BM_ColorMapAlone(benchmark::State& state)
{
    Scene plain(1920, 1080, Layout(1920, 1080, 1), true);
    if (!plain.pipeline->UsesSimd()) {
        state.SetLabel("1080p map alone, skipped: no AVX2 on this processor");
        state.SkipWithError("no AVX2");
        return;
    }
    const Quor::ColorMap map(0.2, 0.3, 0.4, 0.1);
    const Quor::ColorMapUnit unit = Quor::ChosenColorMapUnit();
    const auto mapGroups = unit == Quor::ColorMapUnit::Avx512 ? Quor::ColorMapAvx512::Map
        : unit == Quor::ColorMapUnit::Avx2Fma                 ? Quor::ColorMapAvx2::MapFma
                                                              : Quor::ColorMapAvx2::Map;
    // The photo's first 64 chunks, aligned for the widest unit and small enough for the
    // second-level cache, cycled through a frame's worth of chunks.
    constexpr size_t kChunk = Quor::ColorMapAvx2::kMaxGroups * 8;
    constexpr size_t kWindow = 64;
    struct alignas(64) Chunks {
        uint32_t pixels[kWindow][kChunk];
    };
    const std::vector<uint32_t> photo = Photo(1920, 1080, 3, false);
    const auto window = std::make_unique<Chunks>();
    std::copy(photo.begin(), photo.begin() + kWindow * kChunk, &window->pixels[0][0]);
    alignas(64) uint32_t mapped[kChunk];
    state.counters["vs_plain"] = RoundsRatio(
        state,
        [&] {
            for (size_t i = 0; i < photo.size() / kChunk; ++i) {
                mapGroups(map, window->pixels[i % kWindow], mapped, Quor::ColorMapAvx2::kMaxGroups);
                benchmark::DoNotOptimize(mapped[0]);
            }
        },
        [&] { benchmark::DoNotOptimize(plain.pipeline->Render(*plain.output, 0)); });
    state.SetLabel(std::string("1080p map alone, ") + UnitName(unit));
}

// The colour map's two ways to the same bytes: a 2^24-entry table built from the map (one load
// per pixel, 64 MiB), against evaluating the map's per-channel terms per pixel.
std::vector<uint32_t> BuildTable(const Quor::ColorMap& map)
{
    std::vector<uint32_t> table(size_t{1} << 24);
    for (uint32_t i = 0; i < table.size(); ++i) {
        table[i] = map.Entry(i & 0xFF, (i >> 8) & 0xFF, i >> 16);
    }
    return table;
}

std::vector<uint32_t> MapInput(bool photo)
{
    if (photo) {
        return Photo(1920, 1080, 3, false);
    }
    std::mt19937 rng(5);
    std::vector<uint32_t> p(1920 * 1080);
    for (uint32_t& v : p) {
        v = static_cast<uint32_t>(rng());
    }
    return p;
}

const char* MapInputName(int64_t photo)
{
    return photo ? "photo" : "random colours";
}

void BM_ColorMapTable(benchmark::State& state)
{
    static const Quor::ColorMap map(0.2, 0.3, 0.4, 0.1);
    static const std::vector<uint32_t> table = BuildTable(map);
    const std::vector<uint32_t> in = MapInput(state.range(0) != 0);
    std::vector<uint32_t> out(in.size());
    for (auto _ : state) {
        for (size_t i = 0; i < in.size(); ++i) {
            out[i] = table[in[i] & 0xFFFFFF] | (in[i] & 0xFF000000u);
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetLabel(std::string("1080p map by 2^24 table, ") + MapInputName(state.range(0)));
}

void BM_ColorMapPerChannel(benchmark::State& state)
{
    const Quor::ColorMap map(0.2, 0.3, 0.4, 0.1);
    const std::vector<uint32_t> in = MapInput(state.range(0) != 0);
    std::vector<uint32_t> out(in.size());
    for (auto _ : state) {
        for (size_t i = 0; i < in.size(); ++i) {
            out[i] = map.Apply(in[i]);
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetLabel(std::string("1080p map per channel, ") + MapInputName(state.range(0)));
}

void BM_ColorMapBuild(benchmark::State& state)
{
    for (auto _ : state) {
        if (state.range(0)) {
            const Quor::ColorMap map(0.2, 0.3, 0.4, 0.1);
            benchmark::DoNotOptimize(BuildTable(map).data());
        } else {
            const Quor::ColorMap map(0.2, 0.3, 0.4, 0.1);
            benchmark::DoNotOptimize(&map);
        }
    }
    state.SetLabel(state.range(0) ? "build map and 2^24 table" : "build map");
}

void BM_Compile(benchmark::State& state)
{
    const int count = static_cast<int>(state.range(0));
    std::vector<Layer> layout;
    for (int i = 0; i < count; ++i) {
        layout.push_back({1280, 720, {(i % 4) * 0.22, (i / 4) * 0.22, 0.3, 0.3}, i % 2 == 0});
    }
    std::vector<std::unique_ptr<SimpleImageBuffer>> sources;
    for (size_t i = 0; i < layout.size(); ++i) {
        sources.push_back(Image(layout[i].width, layout[i].height, layout[i].alpha,
            Photo(layout[i].width, layout[i].height, 7, layout[i].alpha)));
    }
    for (auto _ : state) {
        Pipeline pipeline;
        for (size_t i = 0; i < layout.size(); ++i) {
            pipeline.AddLayer(
                *sources[i], SpecFor(layout[i]), static_cast<int32_t>(i), false, false, 0);
        }
        benchmark::DoNotOptimize(pipeline.Compile(ImageGeometry::Bgra(1920, 1080)));
    }
    state.SetLabel("1080p compile " + std::to_string(count) + " layers");
}

BENCHMARK(BM_Render)->ArgsProduct({{720, 1080}, {1, 3, 32}, {0, 1}})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Library)
    ->ArgsProduct({{720, 1080}, {1, 3, 32}, {kRemap, kWarpAffine, kResize, kArgbScale}})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RenderSmallLayers)->ArgsProduct({{0, 1}, {1, 0}})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RenderBlend)->ArgsProduct({{720, 1080}, {0, 1}})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LibyuvScaleBlend)->Arg(720)->Arg(1080)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RenderColorMapped)
    ->DenseRange(kMappedScalar, kMappedChosenNoHue)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ColorMapAlone)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ColorMapTable)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ColorMapPerChannel)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ColorMapBuild)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Compile)->Arg(1)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond);

// Keeps each repetition's CPU time per iteration by its label, for the ratios printed after the
// table: the ratio of the medians and, with --benchmark_repetitions, the lowest and highest ratio of
// repetitions taken at the same index (with --benchmark_enable_random_interleaving those ran at
// about the same time, which matters on a shared machine).
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration && !run.error_occurred && run.iterations > 0) {
                times_[run.report_label].push_back(run.GetAdjustedCPUTime());
            }
        }
    }

    void Ratio(const std::string& ours, const std::string& theirs) const
    {
        const auto a = times_.find(ours);
        const auto b = times_.find(theirs);
        if (a == times_.end() || b == times_.end()) {
            return;
        }
        const double median = Median(a->second) / Median(b->second);
        const size_t n = std::min(a->second.size(), b->second.size());
        double low = median;
        double high = median;
        for (size_t i = 0; i < n; ++i) {
            low = std::min(low, a->second[i] / b->second[i]);
            high = std::max(high, a->second[i] / b->second[i]);
        }
        if (n > 1) {
            std::printf("  %-40s / %-40s = %.2f (%.2f-%.2f over %zu)\n", ours.c_str(),
                theirs.c_str(), median, low, high, n);
        } else {
            std::printf("  %-40s / %-40s = %.2f\n", ours.c_str(), theirs.c_str(), median);
        }
    }

private:
    static double Median(std::vector<double> v)
    {
        std::sort(v.begin(), v.end());
        const size_t m = v.size() / 2;
        return v.size() % 2 == 1 ? v[m] : (v[m - 1] + v[m]) / 2;
    }

    std::map<std::string, std::vector<double>> times_;
};

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nRatios of CPU time (ours / theirs; below 1 is faster):\n");
    for (const char* res : {"720p", "1080p"}) {
        for (const char* n : {"1", "3", "32"}) {
            const std::string base = std::string(res) + " " + n + " layers ";
            for (const char* kind : {"avx2", "scalar"}) {
                for (const char* lib :
                    {"opencv remap", "opencv warpAffine", "opencv resize", "libyuv ARGBScale"}) {
                    reporter.Ratio(base + kind, base + lib);
                }
            }
        }
        for (const char* kind : {"avx2", "scalar"}) {
            reporter.Ratio(std::string(res) + " blend " + kind,
                std::string(res) + " blend libyuv ARGBScale+ARGBBlend");
        }
    }
    for (const char* input : {"photo", "random colours"}) {
        reporter.Ratio(std::string("1080p map per channel, ") + input,
            std::string("1080p map by 2^24 table, ") + input);
    }
    reporter.Ratio("build map", "build map and 2^24 table");
    benchmark::Shutdown();
    return 0;
}
