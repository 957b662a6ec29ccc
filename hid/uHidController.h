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
    // returns false. A device removed while the walk is under way is not
    // handed out after its removal; every other device present when the walk
    // began is, whatever else is removed. The index passed names the device
    // for CheckOutByIndex at that moment.
    void Enumerate();

    // Reserves the device at index so that it stays open; false when the index
    // is out of range or the device cannot be opened.
    bool CheckOutByIndex(int index, THidPlatformDevice*& device);
    // The same for a present device; opens it again when its node was closed
    // (after a failure, or by CheckIn). False when it is not present or cannot
    // be opened (LastOpenError says why).
    bool CheckOut(THidPlatformDevice& device);
    // Closes a present device that nobody uses any more (no node, no reader
    // left); it stays listed and can be checked out again.
    void CheckIn(THidPlatformDevice& device);

    // Reads the set of present devices afresh from the system instead of
    // trusting what notifications said; notifies when it changed. The default
    // keeps the set as it is (a backend whose set is always current).
    virtual void Rescan();

    [[nodiscard]] int DeviceCount() const { return static_cast<int>(Devices_.size()); }

protected:
    // Backends change the present set through these two; each notifies the owner
    // once. A removed device is destroyed only after the notification, so the
    // wrappers that still refer to it can detach first.
    void AddDevices(std::vector<std::unique_ptr<THidPlatformDevice>> devices);
    void RemoveDevice(const THidPlatformDevice* device);
    // Opens a device for check-out; the default accepts every device.
    virtual bool OpenDevice(THidPlatformDevice& device);
    // Closes a checked-in device; the default does nothing.
    virtual void CloseDevice(THidPlatformDevice& device);
    // Index of a present device, or -1.
    [[nodiscard]] int IndexOf(const THidPlatformDevice& device) const;
    [[nodiscard]] const std::vector<std::unique_ptr<THidPlatformDevice>>& Devices() const { return Devices_; }

    // Tells the owner that something about the present set changed (a device
    // rebound to its driver) without a device coming or going.
    void NotifyDeviceChange();

private:
    std::vector<std::unique_ptr<THidPlatformDevice>> Devices_;
    // Per enumeration under way (they may nest): the devices removed since it
    // began.
    std::vector<std::vector<const THidPlatformDevice*>*> Walks_;
    TDeviceChangeHandler OnDeviceChange_;
    TEnumerateHandler OnEnumerate_;
};

} // namespace tessaro
