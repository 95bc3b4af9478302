/*
 * Checks a layer compositor end to end by comparing return codes, compiled span sets and exact
 * output pixels. The tests follow one path: images are placed with AddLayer, Compile turns the
 * placements into spans and reduction jobs for one output geometry, and Render draws them into a
 * buffer of that geometry. A pipeline keeps state between renders, such as change marks, coverage
 * and the colour map, so several tests render twice and compare what was drawn again. Most
 * placements start from the valid full-frame spec that Spec builds and then break or vary a single
 * property. Sources are declared before the pipeline that uses them, so they outlive it.
 */
#include "quor/Pipeline.h"

#include "CompositorImages.h"
#include "quor/DrawImageFitted.h"
#include "quor/ImageRegion.h"
#include "quor/SourcePlacement.h"

#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

namespace Quor {
namespace {

using CompositorImages::Make;
using CompositorImages::Read;
using CompositorImages::Uniform;

// Opaque black, which is what output pixels outside every layer become once at least one layer is
// drawn and no background is set.
constexpr uint32_t kBlack = 0xFF000000u;

// Builds a placement that passes validation for a source: the crop is the whole frame, the layout
// is copied from the source's own geometry, and the target is given in fractions of the output. On
// a 14 pixel wide output a target width of 0.5 means 7 pixels.
LayerSpec Spec(IImageBuffer& source, NormalizedRect target, uint32_t orientation = 0)
{
    // The geometry pointer is dereferenced unchecked, so the source must already have a frame
    // layout.
    const ImageGeometry g = *source.GetGeometry();
    LayerSpec s;
    s.cropWidth = static_cast<int32_t>(g.width);
    s.cropHeight = static_cast<int32_t>(g.height);
    s.rowBytes = g.bytesPerRow;
    s.bytesPerPixel = g.bytesPerPixel;
    s.width = static_cast<int32_t>(g.width);
    s.height = static_cast<int32_t>(g.height);
    s.orientation = orientation;
    s.targetX = target.x;
    s.targetY = target.y;
    s.targetWidth = target.width;
    s.targetHeight = target.height;
    return s;
}

// One row of the return code table. The edit is applied to a valid spec for a 16 x 8 source, so
// the expected code follows from that edit together with the row's z and alpha values.
struct AddCase {
    const char* name;
    // A plain function pointer is enough because the lambdas in the table capture nothing.
    void (*edit)(LayerSpec&);
    int32_t z;
    bool alpha;
    int32_t expected;
};

class AddLayerTest : public ::testing::TestWithParam<AddCase> { };

TEST_P(AddLayerTest, ResultCode)
{
    const AddCase& c = GetParam();
    auto source = Uniform(16, 8, c.alpha, kBlack);
    LayerSpec spec = Spec(*source, {0, 0, 1, 1});
    c.edit(spec);
    Pipeline pipeline;
    EXPECT_EQ(pipeline.AddLayer(*source, spec, c.z, false, false, 0), c.expected) << c.name;
    // A refused layer must leave no record behind; only code 0 adds one.
    EXPECT_EQ(pipeline.Layers().size(), c.expected == 0 ? 1u : 0u);
}

// The codes separate the reasons for refusal: -1 for a spec that is invalid in itself, -2 for the
// z value, -3 for the target and -4 for a spec that disagrees with the source. A 16 pixel row
// needs 64 bytes, so 60 row bytes give -1, while 128 are plausible but differ from the source's 64
// and give -4. Likewise 3 bytes per pixel passes the first check and fails only against the
// source.
INSTANTIATE_TEST_SUITE_P(Codes, AddLayerTest,
    ::testing::Values(AddCase{"whole frame", [](LayerSpec&) {}, 0, false, 0},
        AddCase{"crop ending at both edges",
            [](LayerSpec& s) {
                // 4 + 12 = 16 and 7 + 1 = 8, so the crop ends exactly on both edges, which is
                // still inside.
                s.cropX = 4;
                s.cropWidth = 12;
                s.cropY = 7;
                s.cropHeight = 1;
            },
            0, false, 0},
        AddCase{"crop one pixel too wide",
            [](LayerSpec& s) {
                // 4 + 13 = 17 passes the 16 pixel width by one.
                s.cropX = 4;
                s.cropWidth = 13;
            },
            0, false, -1},
        AddCase{"crop one pixel too high",
            [](LayerSpec& s) {
                // 1 + 8 = 9 passes the height of 8 by one.
                s.cropY = 1;
                s.cropHeight = 8;
            },
            0, false, -1},
        AddCase{"crop origin at the width",
            [](LayerSpec& s) {
                // 16 + 0 does not exceed the width, so a test of the right edge alone would let
                // this crop through.
                s.cropX = 16;
                s.cropWidth = 0;
            },
            0, false, -1},
        AddCase{"negative crop x",
            [](LayerSpec& s) {
                // The right edge is -1 + 4 = 3, well inside the frame, so only the sign of the
                // origin can cause the refusal.
                s.cropX = -1;
                s.cropWidth = 4;
            },
            0, false, -1},
        AddCase{"negative crop y",
            [](LayerSpec& s) {
                // The bottom edge is -2 + 2 = 0, again inside the frame, which leaves the negative
                // origin as the cause.
                s.cropY = -2;
                s.cropHeight = 2;
            },
            0, false, -1},
        AddCase{"empty crop", [](LayerSpec& s) { s.cropWidth = 0; }, 0, false, -1},
        AddCase{"row bytes 131072", [](LayerSpec& s) { s.rowBytes = 131072; }, 0, false, -1},
        AddCase{"two bytes per pixel", [](LayerSpec& s) { s.bytesPerPixel = 2; }, 0, false, -1},
        AddCase{"rows shorter than the width", [](LayerSpec& s) { s.rowBytes = 60; }, 0, false, -1},
        AddCase{"z -1 without alpha mask", [](LayerSpec&) {}, -1, false, -2},
        AddCase{"z -1 with alpha mask", [](LayerSpec&) {}, -1, true, 0},
        AddCase{"z -2 without alpha mask", [](LayerSpec&) {}, -2, false, 0},
        AddCase{"target outside", [](LayerSpec& s) { s.targetX = 1.5; }, 0, false, -3},
        AddCase{"target of zero width", [](LayerSpec& s) { s.targetWidth = 0; }, 0, false, -3},
        AddCase{"target with crossed sides",
            [](LayerSpec& s) {
                // The right side lies at 0.5 - 0.25 = 0.25, left of the left side. Such a target
                // still spans an area and is accepted, unlike one of zero width.
                s.targetX = 0.5;
                s.targetWidth = -0.25;
            },
            0, false, 0},
        AddCase{"geometry mismatch", [](LayerSpec& s) { s.rowBytes = 128; }, 0, false, -4},
        AddCase{"three bytes per pixel mismatch", [](LayerSpec& s) { s.bytesPerPixel = 3; }, 0,
            false, -4}));

TEST(PipelineTest, ScalarPipelineGetsNoVectorKernels)
{
    // Asking for the scalar kernels must win over whatever the processor supports.
    Pipeline pipeline(Pipeline::Kernels::Scalar);
    EXPECT_FALSE(pipeline.UsesSimd());
}

TEST(PipelineTest, WideRowsAreAccepted)
{
    Pipeline pipeline;
    auto source = Uniform(32767, 1, false, kBlack);
    LayerSpec spec = Spec(*source, {0, 0, 1, 1});
    // 32767 * 4 = 131068, the largest multiple of four below the 131072 row bytes that the table
    // of codes refuses.
    EXPECT_EQ(spec.rowBytes, 131068u);
    EXPECT_EQ(pipeline.AddLayer(*source, spec, 0, false, false, 0), 0);
}

TEST(PipelineTest, NegativeZIsBlendedAndZOrderIsReported)
{
    Pipeline pipeline;
    auto source = Uniform(4, 4, false, kBlack);
    // The last three arguments are the blend flag, the permission to use the colour map and the
    // lock tag, as the record checks below show.
    ASSERT_EQ(pipeline.AddLayer(*source, Spec(*source, {0, 0, 1, 1}), -2, false, false, 7), 0);
    ASSERT_EQ(pipeline.AddLayer(*source, Spec(*source, {0, 0, 1, 1}), 3, true, true, 0), 0);
    // The blend argument was false; the z value of -2 alone turns blending on.
    EXPECT_EQ(pipeline.Layers()[0].blend, 1);
    EXPECT_EQ(pipeline.Layers()[0].lockTag, 7);
    EXPECT_EQ(pipeline.Layers()[1].colorMap, 1);
    EXPECT_EQ(pipeline.GetLayerZOrder(0), -2);
    EXPECT_EQ(pipeline.GetLayerZOrder(1), 3);
    // Indices just outside the two layers, on either side, give -1 and do not read a record.
    EXPECT_EQ(pipeline.GetLayerZOrder(-1), -1);
    EXPECT_EQ(pipeline.GetLayerZOrder(2), -1);
}

TEST(PipelineTest, LayerCountIsTestedBeforeGeometry)
{
    Pipeline pipeline;
    auto source = Uniform(4, 4, false, kBlack);
    const LayerSpec spec = Spec(*source, {0, 0, 1, 1});
    // Fills the pipeline to its limit of 254 added layers; all may share one source and one spec.
    for (int i = 0; i < 254; ++i) {
        ASSERT_EQ(pipeline.AddLayer(*source, spec, i, false, false, 0), 0);
    }
    // With room left this spec would give -4, since a 4 pixel row has 16 bytes and not 32. Getting
    // -5 shows that the count is tested first.
    LayerSpec mismatched = spec;
    mismatched.rowBytes = 32;
    EXPECT_EQ(pipeline.AddLayer(*source, mismatched, 0, false, false, 0), -5);
}

TEST(PipelineTest, MoreRecordsThanEightBitIndicesAreDrawnWithoutWrapping)
{
    // 254 reduced layers add 254 hidden ones: 508 records, each drawn or locked by its own index.
    std::vector<std::unique_ptr<SimpleImageBuffer>> sources;
    Pipeline pipeline;
    for (uint32_t i = 0; i < 254; ++i) {
        // Each source carries its own index in the low byte, so a pixel drawn from the wrong
        // record shows up as a wrong colour.
        sources.push_back(Uniform(40, 40, false, 0xFF000000u | i));
        // The layers form a grid with 16 cells per row. A cell is 64 / 16 = 4 output pixels wide,
        // so a 40 pixel source is shown at a tenth of its size and has to be reduced.
        const double x = (i % 16) / 16.0;
        const double y = (i / 16) / 16.0;
        ASSERT_EQ(pipeline.AddLayer(*sources.back(),
                      Spec(*sources.back(), {x, y, 1 / 16.0, 1 / 16.0}), 0, false, false, 0),
            0);
    }
    auto output = Uniform(64, 64, false, 0);
    pipeline.Compile(*output->GetGeometry());
    EXPECT_EQ(pipeline.Layers().size(), 508u);
    EXPECT_EQ(pipeline.ReductionJobs().size(), 254u);
    ASSERT_EQ(pipeline.Render(*output, 0), 0);
    const std::vector<uint32_t> out = Read(*output);
    for (uint32_t i = 0; i < 254; ++i) {
        // Reads the top left pixel of each cell. For i = 17 the cell is row 1, column 1, giving
        // index 1 * 4 * 64 + 1 * 4 = 260.
        ASSERT_EQ(out[(i / 16) * 4 * 64 + (i % 16) * 4], 0xFF000000u | i) << i;
    }
}

TEST(PipelineTest, IdentityCopyReproducesTheSourceAndFillsTheRestBlack)
{
    const std::vector<uint32_t> pixels = CompositorImages::Random(7 * 5, 11, false);
    auto source = Make(7, 5, false, pixels);
    // Half of the 14 output columns is 7, the source width, and the heights agree, so every source
    // pixel maps to exactly one output pixel and no filtering can alter it.
    auto output = Uniform(14, 5, false, 0x12345678u);
    Pipeline pipeline;
    ASSERT_EQ(pipeline.AddLayer(*source, Spec(*source, {0, 0, 0.5, 1}), 0, false, false, 0), 0);
    ASSERT_EQ(pipeline.Compile(*output->GetGeometry()), 0);
    ASSERT_EQ(pipeline.Render(*output, 0), 0);
    const std::vector<uint32_t> out = Read(*output);
    for (uint32_t y = 0; y < 5; ++y) {
        for (uint32_t x = 0; x < 14; ++x) {
            ASSERT_EQ(out[y * 14 + x], x < 7 ? pixels[y * 7 + x] : kBlack) << x << "," << y;
        }
    }
}

TEST(PipelineTest, EightOrientationsOfAnAsymmetricImage)
{
    // A B C / D E F, each letter one pixel.
    const uint32_t A = 0xFF0000A1, B = 0xFF0000B2, C = 0xFF0000C3, D = 0xFF0000D4, E = 0xFF0000E5,
                   F = 0xFF0000F6;
    auto source = Make(3, 2, false, {A, B, C, D, E, F});
    // Codes 1, 2 and 3 turn the image clockwise by 90, 180 and 270 degrees. Codes 4 to 7 mirror it
    // left to right first and then turn it by the same steps, so 6 amounts to a top to bottom
    // flip. Code 9 lies outside the eight and is drawn like 0, not like 9 modulo 8.
    const struct {
        uint32_t code;
        uint32_t width;
        std::vector<uint32_t> expected;
    } cases[] = {
        {0, 3, {A, B, C, D, E, F}},
        {1, 2, {D, A, E, B, F, C}},
        {2, 3, {F, E, D, C, B, A}},
        {3, 2, {C, F, B, E, A, D}},
        {4, 3, {C, B, A, F, E, D}},
        {5, 2, {F, C, E, B, D, A}},
        {6, 3, {D, E, F, A, B, C}},
        {7, 2, {A, D, B, E, C, F}},
        {9, 3, {A, B, C, D, E, F}},
    };
    for (const auto& c : cases) {
        // The six pixels are only rearranged, so quarter turns need an output of 2 x 3 and the
        // other codes one of 3 x 2.
        const uint32_t height = 6 / c.width;
        auto output = Uniform(c.width, height, false, 0);
        Pipeline pipeline;
        ASSERT_EQ(
            pipeline.AddLayer(*source, Spec(*source, {0, 0, 1, 1}, c.code), 0, false, false, 0), 0);
        pipeline.Compile(*output->GetGeometry());
        ASSERT_EQ(pipeline.Render(*output, 1), 0);
        EXPECT_EQ(Read(*output), c.expected) << "orientation " << c.code;
    }
}

// One layer with the same scale in both directions. Its shown size relative to the source is scale
// * outputSize / sourceSize, and the factor is expected to follow from that ratio; a factor of 1
// means no reduction.
struct ReductionCase {
    double scale;
    uint32_t sourceSize;
    uint32_t outputSize;
    uint32_t factor;
};

class ReductionThresholdTest : public ::testing::TestWithParam<ReductionCase> { };

TEST_P(ReductionThresholdTest, FactorFollowsTheScale)
{
    const ReductionCase& c = GetParam();
    auto source = Uniform(c.sourceSize, c.sourceSize, false, 0xFF336699u);
    auto output = Uniform(c.outputSize, c.outputSize, false, 0);
    Pipeline pipeline;
    ASSERT_EQ(
        pipeline.AddLayer(*source, Spec(*source, {0, 0, c.scale, c.scale}), 0, false, false, 5), 0);
    pipeline.Compile(*output->GetGeometry());
    // Without a reduction the layer keeps its single record and reads the source directly.
    if (c.factor == 1) {
        EXPECT_TRUE(pipeline.ReductionJobs().empty());
        EXPECT_EQ(pipeline.Layers().size(), 1u);
        EXPECT_EQ(pipeline.Layers()[0].reduced, 0);
        return;
    }
    ASSERT_EQ(pipeline.ReductionJobs().size(), 1u);
    EXPECT_EQ(pipeline.ReductionJobs()[0].Factor(), c.factor);
    // The source has no alpha mask, so it counts as changing every frame and its reduced copy has
    // to be considered every frame too.
    EXPECT_TRUE(pipeline.ReductionJobs()[0].everyFrame);
    ASSERT_EQ(pipeline.Layers().size(), 2u);
    const PipelineLayer& reduced = pipeline.Layers()[0];
    EXPECT_EQ(reduced.reduced, 1);
    // The reduced size is rounded up so that leftover source pixels keep a column: 100 pixels at
    // factor 8 give (100 + 7) / 8 = 13.
    EXPECT_EQ(
        reduced.spec.cropWidth, static_cast<int32_t>((c.sourceSize + c.factor - 1) / c.factor));
    // The tag moves to the hidden record, which is the one that stands for the original source.
    EXPECT_EQ(reduced.lockTag, 0);
    const PipelineLayer& hidden = pipeline.Layers()[1];
    EXPECT_EQ(hidden.source, source.get());
    // The hidden record is marked as used although no pixels are drawn from it directly, because
    // the reduction still reads its source.
    EXPECT_EQ(hidden.used, 1);
    EXPECT_EQ(hidden.lockTag, 5);
    EXPECT_EQ(hidden.spec.cropWidth, static_cast<int32_t>(c.sourceSize));
    // The reduced copy of a uniform source draws the same colour.
    ASSERT_EQ(pipeline.Render(*output, 0), 0);
    const std::vector<uint32_t> out = Read(*output);
    EXPECT_EQ(out[0], 0xFF336699u);
    // No scale in the table fills the output, so the last pixel is always uncovered.
    EXPECT_EQ(out.back(), kBlack);
}

// The ratios are 0.3, 0.2 and 0.1 for factors 2, 4 and 8. The fourth case shows 101 pixels on 51,
// a ratio just above one half, and is not reduced. The last shows 500 pixels on 2, a ratio of
// 0.004, and the factor still stops at 8.
INSTANTIATE_TEST_SUITE_P(Scales, ReductionThresholdTest,
    ::testing::Values(ReductionCase{0.3, 100, 100, 2}, ReductionCase{0.2, 100, 100, 4},
        ReductionCase{0.1, 100, 100, 8}, ReductionCase{0.5, 101, 102, 1},
        ReductionCase{0.02, 500, 100, 8}));

// Adds up the lengths of the spans one layer has in one pass and mode. An absent layer or pass
// counts as 0 pixels, so a test can expect 0 without knowing whether the set holds an entry for
// that layer.
size_t PixelsIn(SpanSet& set, uint32_t layer, uint32_t pass, SpanMode mode)
{
    KernelContext* c = set.Find(layer);
    if (c == nullptr || pass >= c->passes.size()) {
        return 0;
    }
    size_t n = 0;
    for (const Span& s : c->passes[pass][mode].spans) {
        // Both ends of a span belong to it: first 2 and last 3 make 2 pixels.
        n += s.last - s.first + 1u;
    }
    return n;
}

TEST(PipelineTest, FrontAlphaLayerOverOpaqueBackLayer)
{
    // Front: 4 x 1, left half half-transparent, right half opaque; back: no alpha mask.
    auto front = Make(4, 1, true, {0x80FFFFFFu, 0x80FFFFFFu, 0xFF0000FFu, 0xFF0000FFu});
    auto back = Uniform(4, 1, false, 0xFF00FF00u);
    auto output = Uniform(4, 1, false, 0);
    Pipeline pipeline;
    // The smaller z is nearer to the viewer, so this layer with z 5 lies behind the one with z 1.
    // The span lookups below use the order of adding, where the back layer is 0 and the front
    // layer 1.
    ASSERT_EQ(pipeline.AddLayer(*back, Spec(*back, {0, 0, 1, 1}), 5, false, false, 0), 0);
    ASSERT_EQ(pipeline.AddLayer(*front, Spec(*front, {0, 0, 1, 1}), 1, false, false, 0), 0);
    pipeline.Compile(*output->GetGeometry());
    CompositionState& s = pipeline.State();
    // Pixel 0 is partial: back copy in pass 0, front blend in pass 1, every frame (the back
    // layer changes every frame). Pixel 1 samples the opaque pixel 2 as well: still partial.
    EXPECT_EQ(PixelsIn(s.everyFrame, 0, 0, MODE_COPY), 2u);
    EXPECT_EQ(PixelsIn(s.everyFrame, 1, 1, MODE_BLEND), 2u);
    // Pixels 2 and 3 are opaque in front: only the front layer draws, from the full-redraw set.
    EXPECT_EQ(PixelsIn(s.fullRedraw, 1, 0, MODE_COPY), 2u);
    // The back layer is fully hidden under pixels 2 and 3 and partly visible under 0 and 1, where
    // it belongs to the every-frame set, so nothing of it is left for this one.
    EXPECT_EQ(PixelsIn(s.fullRedraw, 0, 0, MODE_COPY), 0u);
    EXPECT_EQ(s.everyFrame.PassCount(), 2u);
    ASSERT_EQ(pipeline.Render(*output, 0), 0);
    const std::vector<uint32_t> out = Read(*output);
    // The front alpha of 128 weights the back by 127. Red and blue become floor(255 * 128 / 256) =
    // 127 = 0x7F; green and alpha become floor(255 * 255 / 256) = 254 = 0xFE.
    EXPECT_EQ(out[0], 0xFE7FFE7Fu);
    EXPECT_EQ(out[3], 0xFF0000FFu);
}

TEST(PipelineTest, EqualZOrderPutsTheFirstAddedInFront)
{
    auto first = Uniform(2, 2, false, 0xFF111111u);
    auto second = Uniform(2, 2, false, 0xFF222222u);
    auto output = Uniform(2, 2, false, 0);
    Pipeline pipeline;
    ASSERT_EQ(pipeline.AddLayer(*first, Spec(*first, {0, 0, 1, 1}), 3, false, false, 0), 0);
    ASSERT_EQ(pipeline.AddLayer(*second, Spec(*second, {0, 0, 1, 1}), 3, false, false, 0), 0);
    pipeline.Compile(*output->GetGeometry());
    pipeline.Render(*output, 0);
    EXPECT_EQ(Read(*output), std::vector<uint32_t>(4, 0xFF111111u));
    // The second layer is completely covered, so compiling marks it as unused.
    EXPECT_EQ(pipeline.Layers()[1].used, 0);
}

TEST(PipelineTest, SecondRenderIntoTheSameBufferDrawsOnlyTheEveryFrameSet)
{
    // Left: a still layer (alpha mask, full-redraw set); right: a layer without alpha mask.
    auto still = Uniform(2, 2, true, 0xFF0000FFu);
    auto live = Uniform(2, 2, false, 0xFF00FF00u);
    auto output = Uniform(4, 2, false, 0);
    Pipeline pipeline;
    ASSERT_EQ(pipeline.AddLayer(*still, Spec(*still, {0, 0, 0.5, 1}), 0, false, false, 0), 0);
    ASSERT_EQ(pipeline.AddLayer(*live, Spec(*live, {0.5, 0, 0.5, 1}), 1, false, false, 0), 0);
    pipeline.Compile(*output->GetGeometry());
    ASSERT_EQ(pipeline.Render(*output, 0), 0);
    // A finished render clears the buffer's change mark, and that lets the next render skip the
    // full-redraw set.
    EXPECT_FALSE(output->IsChanged(nullptr));
    uint8_t* px = output->WriteLock(*output->GetGeometry());
    // Overwrites all 8 pixels with a marker colour, so that any pixel the next render leaves alone
    // can be recognised.
    std::fill_n(reinterpret_cast<uint32_t*>(px), 8, 0x01020304u);
    output->Release(px);
    ASSERT_EQ(pipeline.Render(*output, 0), 0);
    const std::vector<uint32_t> out = Read(*output);
    // The still layer on the left was not drawn again and the marker survives, while the live
    // layer on the right has replaced it.
    EXPECT_EQ(out[0], 0x01020304u);
    EXPECT_EQ(out[2], 0xFF00FF00u);
    // After a redraw mark the buffer is drawn in full again.
    pipeline.MarkForRedraw();
    ASSERT_EQ(pipeline.Render(*output, 0), 0);
    EXPECT_EQ(Read(*output)[0], 0xFF0000FFu);
}

TEST(PipelineTest, CoverageTint)
{
    auto source = Uniform(4, 4, true, 0xFF808080u);
    auto output = Uniform(4, 4, false, 0);
    Pipeline pipeline;
    ASSERT_EQ(pipeline.AddLayer(*source, Spec(*source, {0, 0, 1, 1}), 0, false, false, 0), 0);
    pipeline.Compile(*output->GetGeometry());
    // The arguments are column and row: this lists column 1 of row 2, which is output index 2 * 4
    // + 1.
    pipeline.SetCoverage(1, 2);
    // Column 900 here and row 900 in the next call lie outside the 4 x 4 output. Listing them must
    // neither fail the render nor tint another pixel.
    pipeline.SetCoverage(900, 2);
    pipeline.SetCoverage(0, 900);
    ASSERT_EQ(pipeline.Render(*output, 0), 0);
    std::vector<uint32_t> out = Read(*output);
    EXPECT_EQ(out[2 * 4 + 1], 0x60676767u);
    // The right neighbour keeps the source colour, so the tint stays within the listed column.
    EXPECT_EQ(out[2 * 4 + 2], 0xFF808080u);
    // While coverage is listed the full-redraw set is drawn every frame, so the tint does not pile up.
    ASSERT_EQ(pipeline.Render(*output, 0), 0);
    EXPECT_EQ(Read(*output)[2 * 4 + 1], 0x60676767u);
    pipeline.ResetCoverage();
    EXPECT_TRUE(pipeline.State().coverage.empty());
}

TEST(PipelineTest, SetCoverageListsAColumnAddedTwiceTwice)
{
    Pipeline pipeline;
    pipeline.SetCoverage(5, 7);
    pipeline.SetCoverage(5, 7);
    // Entries are appended to the list of their row with no check for duplicates; the row is the
    // second index.
    EXPECT_EQ(pipeline.State().coverage[0][7], (std::vector<uint16_t>{5, 5}));
}

TEST(PipelineTest, BlendedLayerFollowsTheFormula)
{
    auto back = Uniform(2, 1, false, 0xFFC86432u);
    auto front = Uniform(2, 1, true, 0x400A141Eu);
    auto output = Uniform(2, 1, false, 0);
    Pipeline pipeline;
    ASSERT_EQ(pipeline.AddLayer(*front, Spec(*front, {0, 0, 1, 1}), 0, false, false, 0), 0);
    ASSERT_EQ(pipeline.AddLayer(*back, Spec(*back, {0, 0, 1, 1}), 1, false, false, 0), 0);
    pipeline.Compile(*output->GetGeometry());
    ASSERT_EQ(pipeline.Render(*output, 0), 0);
    // Each channel is floor((back * (255 - a) + front * a) / 256) with a = 0x40 = 64. Red gives
    // (200 * 191 + 10 * 64) / 256 = 38840 / 256, cut to 151. The front counts as 255 in the alpha
    // channel, and because the weights add up to 255 but the divisor is 256, opaque becomes 254.
    const uint32_t expected = ((255u * 191 + 255 * 64) / 256) << 24
        | ((200u * 191 + 10 * 64) / 256) << 16 | ((100u * 191 + 20 * 64) / 256) << 8
        | ((50u * 191 + 30 * 64) / 256);
    EXPECT_EQ(Read(*output), std::vector<uint32_t>(2, expected));
}

TEST(PipelineTest, OutputThatCannotBeLockedGivesMinus2AndLeavesSourcesUnlocked)
{
    auto source = Uniform(2, 2, false, kBlack);
    auto output = Uniform(2, 2, false, 0);
    Pipeline pipeline;
    ASSERT_EQ(pipeline.AddLayer(*source, Spec(*source, {0, 0, 1, 1}), 0, false, false, 0), 0);
    pipeline.Compile(*output->GetGeometry());
    // A write lock held by the test keeps Render from locking the output.
    uint8_t* held = output->WriteLock(*output->GetGeometry());
    EXPECT_EQ(pipeline.Render(*output, 0), -2);
    output->Release(held);
    // A write lock on the source can be had only if the failed render gave back any lock it took
    // on it.
    uint8_t* w = source->WriteLock(*source->GetGeometry());
    EXPECT_NE(w, nullptr);
    source->Release(w);
}

TEST(PipelineTest, OutputOfAnotherGeometryThanCompiledIsNotDrawn)
{
    auto source = Uniform(2, 2, false, 0xFF445566u);
    auto small = Uniform(2, 2, false, 0);
    auto large = Uniform(8, 8, false, 0);
    Pipeline pipeline;
    ASSERT_EQ(pipeline.AddLayer(*source, Spec(*source, {0, 0, 1, 1}), 0, false, false, 0), 0);
    // Spans compiled for 8 x 8 would reach past the end of a 2 x 2 buffer, so Render has to
    // compare geometries before it writes.
    pipeline.Compile(*large->GetGeometry());
    EXPECT_EQ(pipeline.Render(*small, 0), -2);
    EXPECT_EQ(Read(*small), std::vector<uint32_t>(4, 0));
}

TEST(PipelineTest, OutputWiderThanSpanPositionsIsRefused)
{
    Pipeline pipeline;
    // The refusal comes from Compile itself and depends on the geometry alone; neither a layer nor
    // a buffer of that width is needed.
    EXPECT_EQ(pipeline.Compile(ImageGeometry::Bgra(65536, 1)), -1);
}

TEST(PipelineTest, WithoutLayersTheOutputIsCleared)
{
    auto output = Uniform(3, 3, false, 0xFFFFFFFFu);
    Pipeline pipeline;
    pipeline.Compile(*output->GetGeometry());
    ASSERT_EQ(pipeline.Render(*output, 0), 0);
    // With no layers the result is zero in all four bytes, unlike the opaque black around existing
    // layers.
    EXPECT_EQ(Read(*output), std::vector<uint32_t>(9, 0));
}

TEST(PipelineTest, BackgroundReplacesTheBlackFill)
{
    auto background = Uniform(4, 1, true, 0xFF0A0B0Cu);
    auto source = Uniform(2, 1, false, 0xFF445566u);
    auto output = Uniform(4, 1, false, 0);
    Pipeline pipeline;
    // The test keeps ownership of the background, so it must stay alive for as long as the
    // pipeline may render from it.
    pipeline.SetBackground(background.get());
    ASSERT_EQ(pipeline.AddLayer(*source, Spec(*source, {0, 0, 0.5, 1}), 0, false, false, 0), 0);
    pipeline.Compile(*output->GetGeometry());
    ASSERT_EQ(pipeline.Render(*output, 0), 0);
    EXPECT_EQ(
        Read(*output), (std::vector<uint32_t>{0xFF445566u, 0xFF445566u, 0xFF0A0B0Cu, 0xFF0A0B0Cu}));
    // As with sources, the background must be free for writing again once Render returns.
    uint8_t* w = background->WriteLock(*background->GetGeometry());
    EXPECT_NE(w, nullptr);
    background->Release(w);
}

TEST(PipelineTest, BackgroundUnderAFullCoverIsCopiedEveryFrame)
{
    // A layer blended as a whole over the entire frame: each frame blends it over a fresh copy of
    // the background, not over the previous frame's result.
    auto background = Uniform(4, 2, true, 0xFF0A0B0Cu);
    auto source = Uniform(2, 2, false, 0x80FFFFFFu);
    auto output = Uniform(4, 2, false, 0);
    Pipeline pipeline;
    pipeline.SetBackground(background.get());
    // The blend flag is what makes this layer translucent, since the source has no alpha mask and
    // z is 0.
    ASSERT_EQ(pipeline.AddLayer(*source, Spec(*source, {0, 0, 1, 1}), 0, true, false, 0), 0);
    pipeline.Compile(*output->GetGeometry());
    // Blue floor((12·127 + 255·128) / 256) = 133, green and red 132, alpha floor(255·255 / 256).
    const std::vector<uint32_t> expected(8, 0xFE848485u);
    // One frame would not be enough to tell. Blending over the previous result would turn blue
    // from 133 into floor((133 * 127 + 255 * 128) / 256) = 193 in the second frame.
    for (int frame = 0; frame < 3; ++frame) {
        ASSERT_EQ(pipeline.Render(*output, 0), 0);
        EXPECT_EQ(Read(*output), expected) << "frame " << frame;
    }
}

TEST(PipelineTest, RegionMaskLimitsTheLayer)
{
    auto source = Uniform(4, 4, false, 0xFF00FF00u);
    auto output = Uniform(4, 4, false, 0);
    ImageRegion region;
    region.maskWidth = 4;
    region.maskHeight = 4;
    // Inside: the left two columns.
    region.mask = {1, 1, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0, 1, 1, 0, 0};
    Pipeline pipeline;
    // The same spec places both the layer and the mask, so each mask entry lines up with one
    // source pixel.
    const LayerSpec placement = Spec(*source, {0, 0, 1, 1});
    ASSERT_EQ(
        pipeline.AddRegionLayer(*source, placement, 0, false, false, 0, region, placement), 0);
    pipeline.Compile(*output->GetGeometry());
    ASSERT_EQ(pipeline.Render(*output, 0), 0);
    const std::vector<uint32_t> out = Read(*output);
    for (uint32_t y = 0; y < 4; ++y) {
        // Column 1 touches the region through its 2 x 2 neighbourhood; column 2 looks right of it.
        EXPECT_EQ(out[y * 4 + 0], 0xFF00FF00u);
        EXPECT_EQ(out[y * 4 + 1], 0xFF00FF00u);
        EXPECT_EQ(out[y * 4 + 2], kBlack);
        EXPECT_EQ(out[y * 4 + 3], kBlack);
    }
}

TEST(PipelineTest, RegionPlacementOneColumnWideHidesTheLayer)
{
    auto source = Uniform(4, 4, false, 0xFF00FF00u);
    auto output = Uniform(4, 4, false, 0);
    ImageRegion region;
    // Every mask entry is set to inside, so the mask values give no reason to hide the layer.
    region.mask.assign(16, 1);
    LayerSpec placement = Spec(*source, {0, 0, 1, 1});
    LayerSpec regionPlacement = placement;
    // One column is a valid placement and AddRegionLayer accepts it with 0, yet nothing of the
    // layer is drawn and the output is filled black.
    regionPlacement.cropWidth = 1;
    Pipeline pipeline;
    ASSERT_EQ(
        pipeline.AddRegionLayer(*source, placement, 0, false, false, 0, region, regionPlacement),
        0);
    pipeline.Compile(*output->GetGeometry());
    pipeline.Render(*output, 0);
    EXPECT_EQ(Read(*output), std::vector<uint32_t>(16, kBlack));
}

TEST(PipelineTest, RegionPlacementLargerThanItsMaskIsRefused)
{
    auto source = Uniform(4, 4, false, kBlack);
    ImageRegion region;
    // The placement spans 4 x 4 = 16 entries and the mask holds 8, so reading it by the placement
    // would run past its end.
    region.mask.assign(8, 1);
    const LayerSpec placement = Spec(*source, {0, 0, 1, 1});
    Pipeline pipeline;
    EXPECT_EQ(
        pipeline.AddRegionLayer(*source, placement, 0, false, false, 0, region, placement), -1);
}

TEST(PipelineTest, ColourMapAppliesOnlyToLayersThatAllowIt)
{
    auto mapped = Uniform(1, 1, false, 0x80000000u);
    auto plain = Uniform(1, 1, false, 0x80000000u);
    auto output = Uniform(2, 1, false, 0);
    Pipeline pipeline;
    // Only this layer passes true for the colour map; the two sources are otherwise identical, so
    // any difference in the output comes from that flag.
    ASSERT_EQ(pipeline.AddLayer(*mapped, Spec(*mapped, {0, 0, 0.5, 1}), 0, false, true, 0), 0);
    ASSERT_EQ(pipeline.AddLayer(*plain, Spec(*plain, {0.5, 0, 0.5, 1}), 0, false, false, 0), 0);
    pipeline.Compile(*output->GetGeometry());
    // The result tells whether the adjustments changed. All zeros is the initial state, so setting
    // it again reports false, as does repeating 0.5 below.
    EXPECT_FALSE(pipeline.SetPictureAdjustments(0, 0, 0, 0));
    EXPECT_TRUE(pipeline.SetPictureAdjustments(0.5, 0, 0, 0));
    EXPECT_FALSE(pipeline.SetPictureAdjustments(0.5, 0, 0, 0));
    // The vector and the scalar drawing path must apply the map alike: colour bytes go from 0 to
    // 0x7F while the alpha byte stays 0x80.
    for (int variant : {0, 1}) {
        pipeline.MarkForRedraw();
        ASSERT_EQ(pipeline.Render(*output, variant), 0);
        EXPECT_EQ(Read(*output), (std::vector<uint32_t>{0x807F7F7Fu, 0x80000000u})) << variant;
    }
    EXPECT_TRUE(pipeline.SetPictureAdjustments(0, 0, 0, 0));
    // Neutral adjustments remove the map altogether, so no identity map is applied.
    EXPECT_EQ(pipeline.State().colorMap, nullptr);
    pipeline.MarkForRedraw();
    ASSERT_EQ(pipeline.Render(*output, 0), 0);
    EXPECT_EQ(Read(*output)[0], 0x80000000u);
}

TEST(PipelineTest, FindResizedLayerAsksTheSources)
{
    auto source = Uniform(2, 2, false, kBlack);
    Pipeline pipeline;
    ASSERT_EQ(pipeline.AddLayer(*source, Spec(*source, {0, 0, 1, 1}), 0, false, false, 0), 0);
    ImageGeometry pending;
    // No source has a new size waiting, which is reported as -1 and not as a layer index.
    EXPECT_EQ(pipeline.FindResizedLayer(pending), -1);
}

TEST(DrawImageFittedTest, FitsTheImageIntoTheTargetsShape)
{
    auto image = Uniform(4, 2, true, 0xFF998877u);
    auto target = Uniform(8, 8, false, 0);
    ASSERT_EQ(DrawImageFitted(*image, *target), 0);
    const std::vector<uint32_t> out = Read(*target);
    for (uint32_t y = 0; y < 8; ++y) {
        // The 4 x 2 image grows by 2 to 8 x 4 to fill the width. The 4 spare rows are split
        // evenly, so it covers rows 2 to 5 with black above and below.
        const uint32_t expected = (y >= 2 && y < 6) ? 0xFF998877u : kBlack;
        EXPECT_EQ(out[y * 8 + 3], expected) << y;
    }
}

TEST(PipelineTest, ScalarVariantStillReducesWithTheProbedChunkFunctions)
{
    // Every 2 x 2 block holds the bytes 0, 0, 0, 1: the scalar box average gives 0, the AVX2 one 1.
    std::vector<uint32_t> pixels(16 * 16, 0);
    for (uint32_t y = 1; y < 16; y += 2) {
        for (uint32_t x = 1; x < 16; x += 2) {
            // Sets the lower right pixel of each block, with the value 1 in all four channels. The
            // exact mean is 0.25, so the result depends purely on how the average is rounded.
            pixels[y * 16 + x] = 0x01010101u;
        }
    }
    auto source = Make(16, 16, false, pixels);
    auto output = Uniform(10, 10, false, 0);
    Pipeline pipeline;
    ASSERT_EQ(pipeline.AddLayer(*source, Spec(*source, {0, 0, 0.3, 0.3}), 0, false, false, 0), 0);
    pipeline.Compile(*output->GetGeometry());
    ASSERT_EQ(pipeline.ReductionJobs().size(), 1u);
    ASSERT_EQ(pipeline.Render(*output, 1), 0);
    // Variant 1 selects scalar drawing only. The reduction keeps the functions chosen when the
    // pipeline was made, so the expected value depends on UsesSimd and not on the variant.
    EXPECT_EQ(Read(*output)[0], pipeline.UsesSimd() ? 0x01010101u : 0u);
}

// A source whose frame is an image buffer's and whose frame version the test sets.
class VersionedSource final : public IImageBuffer {
public:
    // Takes over the frame buffer; locks and geometry are passed on to it.
    explicit VersionedSource(std::unique_ptr<SimpleImageBuffer> frame)
        : frame_(std::move(frame))
    { }

