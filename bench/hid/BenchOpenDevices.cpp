// What each open device costs, as a Scan of the window opens every listed
// module: threads and resident memory of this process per open device, for
// N emulated hidraw nodes all checked out at once. Run under umockdev-wrapper.
//
//   umockdev-wrapper build/dev/bench/hid/bench_hid_open [N...]
//
// Prints one line per N: threads, resident and mapped memory before and with
// every device open, and the difference per device. The preload library
// keeps at most 50 emulated nodes open per process, so N stays below that.

#include "uHidController.h"
#include "uUmockdevBench.h"
#include "uUmockdevTestbed.h"

#include <QCoreApplication>

#include <dirent.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

std::size_t ThreadCount()
{
    std::size_t count = 0;
    if (DIR* tasks = ::opendir("/proc/self/task")) {
        while (const dirent* entry = ::readdir(tasks)) {
            if (entry->d_name[0] != '.') {
                ++count;
            }
        }
        ::closedir(tasks);
    }
    return count;
}

// A size in KiB from /proc/self/status: "VmRSS:" resident, "VmSize:" mapped
// (a thread's stack is mapped whole but resident only as far as it is used).
long StatusKiB(const char* name)
{
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == name) {
            long value = 0;
            status >> value;
            return value;
        }
        std::string rest;
        std::getline(status, rest);
    }
    return 0;
}

void Measure(std::size_t count)
{
    tessaro::TUmockdevTestbed testbed;
    for (std::size_t i = 0; i < count; ++i) {
        tessaro::TEmulatedHidDescription description;
        description.SerialNumber = "KV-" + std::to_string(i + 1);
        // Nobody needs to answer: only the cost of being open is measured,
        // and no serving thread of the test bed blurs the count.
        description.Served = false;
        testbed.AddDevice(description, false);
    }
    const std::unique_ptr<tessaro::THidController> controller = tessaro::CreatePlatformHidController(nullptr);
    // Warm up once, so that what the first opening allocates for good (Qt's
    // event queue, libudev) is not put on the devices.
    for (int index = 0; index < controller->DeviceCount(); ++index) {
        tessaro::THidPlatformDevice* device = nullptr;
        (void)controller->CheckOutByIndex(index, device);
        if (device != nullptr) {
            controller->CheckIn(*device);
        }
    }
    QCoreApplication::processEvents();

    const std::size_t threadsBefore = ThreadCount();
    const long residentBefore = StatusKiB("VmRSS:");
    const long mappedBefore = StatusKiB("VmSize:");
    int opened = 0;
    std::vector<tessaro::THidPlatformDevice*> open;
    for (int index = 0; index < controller->DeviceCount(); ++index) {
        tessaro::THidPlatformDevice* device = nullptr;
        if (controller->CheckOutByIndex(index, device)) {
            ++opened;
            open.push_back(device);
        }
    }
    const std::size_t threadsOpen = ThreadCount();
    const long residentOpen = StatusKiB("VmRSS:");
    const long mappedOpen = StatusKiB("VmSize:");
    const auto perDevice = [opened](double total) { return opened > 0 ? total / opened : 0.0; };
    std::printf("%3zu devices, %3d open: threads %zu -> %zu (%.2f per device), RSS %ld -> %ld KiB (%.1f KiB per "
                "device), mapped %ld -> %ld KiB (%.0f KiB per device)\n",
                count, opened, threadsBefore, threadsOpen, perDevice(static_cast<double>(threadsOpen - threadsBefore)),
                residentBefore, residentOpen, perDevice(static_cast<double>(residentOpen - residentBefore)),
                mappedBefore, mappedOpen, perDevice(static_cast<double>(mappedOpen - mappedBefore)));
    for (tessaro::THidPlatformDevice* device : open) {
        controller->CheckIn(*device);
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (!tessaro::bench::IsUnderUmockdev(argv[0])) {
        return 2;
    }
    QCoreApplication application(argc, argv);
    std::vector<std::size_t> counts;
    for (int i = 1; i < argc; ++i) {
        counts.push_back(static_cast<std::size_t>(std::strtoul(argv[i], nullptr, 10)));
    }
    if (counts.empty()) {
        counts = {1, 8, 16, 32, 48};
    }
    for (const std::size_t count : counts) {
        Measure(count);
    }
    return 0;
}
