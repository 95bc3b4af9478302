#pragma once

#include "quor/ColorMapUnit.h"
#include "quor/ReductionAhead.h"
#include "quor/SamplingPlan.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace Quor {

class ColorMap;

// A run of pixels in one output row, both ends inclusive.
struct Span {
    uint16_t first = 0;
    uint16_t last = 0;
};

enum SpanMode : int32_t {
    MODE_COPY = 0,
    MODE_BLEND = 1,
    MODE_BLACK = 2,
};
inline constexpr int kModeCount = 3;

struct KernelContext;

// Draws the spans of one output row of a layer.
using SpanKernel = void (*)(const KernelContext& context, const uint32_t* source, uint32_t* row,
    const SampleTaps& taps, const uint32_t* weights, const Span* spans, size_t count);

// The kernels of one context by mode, vector form and colour flag.
struct KernelTable {
    SpanKernel kernel[kModeCount][2][2] = {};
};

// The spans of one pass and mode, row by row: row y holds spans[rowEnd[y - 1] .. rowEnd[y]).
struct SpanRows {
    std::vector<Span> spans;
    std::vector<uint32_t> rowEnd;

    // Pixels first .. last of row y: extends the row's last span when it ends at first - 1.
    void AddRun(uint16_t first, uint16_t last, uint16_t y);
    size_t RowCount() const { return rowEnd.size(); }
    size_t RowBegin(size_t y) const { return y == 0 ? 0 : rowEnd[y - 1]; }
};

// The plan's column arrays as plain pointers: the AVX2 unit reads them without calling into
// library templates, which that unit would compile for AVX2 only.
// `sourcePixels` is how many 4-byte pixels from the start of the source frame the taps may read.
// The AVX2 kernels draw groups of eight columns from a multiple of eight. For group g,
// `groupBase[g]` is the lowest offset of its columns and `groupTaps[16g ..]` their first and
// then second offsets less that base, each with bit 31 set where bit 3 is and bit 30
// where it is 16 or more; the group's taps all lie within `groupWindow[g]` pixels (16 or 24) from
// the base, or that is 0 when they spread further, as those of a turned layer do.
// `halfWeights` is set when a column has weight index 0, whose weights sum to 128, not 256.
// `nextRow` is the largest step, in pixels, from one row record's first offset to the next one's.
// `weightRows[r]`, where not null, holds the weights of every column for row weight index r.
struct KernelColumns {
    const uint32_t* first = nullptr;
    const uint32_t* second = nullptr;
    const uint32_t* weight = nullptr;
    uint64_t sourcePixels = 0;
    const uint32_t* groupBase = nullptr;
    const uint32_t* groupTaps = nullptr;
    const uint32_t* groupWindow = nullptr;
    bool halfWeights = false;
    int64_t nextRow = 0;
    const uint32_t* const* weightRows = nullptr;
};

// The column groups of a plan for the AVX2 kernels, and the weights of its columns for each row
// weight index its rows use when they use no more than kKeptWeightRows: a layer scaled by a
// simple ratio, as most are, has rows of one, two or three fractions, and a row then loads its
// weights rather than working them out group by group.
struct ColumnGroups {
    static constexpr size_t kKeptWeightRows = 4;

    std::vector<uint32_t> base;
    std::vector<uint32_t> taps;
    std::vector<uint32_t> window;
    std::vector<uint32_t> weights;
    std::array<const uint32_t*, 256> weightRows{};

    explicit ColumnGroups(const SamplingPlan& plan);
};

// What one layer draws in one span set.
struct KernelContext {
    std::mutex lock;
    std::shared_ptr<const SamplingPlan> plan;
    KernelColumns columns;
    std::unique_ptr<const ColumnGroups> groups;
    const ColorMap* colorMap = nullptr;
    ColorMapUnit colorMapUnit = ChosenColorMapUnit();
    std::vector<std::array<SpanRows, kModeCount>> passes;
    KernelTable kernels;

    void SetPlan(std::shared_ptr<const SamplingPlan> plan);
    // `ahead`, when given, takes a step after each row drawn.
    void DrawPass(uint32_t pass, const uint32_t* source, uint32_t* destination, bool avx2,
        ReductionAhead* ahead = nullptr);
};

// Per layer index a kernel context, drawn pass by pass.
class SpanSet {
public:
    // The layer's context, made when missing.
    KernelContext& Context(uint32_t layer);
    // The layer's context or null.
    KernelContext* Find(uint32_t layer);

    void AddPixel(uint32_t layer, uint32_t pass, uint16_t x, uint16_t y, SpanMode mode)
    {
        AddRun(layer, pass, x, x, y, mode);
    }
    // The same as AddPixel for each x from first to last.
    void AddRun(
        uint32_t layer, uint32_t pass, uint16_t first, uint16_t last, uint16_t y, SpanMode mode);
    void ResetLayerKernels(uint32_t layer);
    void InstallColorMap(const ColorMap* map);
    // Called with a layer's index before each pass draws the layer.
    using BeforeLayer = std::function<void(uint32_t layer)>;
    // Draws every pass; `sources` has one entry per layer index, destination 0 is the output.
    void Draw(const std::vector<const uint32_t*>& sources, uint32_t* destination, bool avx2,
        const BeforeLayer& beforeLayer = {}, ReductionAhead* ahead = nullptr);

    uint32_t PassCount() const { return passCount_; }

private:
    std::vector<std::unique_ptr<KernelContext>> contexts_;
    std::mutex lock_;
    uint32_t passCount_ = 0;
};

}  // namespace Quor
