#pragma once

#include "quor/Reduction.h"

#include <cstdint>

namespace Quor {

// Refreshes the reduced copy of one small layer: each work-buffer pixel is the average of one
// f x f block of the crop, in 8-pixel chunks where whole chunks fit.
struct ReductionJob {
    uint32_t sourceLock = 0;
    uint32_t destination = 0;
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
    uint32_t power = 1;
    uint32_t sourceStride = 0;
    uint32_t destinationStride = 0;
    uint32_t blockRows = 0;
    uint32_t rowsLeft = 0;
    uint32_t chunks = 0;
    uint32_t pixelsPerChunk = 0;
    uint32_t blocksInLastChunk = 0;
    uint32_t columnsLeft = 0;
    bool everyFrame = false;
    Reduction::SpanFunction span = nullptr;
    Reduction::SpanFunction spanAvx2 = nullptr;

    // A job over the crop (x, y, width, height) at factor 2^power, with its block and chunk
    // counts derived from them; no source, destination or chunk functions yet.
    static ReductionJob ForCrop(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t power,
        uint32_t sourceStride, uint32_t destinationStride);

    uint32_t Factor() const { return 1u << power; }
    // Work-buffer columns and rows the job writes.
    uint32_t OutputWidth() const;
    uint32_t OutputHeight() const;
    // The first source pixel of block row i of the crop (i = blockRows for the rows left over).
    const uint32_t* BlockRow(const uint32_t* source, uint32_t i) const
    {
        return source + (static_cast<uint64_t>(y) + uint64_t{i} * Factor()) * sourceStride
            + static_cast<uint64_t>(x);
    }

    static void Run(const ReductionJob& job, const uint32_t* source, uint32_t* destination,
        Reduction::SpanFunction span);
    // The whole block rows first .. end - 1 of Run, and the rows after them that make no whole
    // block: Run is RunRows over all block rows and then RunLastRows.
    static void RunRows(const ReductionJob& job, const uint32_t* source, uint32_t* destination,
        Reduction::SpanFunction span, uint32_t first, uint32_t end);
    static void RunLastRows(const ReductionJob& job, const uint32_t* source, uint32_t* destination);
};

}  // namespace Quor
