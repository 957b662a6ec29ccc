#include "uEmulatedHidController.h"

#include <string>
#include <utility>
#include <vector>

namespace tessaro {

TEmulatedHidController::TEmulatedHidController(QObject* owner)
    : THidController(owner)
{
}

TEmulatedHidController::~TEmulatedHidController() = default;

TEmulatedHidDevice& TEmulatedHidController::PlugIn(TEmulatedHidDevice::TIdentity identity, THidCaps caps,
                                                   TKorvanWifiConfiguration configuration)
{
    return PlugIn(std::make_unique<TEmulatedHidDevice>(std::move(identity), caps, std::move(configuration)));
}

TEmulatedHidDevice& TEmulatedHidController::PlugIn(std::unique_ptr<TEmulatedHidDevice> device)
{
    TEmulatedHidDevice& added = *device;
    ++Plugged_;
    if (added.Info().Path.empty()) {
        added.SetPath("emulated:" + std::to_string(Plugged_));
    }
    std::vector<std::unique_ptr<THidPlatformDevice>> devices;
    devices.push_back(std::move(device));
    AddDevices(std::move(devices));
    return added;
}

void TEmulatedHidController::Unplug(TEmulatedHidDevice& device)
{
    for (const auto& present : Devices()) {
        if (present.get() == &device) {
            device.Unplug();
            RemoveDevice(&device);
            return;
        }
    }
}

TEmulatedHidDevice* TEmulatedHidController::Device(int index) const
{
    const auto& devices = Devices();
    if (index < 0 || index >= static_cast<int>(devices.size())) {
        return nullptr;
    }
    // Every device in this controller's set was added by PlugIn.
    return static_cast<TEmulatedHidDevice*>(devices[static_cast<std::size_t>(index)].get());
}

std::unique_ptr<THidPlatformDevice> TEmulatedHidController::Open(const THidDeviceInfo& /*info*/, THidOpenError& error)
{
    error = THidOpenError::Failed;
    return nullptr;
}

bool TEmulatedHidController::OpenDevice(THidPlatformDevice& device)
{
    return static_cast<TEmulatedHidDevice&>(device).Open();
}

void TEmulatedHidController::CloseDevice(THidPlatformDevice& device)
{
    static_cast<TEmulatedHidDevice&>(device).Close();
}

} // namespace tessaro
