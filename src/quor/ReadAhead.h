#pragma once

#include <cstddef>
#include <cstdint>

namespace Quor {

// Fetches a rectangle of a frame into the second-level cache a few lines at a time, between the
// rows the processor draws: the reduction of the next small layer reads its source from memory,
// and what was fetched while the layer before was drawn it no longer waits for.
class ReadAhead {
public:
    // The most lines one Step fetches. Fewer lines per row left the source partly unfetched when
    // its reduction began.
    static constexpr uint32_t kLinesPerStep = 128;
    // Room left in the cache beside what the drawing is known to read: its output rows, the
    // weights and the sampling plan.
    static constexpr size_t kDrawingBytes = 64 * 1024;

    // The second-level cache's size, as the processor reports it; 1 MiB where it does not.
    static size_t CacheBytes();
    // The most bytes fetched for one rectangle while the drawing reads `keptBytes` of its own:
    // what of the cache these and kDrawingBytes leave. Fetching more pushes out what the drawing
    // reads, and the first fetched lines before the reduction reaches them.
    static size_t BudgetBeside(size_t keptBytes);

    // `rows` rows of `rowPixels` pixels from `first` on, `stride` pixels apart, while the drawing
    // reads `keptBytes` (the reduced copy it samples); replaces any rectangle not yet fetched.
    void Start(const uint32_t* first, uint32_t rowPixels, uint32_t rows, uint64_t stride,
        size_t keptBytes);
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
