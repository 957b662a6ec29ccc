// tessaro-cli against emulated hidraw nodes (run under umockdev-wrapper):
// - set --all on 1, 8 and 32 devices, each as the ratio to one device: with
//   one thread per device, 32 should take at most 1.5 times as long as one;
// - list against a plain libudev walk that reads the same sysfs strings
//   (node, IDs, names, serial) of the same test bed: at most 2 times as long.

#include "uCliProgram.h"
#include "uUmockdevBench.h"
#include "uUmockdevTestbed.h"

#include <benchmark/benchmark.h>
#include <libudev.h>

#include <cstdio>
#include <memory>
#include <string>

namespace {

// Anchors measured earlier in the same run: seconds per iteration.
double OneDeviceSeconds = 0;
double PlainEnumerationSeconds = 0;

class TSink {
public:
    TSink()
        : File_(std::fopen("/dev/null", "w"))
    {
    }
    ~TSink()
    {
        if (File_ != nullptr) {
            std::fclose(File_);
        }
    }
    TSink(const TSink&) = delete;
    TSink& operator=(const TSink&) = delete;
    [[nodiscard]] std::FILE* File() const { return File_; }

private:
    std::FILE* File_;
};

std::unique_ptr<tessaro::TUmockdevTestbed> Testbed(std::size_t count, bool served)
{
    auto testbed = std::make_unique<tessaro::TUmockdevTestbed>();
    for (std::size_t i = 0; i < count; ++i) {
        tessaro::TEmulatedHidDescription description;
        description.SerialNumber = "KV-" + std::to_string(i + 1);
        description.Configuration.SSID = "Workshop";
        description.Served = served;
        testbed->AddDevice(description, false);
    }
    return testbed;
}

double SecondsPerIteration(const benchmark::State& state, double total)
{
    return state.iterations() > 0 ? total / static_cast<double>(state.iterations()) : 0;
}

void BM_SetAll(benchmark::State& state)
{
    const auto count = static_cast<std::size_t>(state.range(0));
    const auto testbed = Testbed(count, true);
    const TSink sink;
    const tessaro::TCliStreams streams{stdin, sink.File(), sink.File()};
    bool dhcp = false;
    double total = 0;
    for (auto _ : state) {
        // Alternating, so that every run really writes every device.
        dhcp = !dhcp;
        const auto start = std::chrono::steady_clock::now();
        const int code = tessaro::RunCli({"tessaro-cli", "set", "--all", "--dhcp", dhcp ? "on" : "off"}, streams);
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (code != 0) {
            state.SkipWithError("set --all failed");
            return;
        }
    }
    const double seconds = SecondsPerIteration(state, total);
    if (count == 1) {
        OneDeviceSeconds = seconds;
    }
    if (OneDeviceSeconds > 0) {
        state.counters["ratio_to_one_device"] = seconds / OneDeviceSeconds;
    }
}

// What list prints, read the plainest way: one udev enumeration, and each
// node's strings from its USB device.
std::size_t PlainEnumeration(udev& context)
{
    std::size_t listed = 0;
    udev_enumerate* enumerate = udev_enumerate_new(&context);
    udev_enumerate_add_match_subsystem(enumerate, "hidraw");
    udev_enumerate_scan_devices(enumerate);
    udev_list_entry* entry = nullptr;
    udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(enumerate))
    {
        udev_device* hidraw = udev_device_new_from_syspath(&context, udev_list_entry_get_name(entry));
        if (hidraw == nullptr) {
            continue;
        }
        udev_device* usb = udev_device_get_parent_with_subsystem_devtype(hidraw, "usb", "usb_device");
        const char* node = udev_device_get_devnode(hidraw);
        if (usb != nullptr && node != nullptr) {
            std::string line = node;
            for (const char* attribute : {"idVendor", "idProduct", "manufacturer", "product", "serial"}) {
                const char* value = udev_device_get_sysattr_value(usb, attribute);
                line += value != nullptr ? value : "";
            }
            benchmark::DoNotOptimize(line);
            ++listed;
        }
        udev_device_unref(hidraw);
    }
    udev_enumerate_unref(enumerate);
    return listed;
}

constexpr std::size_t kListedDevices = 32;

void BM_PlainLibudevEnumeration(benchmark::State& state)
{
    const auto testbed = Testbed(kListedDevices, false);
    udev* context = udev_new();
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        if (PlainEnumeration(*context) != kListedDevices) {
            state.SkipWithError("not every emulated device was listed");
            break;
        }
    }
    PlainEnumerationSeconds =
        SecondsPerIteration(state, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    udev_unref(context);
}

void BM_List(benchmark::State& state)
{
    const auto testbed = Testbed(kListedDevices, false);
    const TSink sink;
    const tessaro::TCliStreams streams{stdin, sink.File(), sink.File()};
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        if (tessaro::RunCli({"tessaro-cli", "list"}, streams) != 0) {
            state.SkipWithError("list failed");
            break;
        }
    }
    const double seconds =
        SecondsPerIteration(state, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    if (PlainEnumerationSeconds > 0) {
        state.counters["ratio_to_plain_libudev"] = seconds / PlainEnumerationSeconds;
    }
}

// Registered in this order: each anchor runs before what is measured against it.
BENCHMARK(BM_SetAll)->Arg(1)->Arg(8)->Arg(32)->Iterations(5)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainLibudevEnumeration)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_List)->UseRealTime()->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    return tessaro::bench::RunUmockdevBenchmarks(argc, argv);
}
