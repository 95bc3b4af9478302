// A 10-byte data-out on a session whose packet size was set to 0xFFFFFFF0: the transport's peak
// memory, as the process's peak resident size, stays below 64 MiB. A program of its own, so
// that no other benchmark's buffers count.
#include "BenchSession.h"

#include <benchmark/benchmark.h>
#include <sys/resource.h>

namespace {

constexpr double kPeakLimitMiB = 64;

double peakResidentMiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// One transaction without data-in.
bool transact(CNorvaPtpIpForI& engine, void* handle, std::uint16_t code, std::uint32_t parameter,
    const std::uint8_t* dataOut, std::uint64_t dataOutSize)
{
    PtpIpOperationRequest request{};
    request.operationCode = code;
    request.parameterCount = 1;
    request.parameters[0] = parameter;
    request.dataOutSize = dataOutSize;
    std::uint64_t size = dataOutSize;
    std::uint64_t none = 0;
    PtpIpOperationResponse response{};
    return engine.PtpipSendRequest(handle, &request) == 0
        && (dataOutSize == 0 || engine.PtpipWriteData(handle, dataOut, &size) == 0)
        && engine.PtpipIsReadData(handle, &none) == 0
        && engine.PtpipReceiveResponse(handle, &response) == 0;
}

void BM_SmallWriteAtTheLargestPacketSize(benchmark::State& state)
{
    BenchSession session(state, {});
    if (!session.ok()) {
        return;
    }
    CNorvaPtpIpForI& engine = session.engine;
    void* const handle = session.handle;
    std::uint32_t packetSize = 0xFFFFFFF0;
    engine.PtpipChangePacketSize(handle, &packetSize);
    const std::uint8_t value[10] = {};
    const bool opened = transact(engine, handle, 0x1002, 1, nullptr, 0);
    for (auto _ : state) {
        // SetDevicePropValue: the camera reads the ten bytes and refuses the property.
        if (!opened || !transact(engine, handle, 0x1016, 0xD001, value, sizeof value)) {
            state.SkipWithError("transaction failed");
            break;
        }
    }
    const double peak = peakResidentMiB();
    state.counters["packet_size"] = packetSize;
    state.counters["peak_MiB"] = peak;
    if (peak >= kPeakLimitMiB) {
        state.SkipWithError("peak resident size of 64 MiB or more");
    }
}

BENCHMARK(BM_SmallWriteAtTheLargestPacketSize)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