    const uint8_t* ReadLock(const ImageGeometry& geometry) override
    {
        return frame_->ReadLock(geometry);
    }
    uint8_t* WriteLock(const ImageGeometry& geometry) override
    {
        return frame_->WriteLock(geometry);
    }
    int32_t Release(const uint8_t* pixels) override { return frame_->Release(pixels); }
    const ImageGeometry* GetGeometry() override { return frame_->GetGeometry(); }
    bool HasAlphaMask() override { return false; }
    void MarkAllChanged() override { }
    // Always reports a change, so a reduction that is skipped can be explained only by the frame
    // version.
    bool IsChanged(const uint8_t*) override { return true; }
    void ClearChanged(const uint8_t*) override { }
    bool GetPendingGeometry(ImageGeometry&) override { return false; }
    uint64_t FrameVersion(const uint8_t*) override { return version; }

    // Set by the test before each render. Zero means that the version is unknown, and two zeros do
    // not count as the same frame.
    uint64_t version = 0;

private:
    std::unique_ptr<SimpleImageBuffer> frame_;
};

// The versions reported at two renders with different pixels, and whether the second render must
// show the new pixels.
struct NewFrameCase {
    const char* name;
    uint64_t firstVersion;
    uint64_t secondVersion;
    bool reducedAgain;
};

class ReducedLayerFrameTest : public ::testing::TestWithParam<NewFrameCase> { };

// A small layer's source gets other pixels between two renders: its reduced copy is made again
// unless the source says the frame is the one already reduced.
TEST_P(ReducedLayerFrameTest, SourceIsReducedAgainOnlyForAnotherFrame)
{
    const NewFrameCase& c = GetParam();
    constexpr uint32_t kFirst = 0xFF336699u;
    constexpr uint32_t kSecond = 0xFF996633u;
    VersionedSource source(Uniform(16, 16, false, kFirst));
    auto output = Uniform(10, 10, false, 0);
    Pipeline pipeline;
    ASSERT_EQ(pipeline.AddLayer(source, Spec(source, {0, 0, 0.3, 0.3}), 0, false, false, 0), 0);
    pipeline.Compile(*output->GetGeometry());
    ASSERT_EQ(pipeline.ReductionJobs().size(), 1u);
    source.version = c.firstVersion;
    ASSERT_EQ(pipeline.Render(*output, 0), 0);
    ASSERT_EQ(Read(*output)[0], kFirst);
    // The pixels are replaced behind the pipeline's back; the version set afterwards is its only
    // hint about whether the frame is new.
    uint8_t* pixels = source.WriteLock(*source.GetGeometry());
    ASSERT_NE(pixels, nullptr);
    const std::vector<uint32_t> second(16 * 16, kSecond);
    std::memcpy(pixels, second.data(), second.size() * 4);
    source.Release(pixels);
    source.version = c.secondVersion;
    ASSERT_EQ(pipeline.Render(*output, 0), 0);
    // With an unchanged version the first colour must remain although the source now holds the
    // second. That stale colour is the proof that the reduced copy was reused.
    EXPECT_EQ(Read(*output)[0], c.reducedAgain ? kSecond : kFirst);
}

INSTANTIATE_TEST_SUITE_P(Versions, ReducedLayerFrameTest,
    ::testing::Values(NewFrameCase{"SameVersion", 5, 5, false},
        NewFrameCase{"NewVersion", 5, 6, true}, NewFrameCase{"VersionUnknown", 0, 0, true}),
    [](const ::testing::TestParamInfo<NewFrameCase>& info) {
        // These names become part of the test names, for which GoogleTest allows only letters,
        // digits and underscores, hence no spaces as in the AddCase names.
        return std::string(info.param.name);
    });

// Random layouts: odd widths, every orientation, reductions, blends and partial alpha.
TEST(PipelineSimdTest, Avx2AndScalarRenderTheSameBytes)
{
    Pipeline probe;
    if (!probe.UsesSimd()) {
        GTEST_SKIP() << "no AVX2 on this processor";
    }
    // A fixed seed repeats the same layouts on each run of a build, so a failing round can be
    // reproduced.
    std::mt19937 rng(2024);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int round = 0; round < 12; ++round) {
        std::vector<std::unique_ptr<SimpleImageBuffer>> sources;
        // An even number added to 31 gives odd widths from 31 to 109, so rows do not end on a
        // multiple of the vector width.
        const uint32_t width = 31 + 2 * (rng() % 40);
        const uint32_t height = 17 + rng() % 30;
        auto scalarOut = Uniform(width, height, false, 0);
        auto vectorOut = Uniform(width, height, false, 0);
        Pipeline pipeline;
        const int layers = 1 + static_cast<int>(rng() % 6);
        for (int i = 0; i < layers; ++i) {
            const uint32_t sw = 1 + rng() % 90;
            const uint32_t sh = 1 + rng() % 70;
            const bool alpha = rng() % 2 == 0;
            sources.push_back(
                Make(sw, sh, alpha, CompositorImages::Random(size_t{sw} * sh, rng(), false)));
            // Offsets run from -0.1 to 0.5 and sizes from 0.05 to 1.05, so targets may stick out
            // of the output on any side and clipping is covered too.
            LayerSpec spec = Spec(*sources.back(),
                {unit(rng) * 0.6 - 0.1, unit(rng) * 0.6 - 0.1, 0.05 + unit(rng), 0.05 + unit(rng)},
                rng() % 8);
            spec.cropX = static_cast<int32_t>(rng() % sw);
            // Keeps the crop inside the source and never empty: with sw = 10 and cropX = 7 the
            // width is 1 to 3.
            spec.cropWidth = 1 + static_cast<int32_t>(rng() % (sw - spec.cropX));
            const int32_t z = static_cast<int32_t>(rng() % 5) - 2;
            // A z of -1 without an alpha mask would be refused with -2, so it is replaced by 0 and
            // the layer still takes part.
            pipeline.AddLayer(
                *sources.back(), spec, z == -1 && !alpha ? 0 : z, rng() % 2 == 0, false, 0);
        }
        pipeline.Compile(*scalarOut->GetGeometry());
        ASSERT_EQ(pipeline.Render(*scalarOut, 1), 0);
        // Makes the second render draw the full-redraw set as well, so both images are built from
        // the same spans.
        pipeline.MarkForRedraw();
        ASSERT_EQ(pipeline.Render(*vectorOut, 0), 0);
        ASSERT_EQ(Read(*scalarOut), Read(*vectorOut)) << "round " << round;
    }
}

// Small layers side by side, each shrunk by its own factor from a source with rows and columns
// left over after the whole blocks: drawn together, each reduced copy is made while the layers
// before it are drawn, and every layer must come out as it does drawn alone.
TEST(PipelineTest, SmallLayersDrawnTogetherMatchEachDrawnAlone)
{
    struct Tile {
        uint32_t width;
        uint32_t height;
        NormalizedRect target;
    };
    // Shown at about 0.3, 0.2 and 0.1 of their size in tiles of 40 x 30, 32 x 24 and 16 x 12:
    // reduced by 2, 4 and 8.
    const Tile tiles[] = {{133, 101, {0.0, 0.0, 0.25, 0.25}}, {161, 121, {0.3, 0.0, 0.2, 0.2}},
        {163, 123, {0.55, 0.0, 0.1, 0.1}}, {135, 99, {0.0, 0.5, 0.25, 0.25}},
        {157, 119, {0.3, 0.5, 0.2, 0.2}}};
    std::mt19937 rng(77);
    std::vector<std::unique_ptr<SimpleImageBuffer>> sources;
    for (const Tile& t : tiles) {
        sources.push_back(Make(t.width, t.height, false,
            CompositorImages::Random(size_t{t.width} * t.height, rng(), true)));
    }
    constexpr uint32_t kWidth = 160;
    constexpr uint32_t kHeight = 120;
    auto together = Uniform(kWidth, kHeight, false, 0);
    Pipeline all;
    for (size_t i = 0; i < sources.size(); ++i) {
        ASSERT_EQ(
            all.AddLayer(*sources[i], Spec(*sources[i], tiles[i].target), 0, false, false, 0), 0);
    }
    all.Compile(*together->GetGeometry());
    ASSERT_EQ(all.ReductionJobs().size(), sources.size());
    // The first tile shows 133 pixels on 0.25 * 160 = 40, a ratio of 0.30 and so factor 2; the
    // third shows 163 on 16, a ratio of 0.098 and so factor 8. Dividing the widths by these
    // factors leaves 1, 1, 3, 1 and 1 columns over. Jobs are listed in the order in which the
    // layers were added.
    const uint32_t factors[] = {2, 4, 8, 2, 4};
    for (size_t i = 0; i < sources.size(); ++i) {
        ASSERT_EQ(all.ReductionJobs()[i].Factor(), factors[i]) << i;
    }
    ASSERT_EQ(all.Render(*together, 0), 0);
    std::vector<uint32_t> expected(size_t{kWidth} * kHeight, 0);
    for (size_t i = 0; i < sources.size(); ++i) {
        auto alone = Uniform(kWidth, kHeight, false, 0);
        Pipeline one;
        ASSERT_EQ(
            one.AddLayer(*sources[i], Spec(*sources[i], tiles[i].target), 0, false, false, 0), 0);
        one.Compile(*alone->GetGeometry());
        ASSERT_EQ(one.Render(*alone, 0), 0);
        const std::vector<uint32_t> pixels = Read(*alone);
        for (size_t p = 0; p < pixels.size(); ++p) {
            // The targets do not overlap, and a layer drawn alone leaves opaque black elsewhere,
            // so OR merges the images: 0xFF000000 | 0xFF336699 = 0xFF336699. Overlapping tiles
            // would mix their bits and make the expected image meaningless.
            expected[p] |= pixels[p];
        }
    }
    EXPECT_EQ(Read(*together), expected);
}

}  // namespace
}  // namespace Quor
