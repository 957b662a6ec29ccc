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
    {
        const std::lock_guard lock(ByPathMutex_);
        ByPath_[added.Info().Path] = &added;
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
            {
                const std::lock_guard lock(ByPathMutex_);
                if (const auto known = ByPath_.find(device.Info().Path);
                    known != ByPath_.end() && known->second == &device) {
                    ByPath_.erase(known);
                }
            }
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

std::unique_ptr<THidPlatformDevice> TEmulatedHidController::Open(const THidDeviceInfo& info, THidOpenError& error)
{
    // Held while the device opens again: it cannot be unplugged meanwhile.
    const std::lock_guard lock(ByPathMutex_);
    const auto known = ByPath_.find(info.Path);
    if (known == ByPath_.end()) {
        error = THidOpenError::Gone;
        return nullptr;
    }
    return known->second->OpenAnother(error);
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
