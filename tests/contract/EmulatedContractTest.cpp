// The contract suite over the in-process emulated devices.

#include "HidContract.h"
#include "uEmulatedHidController.h"

namespace tessaro::contract {
namespace {

// Lets the contract suite run against emulated devices plugged into a controller in the same
// process. Devices are added first; the calls for the device side then find them by index, in the
// order added.
class TEmulatedBackend {
public:
    void Add(const TContractDevice& device)
    {
        TEmulatedHidDevice::TIdentity identity;
        identity.VendorID = device.VendorID;
        identity.ProductID = device.ProductID;
        identity.VendorName = device.Manufacturer;
        identity.ProductName = device.Product;
        identity.SerialNumber = device.SerialNumber;
        // One report length serves for both input and output. The pointer is kept so that later
        // calls can reach the device by its index.
        Devices_.push_back(
            &Controller_.PlugIn(identity, THidCaps{device.ReportLength, device.ReportLength}, device.Configuration));
    }

    THidController& Controller() { return Controller_; }

    bool Send(std::size_t index, std::span<const std::uint8_t> report)
    {
        Devices_.at(index)->QueueInputReport(TByteString(report.begin(), report.end()));
        return true;
    }

    void SetReplyDelay(std::size_t index, std::chrono::milliseconds delay)
    {
        Devices_.at(index)->Emulator().Faults().ReplyDelay = delay;
    }

    // The entry stays in the list, so the indexes of the other devices do not shift.
    void Unplug(std::size_t index) { Controller_.Unplug(*Devices_.at(index)); }

    // In process a report is queued on every open as it is sent.
    bool WaitUntilReceived(THidPlatformDevice& /*open*/, std::size_t /*count*/) { return true; }

private:
    TEmulatedHidController Controller_{nullptr};
    std::vector<TEmulatedHidDevice*> Devices_;
};

} // namespace

INSTANTIATE_TYPED_TEST_SUITE_P(Emulated, HidContract, TEmulatedBackend);

} // namespace tessaro::contract
