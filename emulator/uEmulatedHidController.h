#pragma once

#include "uEmulatedHidDevice.h"
#include "uHidController.h"

#include <QObject>

#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace tessaro {

// A HID controller whose present devices are TEmulatedHidDevice objects that a
// test plugs in and unplugs. The controller owns them; the references it hands
// out stay valid until the device is unplugged.
class TEmulatedHidController : public THidController {
public:
    explicit TEmulatedHidController(QObject* owner);
    ~TEmulatedHidController() override;

    // Adds one device; the owner is notified once.
    TEmulatedHidDevice& PlugIn(TEmulatedHidDevice::TIdentity identity = {},
                               THidCaps caps = TEmulatedHidDevice::kDefaultCaps,
                               TKorvanWifiConfiguration configuration = {});
    TEmulatedHidDevice& PlugIn(std::unique_ptr<TEmulatedHidDevice> device);

    // Pulls the device out: it is unplugged, then the owner is notified, then
    // the device is destroyed (the opens of it stay, gone). Unknown devices are ignored.
    void Unplug(TEmulatedHidDevice& device);

    // The present device at index, or nullptr.
    [[nodiscard]] TEmulatedHidDevice* Device(int index) const;

    // Another open of the present device with info's path (see
    // TEmulatedHidDevice::OpenAnother); any thread may ask.
    [[nodiscard]] std::unique_ptr<THidPlatformDevice> Open(const THidDeviceInfo& info, THidOpenError& error) override;

private:
    // Names the devices plugged in without a path of their own.
    int Plugged_ = 0;
    // The present devices by path, for Open on other threads.
    std::mutex ByPathMutex_;
    std::map<std::string, TEmulatedHidDevice*> ByPath_;

protected:
    // Check-out opens the device; a device given an open error (EACCES) is refused.
    bool OpenDevice(THidPlatformDevice& device) override;
    void CloseDevice(THidPlatformDevice& device) override;
};

} // namespace tessaro
