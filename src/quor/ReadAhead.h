#pragma once

#include <cstddef>
#include <cstdint>

namespace Quor {

// Fetches a rectangle of a frame into the second-level cache a few lines at a time, between the
// rows the processor draws: the reduction of the next small layer reads its source from memory,
// and what was fetched while the layer before was drawn it no longer waits for.
class ReadAhead {
public:
    // The most lines one Step fetches, and the most bytes fetched for one rectangle: most of a
    // 1 MiB cache, with room left for what the drawing reads. Fewer lines per row left the source
    // partly unfetched when its reduction began.
    static constexpr uint32_t kLinesPerStep = 128;
    static constexpr size_t kBudgetBytes = 896 * 1024;

    // `rows` rows of `rowPixels` pixels from `first` on, `stride` pixels apart; replaces any
    // rectangle not yet fetched.
    void Start(const uint32_t* first, uint32_t rowPixels, uint32_t rows, uint64_t stride);
    void Stop() { budget_ = 0; }
    // Fetches the next lines; inline while there is nothing to fetch, as between most rows.
    void Step()
    {
        if (budget_ != 0) {
            Fetch();
        }
    }

private:
    void Fetch();

    uintptr_t line_ = 0;
    uintptr_t rowEnd_ = 0;
    uintptr_t nextRow_ = 0;
    size_t rowBytes_ = 0;
    size_t strideBytes_ = 0;
    uint32_t rows_ = 0;
    size_t budget_ = 0;
};

}  // namespace Quor
