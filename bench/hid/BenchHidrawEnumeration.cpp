// Listing N hidraw devices from (emulated) sysfs: udev enumeration, sysfs
// strings and the report descriptor of each. The cost per device must stay
// flat as N grows. Run under umockdev-wrapper.

#include "uHidrawController.h"
#include "uUmockdevBench.h"
#include "uUmockdevTestbed.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

void BM_EnumerateHidraw(benchmark::State& state)
{
    const auto count = static_cast<std::size_t>(state.range(0));
    tessaro::TUmockdevTestbed testbed;
    for (std::size_t i = 0; i < count; ++i) {
        tessaro::TEmulatedHidDescription description;
        description.SerialNumber = "KV-" + std::to_string(i);
        // Listing never talks to a device: no serving threads needed.
        description.Served = false;
        testbed.AddDevice(description, false);
    }
    for (auto _ : state) {
        tessaro::THidrawController controller(nullptr);
        if (controller.DeviceCount() != static_cast<int>(count)) {
            state.SkipWithError("not every emulated device was listed");
            break;
        }
        benchmark::DoNotOptimize(controller.DeviceCount());
    }
    state.SetComplexityN(state.range(0));
    state.counters["per_device"] = benchmark::Counter(
        static_cast<double>(count), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_EnumerateHidraw)
    ->Arg(8)
    ->Arg(16)
    ->Arg(32)
    ->Arg(64)
    ->Unit(benchmark::kMicrosecond)
    ->Complexity(benchmark::oN);

} // namespace

int main(int argc, char** argv)
{
    return tessaro::bench::RunUmockdevBenchmarks(argc, argv);
}
