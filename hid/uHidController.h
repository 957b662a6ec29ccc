#pragma once

#include "uHidPlatformDevice.h"

#include <QObject>

#include <functional>
#include <memory>
#include <vector>

namespace tessaro {

// Holds the set of present HID devices and tells its owner when that set changes.
// Notifications and enumeration run on the thread of the owner's event loop.
// Backends (hidraw with udev, in-process emulation) fill the set through
// AddDevices and RemoveDevice.
class THidController : public QObject {
    Q_OBJECT
public:
    using TDeviceChangeHandler = std::function<void()>;
    using TEnumerateHandler = std::function<bool(THidPlatformDevice& device, int index)>;

    explicit THidController(QObject* owner);
    ~THidController() override;

    // Called whenever the set of present devices changes; called at once when
    // assigned while devices are present.
    void SetOnDeviceChange(TDeviceChangeHandler handler);
    void SetOnEnumerate(TEnumerateHandler handler);

    // Calls the enumeration handler for every present device in order until it
    // returns false.
    void Enumerate();

    // Reserves the device at index so that it stays open; false when the index
    // is out of range or the device cannot be opened.
    bool CheckOutByIndex(int index, THidPlatformDevice*& device);

    [[nodiscard]] int DeviceCount() const { return static_cast<int>(Devices_.size()); }

protected:
    // Backends change the present set through these two; each notifies the owner
    // once. A removed device is destroyed only after the notification, so the
    // wrappers that still refer to it can detach first.
    void AddDevices(std::vector<std::unique_ptr<THidPlatformDevice>> devices);
    void RemoveDevice(const THidPlatformDevice* device);
    // Opens a device for check-out; the default accepts every device.
    virtual bool OpenDevice(THidPlatformDevice& device);
    [[nodiscard]] const std::vector<std::unique_ptr<THidPlatformDevice>>& Devices() const { return Devices_; }

    // Tells the owner that something about the present set changed (a device
    // rebound to its driver) without a device coming or going.
    void NotifyDeviceChange();

private:
    std::vector<std::unique_ptr<THidPlatformDevice>> Devices_;
    TDeviceChangeHandler OnDeviceChange_;
    TEnumerateHandler OnEnumerate_;
};

} // namespace tessaro
