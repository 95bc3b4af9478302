// The share of one core that an idle OxwService takes, as its threads' time on the CPU over the
// wall-clock time of the measurement. bench/service/idle-cpu.sh runs it against the installed
// service with no camera, once with nothing started and twice with 32 started empty scenes (while
// they fill their frame rings, and after); OXW_IDLE_PID names the service's process and
// OXW_IDLE_CASE the case.
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kWindow = std::chrono::seconds(2);

// The time on the CPU, in nanoseconds, of every thread the process has now (schedstat's first
// field: exact, unlike the clock ticks of stat).
int64_t ProcessCpuNs(const std::string& pid)
{
    int64_t total = 0;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + pid + "/task", error)) {
        std::ifstream schedstat(task.path() / "schedstat");
        int64_t onCpu = 0;
        if (schedstat >> onCpu) {
            total += onCpu;
        }
    }
    return total;
}

void ServiceIdle(benchmark::State& state, std::string pid)
{
    if (!std::filesystem::exists("/proc/" + pid)) {
        state.SkipWithError("no service process (OXW_IDLE_PID)");
        return;
    }
    int64_t cpuNs = 0;
    int64_t wallNs = 0;
    for (auto _ : state) {
        const int64_t cpuBefore = ProcessCpuNs(pid);
        const auto start = Clock::now();
        std::this_thread::sleep_for(kWindow);
        const auto elapsed = Clock::now() - start;
        cpuNs += ProcessCpuNs(pid) - cpuBefore;
        wallNs += std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count();
        state.SetIterationTime(std::chrono::duration<double>(elapsed).count());
    }
    state.counters["core_pct"] = wallNs > 0 ? 100.0 * static_cast<double>(cpuNs) / wallNs : 0.0;
}

}  // namespace

int main(int argc, char** argv)
{
    const char* pid = std::getenv("OXW_IDLE_PID");
    const char* name = std::getenv("OXW_IDLE_CASE");
    const std::string benchmarkName
        = std::string("ServiceIdle/") + (name != nullptr ? name : "unnamed");
    benchmark::RegisterBenchmark(
        benchmarkName.c_str(), ServiceIdle, std::string(pid != nullptr ? pid : "0"))
        ->UseManualTime()
        ->Iterations(2)
        ->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
