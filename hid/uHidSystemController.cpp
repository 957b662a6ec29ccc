/*
 * Opens, closes and removes devices for controllers built on THidSystemDevice. Listed devices are
 * opened in place, while Open gets a separate one from MakeApart and passes ownership to the
 * caller. Node failures return as queued calls.
 */
#include "uHidSystemController.h"

#include <QMetaObject>

#include <utility>

namespace tessaro {

std::unique_ptr<THidPlatformDevice> THidSystemController::Open(const THidDeviceInfo& info, THidOpenError& error)
{
    std::unique_ptr<THidSystemDevice> device = MakeApart(info);
    if (!device) {
        error = THidOpenError::Gone;
        return nullptr;
    }
    if (!device->Open()) {
        // A failed open must not report None, which would read as success.
        error = device->LastOpenError() != THidOpenError::None ? device->LastOpenError() : THidOpenError::Failed;
        return nullptr;
    }
    error = THidOpenError::None;
    return device;
}

bool THidSystemController::OpenDevice(THidPlatformDevice& device)
{
    // Every device a backend of this class lists is one of these.
    return static_cast<THidSystemDevice&>(device).Open();
}

void THidSystemController::CloseDevice(THidPlatformDevice& device)
{
    static_cast<THidSystemDevice&>(device).Close();
}

void THidSystemController::CheckWhenItFails(THidSystemDevice& device, std::function<void()> check)
{
    // Queued, so check runs from the controller's event loop, not inside the device's callback.
    device.SetOnNodeFailed(
        [this, check = std::move(check)] { QMetaObject::invokeMethod(this, check, Qt::QueuedConnection); });
}

void THidSystemController::Withdraw(const THidPlatformDevice& device)
{
    // Forget comes first because RemoveDevice destroys the device.
    Forget(device);
    RemoveDevice(&device);
}

} // namespace tessaro
