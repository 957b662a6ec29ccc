// The contract suite over the hidraw backend, its nodes emulated by the
// umockdev test bed (run under umockdev-wrapper).

#include "HidContract.h"
#include "QtTestMain.h"
#include "uHidrawDevice.h"
#include "uUmockdevTestbed.h"

#include <csignal>
#include <cstdio>

namespace tessaro::contract {
namespace {

// Adapts emulated hidraw nodes to the operations the contract suite asks of a backend. Devices are
// named by the order of their Add calls, and that index picks the node to feed, delay or unplug.
class THidrawBackend {
public:
    void Add(const TContractDevice& device)
    {
        TEmulatedHidDescription description;
        description.VendorID = device.VendorID;
        description.ProductID = device.ProductID;
        description.Manufacturer = device.Manufacturer;
        description.Product = device.Product;
        description.SerialNumber = device.SerialNumber;
        description.ReportLength = device.ReportLength;
        description.Configuration = device.Configuration;
        Nodes_.push_back(&Testbed_.AddDevice(description, false));
    }

    THidController& Controller()
    {
        // Made on first use, so that devices added before this call are already in sysfs when it
        // looks for them.
        if (!Controller_) {
            Controller_ = CreatePlatformHidController(nullptr);
        }
        return *Controller_;
    }

    bool Send(std::size_t index, std::span<const std::uint8_t> report)
    {
        return Nodes_.at(index)->SendInputReport(report);
    }

    void SetReplyDelay(std::size_t index, std::chrono::milliseconds delay)
    {
        Nodes_.at(index)->WithEmulator([delay](TDeviceEmulator& emulator) { emulator.Faults().ReplyDelay = delay; });
    }

    void Unplug(std::size_t index)
    {
        Testbed_.RemoveDevice(*Nodes_.at(index));
        // The emptied slot stays, so later indexes keep their meaning: after Unplug(0), index 1
        // still names the second device. An unplugged index must not be used again, as at() checks
        // only the range.
        Nodes_.at(index) = nullptr;
    }

    bool WaitUntilReceived(THidPlatformDevice& open, std::size_t count)
    {
        // Unchecked cast: open must come from this backend's controller.
        const auto& hidraw = static_cast<const THidrawDevice&>(open);
        return test::RunEventsUntil([&] { return hidraw.ReceivedReportCount() >= count; });
    }

private:
    // Before the controller: it must find the test bed's sysfs.
    TUmockdevTestbed Testbed_;
    std::vector<TEmulatedHidNode*> Nodes_;
    // Declared last, so destroyed first, while the test bed still exists.
    std::unique_ptr<THidController> Controller_;
};

} // namespace

INSTANTIATE_TYPED_TEST_SUITE_P(Hidraw, HidContract, THidrawBackend);

} // namespace tessaro::contract

int main(int argc, char** argv)
{
    if (!tessaro::TUmockdevTestbed::IsPreloaded()) {
        std::fprintf(stderr, "run under umockdev-wrapper: umockdev-wrapper %s\n", argv[0]);
        return 2;
    }
    // A write to a closed socket then fails with EPIPE instead of ending the process.
    std::signal(SIGPIPE, SIG_IGN);
    return tessaro::test::RunQtTests(argc, argv);
}
