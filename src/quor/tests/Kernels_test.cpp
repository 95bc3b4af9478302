#include "quor/BilinearWeights.h"
#include "quor/BlendKernel.h"
#include "quor/ColorMap.h"
#include "quor/ColorMapAvx2.h"
#include "quor/ColorMapAvx512.h"
#include "quor/CpuFeatures.h"
#include "quor/Reduction.h"
#include "quor/ReductionJob.h"

#include <gtest/gtest.h>
#include <memory>
#include <numeric>
#include <random>
#include <string>
#include <vector>

namespace Quor {
namespace {

uint32_t WeightByte(uint32_t entry, int k)
{
    return (entry >> (8 * k)) & 0xFF;
}

TEST(BilinearWeightsTest, EdgeEntries)
{
    EXPECT_EQ(BilinearWeights::At(128, 128), 0x40404040u);
    EXPECT_EQ(BilinearWeights::At(0, 1), 0xFF010000u);
    const uint32_t e = BilinearWeights::At(1, 1);
    EXPECT_EQ(WeightByte(e, 0), 0u);
    EXPECT_EQ(WeightByte(e, 1), 1u);
    EXPECT_EQ(WeightByte(e, 2), 1u);
    EXPECT_EQ(WeightByte(e, 3), 254u);
    for (uint32_t r = 0; r < 256; ++r) {
        EXPECT_EQ(BilinearWeights::At(r, 0), 0x20202020u);
    }
}

TEST(BilinearWeightsTest, EveryEntrySumsTo256AndRoundsNearTheProducts)
{
    for (uint32_t r = 0; r < 256; ++r) {
        for (uint32_t i = 1; i < 256; ++i) {
            const uint32_t e = BilinearWeights::At(r, i);
            const double exact[4] = {i * r / 256.0, r * (256.0 - i) / 256.0,
                (256.0 - r) * i / 256.0, (256.0 - r) * (256.0 - i) / 256.0};
            uint32_t sum = 0;
            for (int k = 0; k < 4; ++k) {
                sum += WeightByte(e, k);
                ASSERT_LT(std::abs(WeightByte(e, k) - exact[k]), 1.0) << r << "," << i;
            }
            ASSERT_EQ(sum, 256u) << r << "," << i;
        }
    }
}

TEST(BlendKernelTest, SampleOfFourEqualTapsReproducesThePixel)
{
    for (uint32_t w : {0x40404040u, 0xFF010000u, BilinearWeights::At(77, 201)}) {
        EXPECT_EQ(BlendKernel::Sample(0x80FF1203u, 0x80FF1203u, 0x80FF1203u, 0x80FF1203u, w),
            0x80FF1203u);
    }
}

TEST(BlendKernelTest, SampleIsTheFlooredWeightedSumPerChannel)
{
    // Weights 64 each: the floored mean of the four taps in every channel.
    EXPECT_EQ(BlendKernel::Sample(0x00000000u, 0x00000001u, 0x00000002u, 0xFFFFFFFFu, 0x40404040u),
        0x3F3F3F40u);
    // All weight on tap 3.
    EXPECT_EQ(BlendKernel::Sample(0x11111111u, 0x22222222u, 0x33333333u, 0x44444444u,
                  0x00000000u | (255u << 24) | 1u),
        (0x11u * 1 + 0x44u * 255) / 256 * 0x01010101u);
}

struct BlendCase {
    uint32_t destination;
    uint32_t sample;
    uint32_t expected;
};

class BlendFormulaTest : public ::testing::TestWithParam<BlendCase> { };

TEST_P(BlendFormulaTest, MatchesTheFormula)
{
    EXPECT_EQ(
        BlendKernel::BlendPixel(GetParam().destination, GetParam().sample), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, BlendFormulaTest,
    ::testing::Values(
        // Alpha 0: colours and alpha become floor(d·255 / 256).
        BlendCase{0xFF80FF10u, 0x00FFFFFFu, 0xFE7FFE0Fu},
        // Alpha 255: floor(s·255 / 256) for colours, 254 for alpha.
        BlendCase{0xFF000000u, 0xFF80FF10u, 0xFE7FFE0Fu},
        // Alpha 128 of white over black: floor(255·128 / 256) = 127, alpha floor((255·127 + 255·128) / 256) = 254.
        BlendCase{0xFF000000u, 0x80FFFFFFu, 0xFE7F7F7Fu},
        // Alpha 64 of (10, 20, 30) over (200, 100, 50) with destination alpha 0.
        BlendCase{0x00C86432u, 0x400A141Eu,
            ((255u * 64 / 256) << 24) | (((200u * 191 + 10 * 64) / 256) << 16)
                | (((100u * 191 + 20 * 64) / 256) << 8) | ((50u * 191 + 30 * 64) / 256)}));

// A colour-mapped plan over a BGRA source of sourceWidth x sourceHeight for rows of width
// pixels, its padded column arrays zero.
std::shared_ptr<SamplingPlan> EmptyPlan(uint32_t sourceWidth, uint32_t sourceHeight, uint32_t width)
{
    auto plan = std::make_shared<SamplingPlan>();
    plan->source = ImageGeometry::Bgra(sourceWidth, sourceHeight);
    plan->pitch = width;
    plan->columnCount = width;
    plan->colorMap = true;
    plan->columnFirst.assign(width + kColumnPadding, 0);
    plan->columnSecond.assign(width + kColumnPadding, 0);
    plan->columnWeight.assign(width + kColumnPadding, 0);
    return plan;
}

// A plan over a random source with every weight index in its columns, and in its rows either
// every one or only the few whose column weights a plan keeps.
struct KernelFixture {
    static constexpr uint32_t kSourceWidth = 37;
    static constexpr uint32_t kSourceHeight = 23;
    static constexpr uint32_t kWidth = 261;

    std::vector<uint32_t> source;
    std::shared_ptr<SamplingPlan> plan = EmptyPlan(kSourceWidth, kSourceHeight, kWidth);
    std::vector<Span> spans;

    static constexpr uint8_t kFewRowWeights[] = {0, 77, 128, 255};

    KernelFixture(uint32_t seed, bool fewRowWeights)
    {
        std::mt19937 rng(seed);
        source.resize(kSourceWidth * kSourceHeight);
        for (uint32_t& p : source) {
            p = static_cast<uint32_t>(rng());
        }
        for (uint32_t x = 0; x < kWidth; ++x) {
            plan->columnFirst[x] = rng() % kSourceWidth;
            plan->columnSecond[x] = rng() % kSourceWidth;
            plan->columnWeight[x] = x % 256;
        }
        for (uint32_t r = 0; r < 256; ++r) {
            SampleTaps t;
            const uint32_t a = (rng() % kSourceHeight) * kSourceWidth;
            const uint32_t b = (rng() % kSourceHeight) * kSourceWidth;
            t.offset[0] = t.offset[1] = a;
            t.offset[2] = t.offset[3] = b;
            t.weightIndex = fewRowWeights ? kFewRowWeights[r % 4] : static_cast<uint8_t>(r);
            plan->rows.push_back(t);
        }
        // Spans of length 1, odd lengths, a whole group, and one that ends at the row's last pixel.
        uint32_t x = 0;
        for (uint32_t length : {1u, 1u, 3u, 8u, 7u, 9u, 1u, 17u, 15u, 2u, 31u, 5u, 64u}) {
            spans.push_back({static_cast<uint16_t>(x), static_cast<uint16_t>(x + length - 1)});
            x += length + 1 + (length % 3);
        }
        spans.push_back({static_cast<uint16_t>(x), static_cast<uint16_t>(kWidth - 1)});
    }
};

TEST(BlendKernelAvx2Test, EveryKernelMatchesTheScalarFormByteForByte)
{
    if (!CpuFeatures::Instance().SupportsSimdKernels()) {
        GTEST_SKIP() << "no AVX2 on this processor";
    }
    const ColorMap map(0.2, 0.3, 0.4, 0.1);
    using Kernel = void (*)(const KernelContext&, const uint32_t*, uint32_t*, const SampleTaps&,
        const uint32_t*, const Span*, size_t);
    const struct {
        Kernel scalar;
        Kernel avx2;
        const char* name;
    } pairs[] = {
        {BlendKernel::Spans<false, false>, BlendKernelAvx2::Spans<false, false>, "copy"},
        {BlendKernel::Spans<true, false>, BlendKernelAvx2::Spans<true, false>, "blend"},
        {BlendKernel::Spans<false, true>, BlendKernelAvx2::Spans<false, true>, "copy with map"},
        {BlendKernel::Spans<true, true>, BlendKernelAvx2::Spans<true, true>, "blend with map"},
    };
    for (uint32_t seed = 1; seed <= 6; ++seed) {
        const bool fewRowWeights = seed > 3;
        KernelFixture f(seed, fewRowWeights);
        KernelContext context;
        context.SetPlan(f.plan);
        context.colorMap = &map;
        // With few row weights the vector forms load the columns' weights the plan keeps.
        ASSERT_EQ(fewRowWeights,
            context.columns.weightRows != nullptr && context.columns.weightRows[77] != nullptr);
        const std::vector<uint32_t> background = [&] {
            std::mt19937 rng(seed + 100);
            std::vector<uint32_t> row(KernelFixture::kWidth);
            for (uint32_t& p : row) {
                p = static_cast<uint32_t>(rng());
            }
            return row;
        }();
        for (const auto& pair : pairs) {
            for (const SampleTaps& row : f.plan->rows) {
                std::vector<uint32_t> scalar = background;
                std::vector<uint32_t> vector = background;
                const uint32_t* weights = BilinearWeights::Row(row.weightIndex);
                pair.scalar(context, f.source.data(), scalar.data(), row, weights, f.spans.data(),
                    f.spans.size());
                pair.avx2(context, f.source.data(), vector.data(), row, weights, f.spans.data(),
                    f.spans.size());
                ASSERT_EQ(scalar, vector)
                    << pair.name << " row weight " << int(row.weightIndex) << " seed " << seed;
            }
        }
    }
}

// Columns that step forward by less than one, by one and a half and by nearly three source pixels,
// as those of scaled, unturned layers do, over a source that ends right after the last tap: the
// AVX2 forms read them through whole vectors and must still give the scalar bytes.
TEST(BlendKernelAvx2Test, ScaledColumnsMatchTheScalarFormByteForByte)
{
    if (!CpuFeatures::Instance().SupportsSimdKernels()) {
        GTEST_SKIP() << "no AVX2 on this processor";
    }
    constexpr uint32_t kWidth = 203;
    constexpr uint32_t kRows = 5;
    const ColorMap map(0.1, -0.2, 0.3, -0.4);
    std::mt19937 rng(11);
    for (const double step : {0.75, 1.0, 1.5, 2.7}) {
        const uint32_t sourceWidth = static_cast<uint32_t>((kWidth - 1) * step) + 2;
        std::vector<uint32_t> source(size_t{sourceWidth} * kRows);
        for (uint32_t& p : source) {
            p = static_cast<uint32_t>(rng());
        }
        const std::shared_ptr<SamplingPlan> plan = EmptyPlan(sourceWidth, kRows, kWidth);
        for (uint32_t x = 0; x < kWidth; ++x) {
            plan->columnFirst[x] = static_cast<uint32_t>(x * step);
            plan->columnSecond[x] = plan->columnFirst[x] + 1;
            plan->columnWeight[x] = (x * 37) % 256;
        }
        KernelContext context;
        context.SetPlan(plan);
        context.colorMap = &map;
        const Span spans[] = {{0, 0}, {2, 12}, {13, 13}, {20, 107}, {110, kWidth - 1}};
        const struct {
            void (*scalar)(const KernelContext&, const uint32_t*, uint32_t*, const SampleTaps&,
                const uint32_t*, const Span*, size_t);
            void (*avx2)(const KernelContext&, const uint32_t*, uint32_t*, const SampleTaps&,
                const uint32_t*, const Span*, size_t);
        } pairs[] = {{BlendKernel::Spans<false, false>, BlendKernelAvx2::Spans<false, false>},
            {BlendKernel::Spans<true, false>, BlendKernelAvx2::Spans<true, false>},
            {BlendKernel::Spans<false, true>, BlendKernelAvx2::Spans<false, true>},
            {BlendKernel::Spans<true, true>, BlendKernelAvx2::Spans<true, true>}};
        for (uint32_t y = 0; y + 1 < kRows; ++y) {
            SampleTaps row;
            row.offset[0] = row.offset[1] = y * sourceWidth;
            row.offset[2] = row.offset[3] = (y + 1) * sourceWidth;
            row.weightIndex = static_cast<uint8_t>(rng());
            const uint32_t* weights = BilinearWeights::Row(row.weightIndex);
            for (const auto& pair : pairs) {
                std::vector<uint32_t> scalar(kWidth, 0x80402010u);
                std::vector<uint32_t> vector = scalar;
                pair.scalar(context, source.data(), scalar.data(), row, weights, spans, 5);
                pair.avx2(context, source.data(), vector.data(), row, weights, spans, 5);
                ASSERT_EQ(scalar, vector) << "step " << step << " row " << y;
            }
        }
    }
}

// The scalar and AVX2 forms of each kernel.
struct KernelPair {
    SpanKernel scalar;
    SpanKernel avx2;
    const char* name;
};
const KernelPair kKernelPairs[] = {
    {BlendKernel::Spans<false, false>, BlendKernelAvx2::Spans<false, false>, "copy"},
    {BlendKernel::Spans<true, false>, BlendKernelAvx2::Spans<true, false>, "blend"},
    {BlendKernel::Spans<false, true>, BlendKernelAvx2::Spans<false, true>, "copy with map"},
    {BlendKernel::Spans<true, true>, BlendKernelAvx2::Spans<true, true>, "blend with map"},
};

// Columns of a mirrored layer step back through the source, and a layer's rows step on by one
// or two source rows: the AVX2 forms read each group through whole vectors from its lowest tap
// and fetch the next rows ahead, up to a source that ends right after the last tap, and must still
// give the scalar bytes.
TEST(BlendKernelAvx2Test, MirroredColumnsMatchTheScalarFormByteForByte)
{
    if (!CpuFeatures::Instance().SupportsSimdKernels()) {
        GTEST_SKIP() << "no AVX2 on this processor";
    }
    constexpr uint32_t kWidth = 601;
    constexpr uint32_t kRows = 7;
    const ColorMap map(-0.3, 0.2, -0.1, 0.6);
    std::mt19937 rng(12);
    for (const double step : {0.6, 1.0, 1.5, 2.5}) {
        const uint32_t sourceWidth = static_cast<uint32_t>((kWidth - 1) * step) + 2;
        const uint32_t sourceRows = kRows * 3 / 2 + 1;
        std::vector<uint32_t> source(size_t{sourceWidth} * sourceRows);
        for (uint32_t& p : source) {
            p = static_cast<uint32_t>(rng());
        }
        const std::shared_ptr<SamplingPlan> plan = EmptyPlan(sourceWidth, sourceRows, kWidth);
        for (uint32_t x = 0; x < kWidth; ++x) {
            plan->columnSecond[x] = sourceWidth - 1 - static_cast<uint32_t>(x * step);
            plan->columnFirst[x] = plan->columnSecond[x] - 1;
            plan->columnWeight[x] = 1 + (x * 53) % 255;
        }
        for (uint32_t y = 0; y < kRows; ++y) {
            SampleTaps row;
            row.offset[0] = row.offset[1] = (y * 3 / 2) * sourceWidth;
            row.offset[2] = row.offset[3] = (y * 3 / 2 + 1) * sourceWidth;
            row.weightIndex = static_cast<uint8_t>(1 + rng() % 255);
            plan->rows.push_back(row);
        }
        KernelContext context;
        context.SetPlan(plan);
        context.colorMap = &map;
        // Spans longer than the colour map's chunk of 256 pixels, with and without partial
        // groups at their ends.
        const Span spans[] = {{0, 6}, {9, 9}, {11, 40}, {45, 300}, {304, kWidth - 1}};
        for (const SampleTaps& row : plan->rows) {
            const uint32_t* weights = BilinearWeights::Row(row.weightIndex);
            for (const KernelPair& pair : kKernelPairs) {
                std::vector<uint32_t> scalar(kWidth, 0x80402010u);
                std::vector<uint32_t> vector = scalar;
                pair.scalar(context, source.data(), scalar.data(), row, weights, spans, 5);
                pair.avx2(context, source.data(), vector.data(), row, weights, spans, 5);
                ASSERT_EQ(scalar, vector)
                    << pair.name << " step " << step << " row " << row.offset[0];
            }
        }
    }
}

// Every colour through the AVX2 colour-mapped copy, mapped by `unit`, under maps that clamp often,
// rarely, or too widely for the single-precision form, against the scalar map.
void ExpectEveryColourAsTheScalarMap(ColorMapUnit unit)
{
    constexpr uint32_t kWidth = 4096;
    // Four equal taps sample the source pixel itself, so the row maps colours row·4096 + x.
    const std::shared_ptr<SamplingPlan> plan = EmptyPlan(kWidth, 1, kWidth);
    std::iota(plan->columnFirst.begin(), plan->columnFirst.end(), 0u);
    plan->columnSecond = plan->columnFirst;
    plan->columnWeight.assign(kWidth + kColumnPadding, 77);
    const SampleTaps row;
    const Span span{0, kWidth - 1};
    const struct {
        double brightness, contrast, saturation, hue;
    } maps[] = {{0.2, 0.3, 0.4, 0.1}, {0, 0, 0, 0}, {-0.7, 0.6, -1, 1}, {1, -0.9, 1, -0.5},
        {0.5, 0, 0, 0}, {-1, 0.99, 0.3, 0.25}};
    std::vector<uint32_t> source(kWidth);
    std::vector<uint32_t> scalar(kWidth);
    std::vector<uint32_t> vector(kWidth);
    for (const auto& m : maps) {
        const ColorMap map(m.brightness, m.contrast, m.saturation, m.hue);
        KernelContext context;
        context.SetPlan(plan);
        context.colorMap = &map;
        context.colorMapUnit = unit;
        for (uint32_t y = 0; y < (1u << 24) / kWidth; ++y) {
            for (uint32_t x = 0; x < kWidth; ++x) {
                const uint32_t colour = y * kWidth + x;
                source[x] = colour | ((colour * 7) & 0xFF) << 24;
                scalar[x] = map.Apply(source[x]);
            }
            BlendKernelAvx2::Spans<false, true>(
                context, source.data(), vector.data(), row, BilinearWeights::Row(0), &span, 1);
            ASSERT_EQ(scalar, vector) << "map " << m.brightness << " " << m.contrast << " "
                                      << m.saturation << " " << m.hue << " row " << y;
        }
    }
}

// The vector colour map computes in single precision and falls back to the double terms near a
// truncation boundary: every colour gives the scalar map's bytes in each unit the processor runs,
// whichever the kernels choose: eight lanes with products and sums rounded apart, eight lanes
// fused, or sixteen fused with AVX-512.
class ColourMapUnitTest : public ::testing::TestWithParam<ColorMapUnit> { };

TEST_P(ColourMapUnitTest, MatchesTheScalarMapForEveryColour)
{
    if (!Runs(GetParam())) {
        GTEST_SKIP() << "the unit does not run on this processor";
    }
    ExpectEveryColourAsTheScalarMap(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Units, ColourMapUnitTest,
    ::testing::Values(ColorMapUnit::Avx2, ColorMapUnit::Avx2Fma, ColorMapUnit::Avx512),
    [](const ::testing::TestParamInfo<ColorMapUnit>& info) {
        switch (info.param) {
        case ColorMapUnit::Avx2:
            return std::string("Avx2");
        case ColorMapUnit::Avx2Fma:
            return std::string("Avx2Fma");
        case ColorMapUnit::Avx512:
            return std::string("Avx512");
        }
        return std::string("Unknown");
    });

TEST(ColourMapUnitChoiceTest, TheChosenUnitRunsOnThisProcessor)
{
    if (!CpuFeatures::Instance().SupportsSimdKernels()) {
        GTEST_SKIP() << "no AVX2 on this processor";
    }
    EXPECT_TRUE(Runs(ChosenColorMapUnit()));
}

using FormPass = size_t (*)(const ColorMap&, const uint32_t*, uint32_t*, size_t, uint32_t*);

// The linear form alone, its fallback to the double terms switched off, over every colour: each
// pixel that comes out otherwise than the scalar map lies in a group listed with that lane, so the
// form's error bound holds, and some do, so the fallback is needed; with hue and without.
void ExpectOnlyListedLanesDiffer(FormPass byForm)
{
    // One group fewer than a chunk holds, so that the AVX-512 unit's last group goes alone.
    constexpr size_t kGroups = ColorMapAvx2::kMaxGroups - 1;
    alignas(64) uint32_t source[kGroups * 8];
    uint32_t mapped[kGroups * 8];
    uint32_t listed[ColorMapAvx2::kMaxGroups];
    const struct {
        double brightness, contrast, saturation, hue;
    } maps[]
        = {{0.2, 0.3, 0.4, 0.1}, {1, -0.9, 1, -0.5}, {-0.4, 0.5, -0.6, -0.8}, {0.2, 0.3, 0.4, 0}};
    for (const auto& m : maps) {
        const ColorMap map(m.brightness, m.contrast, m.saturation, m.hue);
        ASSERT_TRUE(map.Linear().usable);
        // Without hue each channel takes its own input alone, and the form leaves the rest out.
        ASSERT_EQ(map.Linear().diagonal, m.hue == 0);
        size_t differing = 0;
        for (uint32_t first = 0; first < (1u << 24); first += kGroups * 8) {
            for (uint32_t i = 0; i < kGroups * 8; ++i) {
                const uint32_t colour = (first + i) & 0xFFFFFF;
                source[i] = colour | ((colour * 7) & 0xFF) << 24;
            }
            const size_t count = byForm(map, source, mapped, kGroups, listed);
            ASSERT_LE(count, kGroups);
            uint32_t near[kGroups] = {};
            for (size_t k = 0; k < count; ++k) {
                ASSERT_LT(listed[k] & 0xFF, kGroups);
                near[listed[k] & 0xFF] = listed[k] >> 8;
            }
            for (uint32_t i = 0; i < kGroups * 8; ++i) {
                if (mapped[i] != map.Apply(source[i])) {
                    ++differing;
                    ASSERT_TRUE((near[i / 8] >> (i % 8)) & 1)
                        << "map " << m.brightness << " " << m.contrast << " " << m.saturation << " "
                        << m.hue << " colour " << std::hex << (source[i] & 0xFFFFFF);
                }
            }
        }
        EXPECT_GT(differing, 0u) << "map " << m.brightness << " " << m.contrast << " "
                                 << m.saturation << " " << m.hue;
    }
}

TEST(BlendKernelAvx2Test, ColourMapFormDiffersOnlyWhereItListsALane)
{
    const CpuFeatures& cpu = CpuFeatures::Instance();
    if (!cpu.SupportsSimdKernels()) {
        GTEST_SKIP() << "no AVX2 on this processor";
    }
    const struct {
        const char* name;
        FormPass byForm;
        bool runs;
    } units[] = {{"avx2", ColorMapAvx2::MapByForm, true},
        {"avx2 fma", ColorMapAvx2::MapByFormFma, cpu.HasFma()},
        {"avx-512", ColorMapAvx512::MapByForm, cpu.SupportsAvx512ColorMap()}};
    for (const auto& unit : units) {
        if (unit.runs) {
            SCOPED_TRACE(unit.name);
            ExpectOnlyListedLanesDiffer(unit.byForm);
        }
    }
}

TEST(OpaqueFillKernelTest, FillsExactlyTheSpans)
{
    std::vector<uint32_t> row(10, 0x12345678u);
    const Span spans[] = {{1, 1}, {4, 6}};
    KernelContext context;
    OpaqueFillKernel(context, nullptr, row.data(), SampleTaps{}, nullptr, spans, 2);
    const std::vector<uint32_t> expected = {0x12345678u, 0xFF000000u, 0x12345678u, 0x12345678u,
        0xFF000000u, 0xFF000000u, 0xFF000000u, 0x12345678u, 0x12345678u, 0x12345678u};
    EXPECT_EQ(row, expected);
}

TEST(KernelTableTest, ColourKernelsOnlyWithAMap)
{
    KernelContext context;
    RegisterKernels(context);
    EXPECT_EQ(context.kernels.kernel[MODE_COPY][0][1], (&BlendKernel::Spans<false, false>));
    EXPECT_EQ(context.kernels.kernel[MODE_BLEND][1][1], (&BlendKernelAvx2::Spans<true, false>));
    EXPECT_EQ(context.kernels.kernel[MODE_BLACK][1][0], &OpaqueFillKernel);
    const ColorMap map(0.1, 0, 0, 0);
    context.colorMap = &map;
    RegisterKernels(context);
    EXPECT_EQ(context.kernels.kernel[MODE_COPY][0][1], (&BlendKernel::Spans<false, true>));
    EXPECT_EQ(context.kernels.kernel[MODE_COPY][0][0], (&BlendKernel::Spans<false, false>));
    EXPECT_EQ(context.kernels.kernel[MODE_BLEND][1][1], (&BlendKernelAvx2::Spans<true, true>));
}

TEST(ReductionTest, TwoByTwoBlockRoundsDownScalarAndUpWithAvx2)
{
    // Rows of 8 pixels, two rows: the first 2 x 2 block holds 0, 0, 0, 1.
    std::vector<uint32_t> rows(16, 0);
    rows[8 + 1] = 0x01010101u;
    uint32_t out[4] = {9, 9, 9, 9};
    Reduction::ReduceChunk(1)(rows.data(), 8, out);
    EXPECT_EQ(out[0], 0u);
    uint32_t block = 9;
    Reduction::AverageBlock(rows.data(), 8, &block, 2);
    EXPECT_EQ(block, 0u);
    if (CpuFeatures::Instance().SupportsSimdKernels()) {
        Reduction::ReduceChunkAvx2(1)(rows.data(), 8, out);
        EXPECT_EQ(out[0], 0x01010101u);
    }
}

TEST(ReductionTest, AverageRectTruncatesPerChannel)
{
    // Columns 0 and 1 of two rows 3 pixels apart; column 2 lies outside the rectangle.
    const uint32_t p[5] = {0x000000FFu, 0x000000FEu, 0xFFFFFFFFu, 0x04000001u, 0x02000000u};
    uint32_t out = 0;
    Reduction::AverageRect(p, 3, &out, 2, 2);
    EXPECT_EQ(out, 0x01000000u | ((255u + 254 + 1) / 4));
}

// A span gives the bytes of its chunks one by one, in each form.
TEST(ReductionTest, SpansGiveTheirChunksResults)
{
    std::vector<uint32_t> source(8 * 5 * 8 * 2);
    uint32_t seed = 7;
    for (uint32_t& pixel : source) {
        seed = seed * 1664525u + 1013904223u;
        pixel = seed;
    }
    const bool simd = CpuFeatures::Instance().SupportsSimdKernels();
    for (uint32_t power = 1; power <= 3; ++power) {
        const uint32_t stride = 8 * 5 * 2;
        for (bool avx2 : {false, true}) {
            if (avx2 && !simd) {
                continue;
            }
            const Reduction::ChunkFunction chunk
                = avx2 ? Reduction::ReduceChunkAvx2(power) : Reduction::ReduceChunk(power);
            const Reduction::SpanFunction span
                = avx2 ? Reduction::ReduceSpanAvx2(power) : Reduction::ReduceSpan(power);
            for (uint32_t chunks = 0; chunks <= 5; ++chunks) {
                const uint32_t perChunk = 8 >> power;
                std::vector<uint32_t> one(chunks * perChunk + 1, 0xAAAAAAAAu);
                std::vector<uint32_t> all(one);
                for (uint32_t c = 0; c < chunks; ++c) {
                    chunk(source.data() + 8 * c + 3, stride, one.data() + c * perChunk);
                }
                span(source.data() + 3, stride, all.data(), chunks);
                ASSERT_EQ(all, one)
                    << "power " << power << " avx2 " << avx2 << " chunks " << chunks;
            }
        }
    }
}

// A crop whose pixels are constant within each f x f block (the block's number) reduces to the
// block numbers, whole chunks, partial chunks and left-over rows and columns alike.
TEST(ReductionJobTest, EveryBlockLandsInItsWorkBufferPixel)
{
    for (uint32_t power = 1; power <= 3; ++power) {
        const uint32_t f = 1u << power;
        const uint32_t stride = 64;
        const int32_t x0 = 3;
        const int32_t y0 = 2;
        const int32_t w = 29;
        const int32_t h = 19;
        std::vector<uint32_t> source(stride * 40, 0xDEADBEEFu);
        for (int32_t y = 0; y < h; ++y) {
            for (int32_t x = 0; x < w; ++x) {
                source[(y0 + y) * stride + x0 + x]
                    = 0x01010101u * static_cast<uint32_t>((y / f) * 16 + x / f);
            }
        }
        const uint32_t ow = (w + f - 1) / f;
        const uint32_t oh = (h + f - 1) / f;
        const ReductionJob job = ReductionJob::ForCrop(x0, y0, w, h, power, stride, ow);
        ASSERT_EQ(job.OutputWidth(), ow);
        ASSERT_EQ(job.OutputHeight(), oh);
        for (Reduction::SpanFunction span : {Reduction::ReduceSpan(power),
                 CpuFeatures::Instance().SupportsSimdKernels() ? Reduction::ReduceSpanAvx2(power)
                                                               : Reduction::ReduceSpan(power)}) {
            std::vector<uint32_t> out(ow * oh, 0);
            ReductionJob::Run(job, source.data(), out.data(), span);
            for (uint32_t y = 0; y < oh; ++y) {
                for (uint32_t x = 0; x < ow; ++x) {
                    ASSERT_EQ(out[y * ow + x], 0x01010101u * (y * 16 + x))
                        << "f " << f << " at " << x << "," << y;
                }
            }
        }
    }
}

TEST(CpuFeaturesTest, ProbeReadsTheVendorAndLeaves)
{
    const CpuFeatures& f = CpuFeatures::Instance();
    EXPECT_EQ(f.vendor.size(), 12u);
    EXPECT_EQ(f.basicLeaves.size(), f.highestBasicLeaf + 1);
    EXPECT_EQ(f.intel, f.vendor == "GenuineIntel");
    EXPECT_EQ(f.amd, f.vendor == "AuthenticAMD");
    if (f.highestBasicLeaf > 6) {
        EXPECT_EQ(f.leaf7Ebx, f.basicLeaves[7].ebx);
    }
    EXPECT_EQ(f.SupportsSimdKernels(), f.HasAvx2() && f.HasSse() && f.HasSse2() && f.HasAvx());
}

}  // namespace
}  // namespace Quor
