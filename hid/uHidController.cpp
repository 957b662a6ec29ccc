#include "uHidController.h"

#include <algorithm>
#include <utility>

namespace tessaro {

THidController::THidController(QObject* owner)
    : QObject(owner)
{
}

THidController::~THidController() = default;

void THidController::SetOnDeviceChange(TDeviceChangeHandler handler)
{
    OnDeviceChange_ = std::move(handler);
    if (!Devices_.empty()) {
        NotifyDeviceChange();
    }
}

void THidController::SetOnEnumerate(TEnumerateHandler handler)
{
    OnEnumerate_ = std::move(handler);
}

void THidController::Enumerate()
{
    if (!OnEnumerate_) {
        return;
    }
    // Walk the live set by index: a device removed while a handler runs is
    // destroyed at once, so a copy of the pointers could hand out a dead one,
    // and the index passed on must be the one CheckOutByIndex understands.
    for (std::size_t i = 0; i < Devices_.size(); ++i) {
        if (!OnEnumerate_(*Devices_[i], static_cast<int>(i))) {
            break;
        }
    }
}

bool THidController::CheckOutByIndex(int index, THidPlatformDevice*& device)
{
    device = nullptr;
    if (index < 0 || index >= static_cast<int>(Devices_.size())) {
        return false;
    }
    THidPlatformDevice& candidate = *Devices_[static_cast<std::size_t>(index)];
    if (!OpenDevice(candidate)) {
        return false;
    }
    device = &candidate;
    return true;
}

void THidController::AddDevices(std::vector<std::unique_ptr<THidPlatformDevice>> devices)
{
    if (devices.empty()) {
        return;
    }
    for (auto& device : devices) {
        Devices_.push_back(std::move(device));
    }
    NotifyDeviceChange();
}

void THidController::RemoveDevice(const THidPlatformDevice* device)
{
    const auto found = std::find_if(Devices_.begin(), Devices_.end(),
                                    [device](const auto& present) { return present.get() == device; });
    if (found == Devices_.end()) {
        return;
    }
    std::unique_ptr<THidPlatformDevice> removed = std::move(*found);
    Devices_.erase(found);
    NotifyDeviceChange();
    // removed is destroyed here, after the owner has dropped its references.
}

bool THidController::OpenDevice(THidPlatformDevice& /*device*/)
{
    return true;
}

void THidController::NotifyDeviceChange()
{
    if (OnDeviceChange_) {
        OnDeviceChange_();
    }
}

} // namespace tessaro
