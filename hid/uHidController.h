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
//
// Two ways to use a device: check out a listed one (the window: the
// controller owns it, opens it at check-out and closes it at check-in), or
// open one of its own by description (tessaro-cli: the caller owns it, on any
// thread).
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

    // Opens the device at index (it stays open until CheckIn); false when the
    // index is out of range or the device cannot be opened.
    bool CheckOutByIndex(int index, THidPlatformDevice*& device);
    // The same for a present device; opens it again when its node was closed
    // (after a failure, or by CheckIn). False when it is not present or cannot
    // be opened (LastOpenError says why).
    bool CheckOut(THidPlatformDevice& device);
    // Closes a present device that nobody uses any more (no node, no reader
    // left); it stays listed and can be checked out again.
    void CheckIn(THidPlatformDevice& device);

    // Opens the device that info describes (as enumeration gave it, matched by
    // Path) apart from the listed one: a device of the caller's, with its own
    // input queue and its own claim, that any thread may use and destroy.
    // Nullptr when it is not present or cannot be opened (error says why).
    // Any thread may call it.
    [[nodiscard]] virtual std::unique_ptr<THidPlatformDevice> Open(const THidDeviceInfo& info,
                                                                   THidOpenError& error) = 0;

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

// The controller of the platform being built (hid/linux on Linux, hid/windows
// on Windows), defined by the backend that the target tessaro_hid_platform
// holds. Owned by the caller; with an owner, release() it to the owner.
[[nodiscard]] std::unique_ptr<THidController> CreatePlatformHidController(QObject* owner = nullptr);

} // namespace tessaro
