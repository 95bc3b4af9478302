#pragma once

#include <benchmark/benchmark.h>
#include <chrono>

// Runs ours, then theirs, in every round of the benchmark, so that both meet the same load on a
// shared machine, and returns our total time over theirs.
template <typename Ours, typename Theirs>
double RoundsRatio(benchmark::State& state, Ours ours, Theirs theirs)
{
    using Clock = std::chrono::steady_clock;
    Clock::duration ourTime{};
    Clock::duration theirTime{};
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        ours();
        benchmark::ClobberMemory();
        const Clock::time_point middle = Clock::now();
        theirs();
        benchmark::ClobberMemory();
        ourTime += middle - start;
        theirTime += Clock::now() - middle;
    }
    return theirTime.count() > 0
        ? static_cast<double>(ourTime.count()) / static_cast<double>(theirTime.count())
        : 0.0;
}
