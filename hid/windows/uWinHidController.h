#pragma once

#include "uHidSystemController.h"
#include "uWinHidEnumeration.h"

#include <windows.h>

#include <memory>
#include <string>

namespace tessaro {

// The HID controller of a Windows desktop: every interface of the HID class
// that SetupAPI lists, kept current by device-interface notifications to a
// message-only window of the owner's thread (its event loop dispatches them).
// Nothing is opened for reading or writing before its check-out.
//
// A checked-out device that fails is looked up again: one that is gone is
// removed (even when no removal notice comes), one that is still there stays
// and is opened again by its next check-out.
class TWinHidController final : public THidSystemController {
    Q_OBJECT
public:
    explicit TWinHidController(QObject* owner);
    ~TWinHidController() override;

    // Reads the set of HID interfaces again: adds the new, removes the vanished.
    void Rescan() override;

private:
    // A device of the caller's; its failure notice belongs to the calling
    // thread (it needs that thread's event loop to arrive).
    [[nodiscard]] std::unique_ptr<THidSystemDevice> MakeApart(const THidDeviceInfo& info) override;
    static LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    void StartNotifications();
    void StopNotifications() noexcept;
    void OnInterfaceRemoved(const std::wstring& path);
    [[nodiscard]] bool IsPresent(const std::wstring& path) const;
    [[nodiscard]] std::unique_ptr<THidPlatformDevice> MakeDevice(TWinHidIdentity identity);
    void CheckStillPresent(const std::wstring& path);
    void Forget(const THidPlatformDevice& device) override;

    // What Open needs of each present interface, by the path Info() gives.
    THidIdentityRegister<TWinHidIdentity> Identities_;

    HWND Window_ = nullptr;
    HDEVNOTIFY Notification_ = nullptr;
};

} // namespace tessaro
