#include "uWinHidController.h"

#include "uWinHidDevice.h"

#include <QMetaObject>

#include "uWinHidApi.h"
#include <dbt.h>

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

namespace tessaro {

namespace {

constexpr const wchar_t* kWindowClass = L"TessaroHidNotifications";

bool RegisterWindowClass(HINSTANCE instance, WNDPROC procedure)
{
    WNDCLASSEXW existing{};
    existing.cbSize = sizeof existing;
    if (::GetClassInfoExW(instance, kWindowClass, &existing) != FALSE) {
        return true;
    }
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = procedure;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = kWindowClass;
    return ::RegisterClassExW(&windowClass) != 0 || ::GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

const std::wstring& PathOf(const THidPlatformDevice& device)
{
    // Every device of this controller is one of ours.
    return static_cast<const TWinHidDevice&>(device).Identity().Path;
}

} // namespace

TWinHidController::TWinHidController(QObject* owner)
    : THidSystemController(owner)
{
    // Notifications first, then enumerate: an interface that arrives between
    // is then seen twice at worst (and added once), never missed.
    StartNotifications();
    std::vector<std::unique_ptr<THidPlatformDevice>> devices;
    for (TWinHidIdentity& identity : EnumerateHidInterfaces()) {
        devices.push_back(MakeDevice(std::move(identity)));
    }
    AddDevices(std::move(devices));
}

TWinHidController::~TWinHidController()
{
    StopNotifications();
}

void TWinHidController::StartNotifications()
{
    const HINSTANCE instance = ::GetModuleHandleW(nullptr);
    if (!RegisterWindowClass(instance, &TWinHidController::WindowProcedure)) {
        return;
    }
    // A message-only window: never shown, yet it gets the device-change
    // messages sent to it, dispatched by this thread's event loop.
    Window_ = ::CreateWindowExW(0, kWindowClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, instance, nullptr);
    if (Window_ == nullptr) {
        return;
    }
    ::SetWindowLongPtrW(Window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    DEV_BROADCAST_DEVICEINTERFACE_W filter{};
    filter.dbcc_size = sizeof filter;
    filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    HidD_GetHidGuid(&filter.dbcc_classguid);
    Notification_ = ::RegisterDeviceNotificationW(Window_, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
}

void TWinHidController::StopNotifications() noexcept
{
    if (Notification_ != nullptr) {
        ::UnregisterDeviceNotification(Notification_);
        Notification_ = nullptr;
    }
    if (Window_ != nullptr) {
        ::SetWindowLongPtrW(Window_, GWLP_USERDATA, 0);
        ::DestroyWindow(Window_);
        Window_ = nullptr;
    }
}

LRESULT CALLBACK TWinHidController::WindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Win32 hands the window's data and the message's pointer over as integers.
    // NOLINTNEXTLINE(performance-no-int-to-ptr)
    auto* controller = reinterpret_cast<TWinHidController*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
    if (message != WM_DEVICECHANGE || controller == nullptr || lParam == 0) {
        return ::DefWindowProcW(window, message, wParam, lParam);
    }
    // NOLINTNEXTLINE(performance-no-int-to-ptr)
    const auto* header = reinterpret_cast<const DEV_BROADCAST_HDR*>(lParam);
    if (header->dbch_devicetype != DBT_DEVTYP_DEVICEINTERFACE) {
        return TRUE;
    }
    const auto* notice = reinterpret_cast<const DEV_BROADCAST_DEVICEINTERFACE_W*>(header);
    std::wstring path(notice->dbcc_name);
    // Handled after the message has returned: the sender waits for the answer,
    // and the handlers may open devices or notify the owner at length.
    if (wParam == DBT_DEVICEARRIVAL) {
        QMetaObject::invokeMethod(
            controller, [controller] { controller->Rescan(); }, Qt::QueuedConnection);
    } else if (wParam == DBT_DEVICEREMOVECOMPLETE) {
        QMetaObject::invokeMethod(
            controller, [controller, path = std::move(path)] { controller->OnInterfaceRemoved(path); },
            Qt::QueuedConnection);
    }
    return TRUE;
}

std::unique_ptr<THidController> CreatePlatformHidController(QObject* owner)
{
    return std::make_unique<TWinHidController>(owner);
}

std::unique_ptr<THidSystemDevice> TWinHidController::MakeApart(const THidDeviceInfo& info)
{
    std::optional<TWinHidIdentity> identity = Identities_.Find(info.Path);
    if (!identity) {
        return nullptr;
    }
    return std::make_unique<TWinHidDevice>(std::move(*identity));
}

void TWinHidController::Forget(const THidPlatformDevice& device)
{
    // An interface path names one device interface for good.
    Identities_.Forget(device.Info().Path, [](const TWinHidIdentity&) { return true; });
}

void TWinHidController::OnInterfaceRemoved(const std::wstring& path)
{
    for (const auto& present : Devices()) {
        if (SameInterfacePath(PathOf(*present), path)) {
            Withdraw(*present);
            return;
        }
    }
}

bool TWinHidController::IsPresent(const std::wstring& path) const
{
    for (const auto& present : Devices()) {
        if (SameInterfacePath(PathOf(*present), path)) {
            return true;
        }
    }
    return false;
}

void TWinHidController::Rescan()
{
    Reconcile(
        EnumerateHidInterfaces(),
        [](const THidPlatformDevice& device, const TWinHidIdentity& identity) {
            return SameInterfacePath(PathOf(device), identity.Path);
        },
        [this](TWinHidIdentity& identity) { return MakeDevice(std::move(identity)); });
}

std::unique_ptr<THidPlatformDevice> TWinHidController::MakeDevice(TWinHidIdentity identity)
{
    Identities_.Remember(identity.Info.Path, identity);
    std::wstring path = identity.Path;
    auto made = std::make_unique<TWinHidDevice>(std::move(identity));
    CheckWhenItFails(*made, [this, path = std::move(path)] { CheckStillPresent(path); });
    return made;
}

void TWinHidController::CheckStillPresent(const std::wstring& path)
{
    if (!IsPresent(path)) {
        return;
    }
    const std::vector<TWinHidIdentity> now = EnumerateHidInterfaces();
    const bool listed = std::any_of(now.begin(), now.end(), [&](const TWinHidIdentity& identity) {
        return SameInterfacePath(identity.Path, path);
    });
    if (!listed) {
        OnInterfaceRemoved(path);
    }
}

} // namespace tessaro
