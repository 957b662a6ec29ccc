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
    // A copy: the handler may replace itself.
    const TEnumerateHandler handler = OnEnumerate_;
    // Walk a snapshot of the set, not the live set by index: a removal while a
    // handler runs would shift the devices behind it down by one, and the walk
    // would skip one that is still present. A removed device is destroyed at
    // once, so each is looked up again before it is handed out.
    std::vector<const THidPlatformDevice*> snapshot;
    snapshot.reserve(Devices_.size());
    for (const auto& device : Devices_) {
        snapshot.push_back(device.get());
    }
    std::vector<const THidPlatformDevice*> removed;
    Walks_.push_back(&removed);
    struct TWalkEnd {
        std::vector<std::vector<const THidPlatformDevice*>*>& Walks;
        ~TWalkEnd() { Walks.pop_back(); }
    } walkEnd{Walks_};

    for (const THidPlatformDevice* device : snapshot) {
        // A device destroyed during the walk may have left its address to one
        // added since: recorded as removed, it is skipped all the same.
        if (std::find(removed.begin(), removed.end(), device) != removed.end()) {
            continue;
        }
        const int index = IndexOf(*device);
        if (index < 0) {
            continue;
        }
        if (!handler(*Devices_[static_cast<std::size_t>(index)], index)) {
            break;
        }
    }
}

int THidController::IndexOf(const THidPlatformDevice& device) const
{
    const auto found = std::find_if(Devices_.begin(), Devices_.end(),
                                    [&device](const auto& present) { return present.get() == &device; });
    return found == Devices_.end() ? -1 : static_cast<int>(found - Devices_.begin());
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

bool THidController::CheckOut(THidPlatformDevice& device)
{
    return IndexOf(device) >= 0 && OpenDevice(device);
}

void THidController::CheckIn(THidPlatformDevice& device)
{
    if (IndexOf(device) >= 0) {
        CloseDevice(device);
    }
}

void THidController::Rescan() {}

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
    for (auto* walk : Walks_) {
        walk->push_back(removed.get());
    }
    NotifyDeviceChange();
    // removed is destroyed here, after the owner has dropped its references.
}

bool THidController::OpenDevice(THidPlatformDevice& /*device*/)
{
    return true;
}

void THidController::CloseDevice(THidPlatformDevice& /*device*/) {}

void THidController::NotifyDeviceChange()
{
    if (OnDeviceChange_) {
        OnDeviceChange_();
    }
}

} // namespace tessaro
