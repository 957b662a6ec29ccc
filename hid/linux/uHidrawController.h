#pragma once

#include "uHidSystemController.h"
#include "uHidrawDevice.h"
#include "uUdevHandles.h"

#include <QObject>

#include <memory>
#include <string>

class QSocketNotifier;

namespace tessaro {

// The HID controller of a Linux desktop: every hidraw node that udev knows,
// kept current by a udev monitor whose events arrive through the owner's event
// loop. Devices are listed from sysfs alone, so one the user may not open is
// still listed (its check-out then fails with LastOpenError EACCES); nothing is
// opened before its check-out.
//
// A checked-out node that fails is looked up in sysfs again: a device that is
// gone is removed (even when its remove event never comes), one that is still
// there stays and is opened again by its next check-out.
class THidrawController final : public THidSystemController {
    Q_OBJECT
public:
    explicit THidrawController(QObject* owner);
    ~THidrawController() override;

    // Reads the set of hidraw nodes again: adds the new, removes the vanished.
    void Rescan() override;

private:
    // A node of the caller's; its reader and its failure notice belong to the
    // calling thread (a notice needs that thread's event loop to arrive).
    [[nodiscard]] std::unique_ptr<THidSystemDevice> MakeApart(const THidDeviceInfo& info) override;
    void StartMonitor();
    void OnMonitorReadable();
    void HandleEvent(udev_device& device);
    void AddIfNew(udev_device& device);
    void RemoveByPath(const char* syspath, const char* devnode);
    [[nodiscard]] bool IsPresent(const std::string& syspath) const;
    [[nodiscard]] std::unique_ptr<THidPlatformDevice> MakeDevice(const std::string& syspath);
    // After a device's node failed: removes it unless sysfs still has it.
    void CheckStillPresent(const std::string& syspath);
    void Forget(const THidPlatformDevice& device) override;

    // What Open needs of each present node, by node path.
    THidIdentityRegister<THidrawIdentity> Identities_;

    TUdev Udev_;
    TUdevMonitor Monitor_;
    // Declared after the monitor: it stops watching before the monitor closes.
    std::unique_ptr<QSocketNotifier> MonitorNotifier_;
};

} // namespace tessaro
