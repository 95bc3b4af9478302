#include "quor/ReadAhead.h"

namespace Quor {

namespace {

constexpr uintptr_t kLineBytes = 64;

}  // namespace

void ReadAhead::Start(const uint32_t* first, uint32_t rowPixels, uint32_t rows, uint64_t stride)
{
    rowBytes_ = size_t{rowPixels} * 4;
    strideBytes_ = static_cast<size_t>(stride * 4);
    rows_ = rowPixels == 0 ? 0 : rows;
    budget_ = kBudgetBytes;
    nextRow_ = reinterpret_cast<uintptr_t>(first);
    rowEnd_ = 0;
    line_ = 0;
}

void ReadAhead::Fetch()
{
    for (uint32_t k = 0; k < kLinesPerStep && budget_ >= kLineBytes; ++k) {
        if (line_ >= rowEnd_) {
            if (rows_ == 0) {
                budget_ = 0;
                return;
            }
            --rows_;
            line_ = nextRow_ & ~(kLineBytes - 1);
            rowEnd_ = nextRow_ + rowBytes_;
            nextRow_ += strideBytes_;
        }
        // Read, moderate locality: into the second-level cache.
        __builtin_prefetch(reinterpret_cast<const void*>(line_), 0, 2);
        line_ += kLineBytes;
        budget_ -= kLineBytes;
    }
}

}  // namespace Quor
