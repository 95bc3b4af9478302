#include "quor/ReductionJob.h"

namespace Quor {

uint32_t ReductionJob::OutputWidth() const {
    return chunks * pixelsPerChunk + blocksInLastChunk + (columnsLeft > 0 ? 1 : 0);
}

uint32_t ReductionJob::OutputHeight() const {
    return blockRows + (rowsLeft > 0 ? 1 : 0);
}

void ReductionJob::Run(const ReductionJob& job, const uint32_t* source, uint32_t* destination,
                       Reduction::ChunkFunction chunk) {
    const uint32_t f = job.Factor();
    const uint64_t s = job.sourceStride;
    const uint64_t d = job.destinationStride;
    const uint32_t* start = source + static_cast<uint64_t>(job.y) * s + static_cast<uint64_t>(job.x);
    for (uint32_t i = 0; i < job.blockRows; ++i) {
        const uint32_t* p = start + i * f * s;
        uint32_t* out = destination + i * d;
        for (uint32_t c = 0; c < job.chunks; ++c) {
            chunk(p, job.sourceStride, out);
            p += 8;
            out += job.pixelsPerChunk;
        }
        for (uint32_t b = 0; b < job.blocksInLastChunk; ++b) {
            Reduction::AverageBlock(p, job.sourceStride, out, f);
            p += f;
            out += 1;
        }
        if (job.columnsLeft > 0) {
            Reduction::AverageRect(p, job.sourceStride, out, job.columnsLeft, f);
        }
    }
    if (job.rowsLeft > 0) {
        const uint32_t* p = start + static_cast<uint64_t>(job.blockRows) * f * s;
        uint32_t* out = destination + job.blockRows * d;
        const uint32_t blocks = static_cast<uint32_t>(job.width) / f;
        for (uint32_t b = 0; b < blocks; ++b) {
            Reduction::AverageRect(p, job.sourceStride, out, f, job.rowsLeft);
            p += f;
            out += 1;
        }
        if (job.columnsLeft > 0) {
            Reduction::AverageRect(p, job.sourceStride, out, job.columnsLeft, job.rowsLeft);
        }
    }
}

}  // namespace Quor
