#include "uConfigurationCommands.h"
#include "uEmulatedHidDevice.h"
#include "uHidDevice.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

namespace tessaro {
namespace {

TKorvanWifiConfiguration SampleConfiguration()
{
    TKorvanWifiConfiguration configuration;
    configuration.SSID = "BenchNet";
    configuration.Password = "a pass phrase of some length";
    configuration.Security = 6;
    configuration.IP = {192, 168, 0, 20};
    configuration.Mask = {255, 255, 255, 0};
    configuration.MAC = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
    return configuration;
}

struct TBench {
    TBench()
        : Platform({}, TEmulatedHidDevice::kDefaultCaps, SampleConfiguration())
    {
        (void)Platform.Open();
        Platform.SetInputQueueDepth(128);
        Device.SetDevice(&Platform);
    }
    TEmulatedHidDevice Platform;
    THidDevice Device;
};

// One whole ReadConfiguration; the time reported is what it takes beyond the
// fixed reply wait (sleep overshoot included), which must stay below 2 ms.
void BM_ReadConfigurationBeyondWait(benchmark::State& state)
{
    TBench bench;
    double worstMicroseconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const auto read = ReadConfiguration(&bench.Device);
        const auto elapsed = std::chrono::steady_clock::now() - start;
        if (!read.Succeeded()) {
            state.SkipWithError("the emulated device did not answer");
            break;
        }
        // In fractional seconds: with a 200 ms wait, 201.5 ms elapsed gives 0.0015 here and 1500
        // in the worst-case counter.
        const std::chrono::duration<double> beyond = elapsed - kReplyWait;
        state.SetIterationTime(beyond.count());
        worstMicroseconds = std::max(worstMicroseconds, beyond.count() * 1e6);
    }
    state.counters["worst_beyond_wait_us"] = worstMicroseconds;
}
// The iteration count is fixed because manual time leaves out the wait: a count chosen from the
// reported time would run far longer than it shows.
BENCHMARK(BM_ReadConfigurationBeyondWait)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(20);

// The same exchange without the wait: drain, cut, emulate, collect, find, decode.
void BM_ReadExchangeWithoutWait(benchmark::State& state)
{
    TBench bench;
    for (auto _ : state) {
        auto reply =
            Transaction(&bench.Device, kDeviceAddress, kRequestTag, kReadInstruction, {},
                        TExchangeTiming{std::chrono::milliseconds{0}, std::chrono::milliseconds{0}, kClaimWait});
        if (reply.Error.Failed() || !DecodeConfiguration(reply.Data)) {
            state.SkipWithError("the emulated device did not answer");
            break;
        }
        benchmark::DoNotOptimize(reply);
    }
}
BENCHMARK(BM_ReadExchangeWithoutWait)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace tessaro
