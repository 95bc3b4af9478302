#pragma once

#include "quor/ReductionJob.h"

#include <cstdint>

namespace Quor {

// The reduction of the next small layer, run a block row at a time between the rows that the
// layers before it draw: its source comes from memory while their drawing computes, and the
// processor waits for neither alone. The drawing of the job's own layer finishes what is left.
class ReductionAhead {
public:
    // Starts the job for `layer`; a job under way is finished first.
    void Start(const ReductionJob& job, const uint32_t* source, uint32_t* destination,
        Reduction::SpanFunction span, uint32_t layer);
    // Runs the next block row of the job under way; inline while there is none, as between the
    // rows of the last layers.
    void Step()
    {
        if (job_ != nullptr) {
            Advance();
        }
    }
    // Finishes the job under way, if any; returns the layer it was for, or -1.
    int64_t Finish();

private:
    void Advance();
    // Fetches the source rows of one block row into the first-level cache.
    void Fetch(uint32_t blockRow) const;

    const ReductionJob* job_ = nullptr;
    const uint32_t* source_ = nullptr;
    uint32_t* destination_ = nullptr;
    Reduction::SpanFunction span_ = nullptr;
    uint32_t layer_ = 0;
    uint32_t nextRow_ = 0;
};

}  // namespace Quor
