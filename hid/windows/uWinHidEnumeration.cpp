#include "uWinHidEnumeration.h"

#include "uWinHandles.h"
#include "uWinText.h"

#include <windows.h>

#include "uWinHidApi.h"
#include <setupapi.h>

#include <algorithm>
#include <array>
#include <cwchar>
#include <cwctype>
#include <vector>

namespace tessaro {

namespace {

using THidStringGetter = BOOLEAN(NTAPI*)(HANDLE, PVOID, ULONG);

// A USB string descriptor holds at most 126 UTF-16 units; room for more and
// for the terminating zero the HID class does not always write.
std::string ReadHidString(HANDLE handle, THidStringGetter getter)
{
    std::array<wchar_t, 256> buffer{};
    const auto bytes = static_cast<ULONG>((buffer.size() - 1) * sizeof(wchar_t));
    if (getter(handle, buffer.data(), bytes) == FALSE) {
        return {};
    }
    return Utf8FromWide(buffer.data());
}

// Report IDs appear in the value and button caps of the output reports; a
// device without IDs has 0 in all of them.
bool OutputUsesReportIds(PHIDP_PREPARSED_DATA preparsed, const HIDP_CAPS& caps)
{
    if (caps.NumberOutputValueCaps > 0) {
        std::vector<HIDP_VALUE_CAPS> values(caps.NumberOutputValueCaps);
        USHORT count = caps.NumberOutputValueCaps;
        if (HidP_GetValueCaps(HidP_Output, values.data(), &count, preparsed) == HIDP_STATUS_SUCCESS) {
            values.resize(count);
            if (std::any_of(values.begin(), values.end(), [](const auto& value) { return value.ReportID != 0; })) {
                return true;
            }
        }
    }
    if (caps.NumberOutputButtonCaps > 0) {
        std::vector<HIDP_BUTTON_CAPS> buttons(caps.NumberOutputButtonCaps);
        USHORT count = caps.NumberOutputButtonCaps;
        if (HidP_GetButtonCaps(HidP_Output, buttons.data(), &count, preparsed) == HIDP_STATUS_SUCCESS) {
            buttons.resize(count);
            return std::any_of(buttons.begin(), buttons.end(), [](const auto& button) { return button.ReportID != 0; });
        }
    }
    return false;
}

std::wstring InstanceIdOf(HDEVINFO set, SP_DEVINFO_DATA& device)
{
    DWORD required = 0;
    ::SetupDiGetDeviceInstanceIdW(set, &device, nullptr, 0, &required);
    if (required == 0) {
        return {};
    }
    std::wstring id(required, L'\0');
    if (::SetupDiGetDeviceInstanceIdW(set, &device, id.data(), required, nullptr) == FALSE) {
        return {};
    }
    id.resize(std::wcslen(id.c_str()));
    return id;
}

} // namespace

std::optional<TWinHidIdentity> DescribeHidInterface(const std::wstring& path, std::wstring instanceId)
{
    const TWinHandle handle(
        ::CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr));
    if (!handle) {
        return std::nullopt;
    }
    TWinHidIdentity identity;
    identity.Path = path;
    identity.InstanceId = std::move(instanceId);
    THidDeviceInfo& info = identity.Info;
    info.Path = Utf8FromWide(path);

    HIDD_ATTRIBUTES attributes{};
    attributes.Size = sizeof attributes;
    if (HidD_GetAttributes(handle.Get(), &attributes) == FALSE) {
        return std::nullopt;
    }
    info.VendorID = attributes.VendorID;
    info.ProductID = attributes.ProductID;
    info.VendorName = ReadHidString(handle.Get(), HidD_GetManufacturerString);
    info.ProductName = ReadHidString(handle.Get(), HidD_GetProductString);
    info.SerialNumber = ReadHidString(handle.Get(), HidD_GetSerialNumberString);

    PHIDP_PREPARSED_DATA preparsed = nullptr;
    if (HidD_GetPreparsedData(handle.Get(), &preparsed) != FALSE) {
        HIDP_CAPS caps{};
        if (HidP_GetCaps(preparsed, &caps) == HIDP_STATUS_SUCCESS) {
            info.InputReportByteLength = caps.InputReportByteLength;
            info.OutputReportByteLength = caps.OutputReportByteLength;
            info.UsagePage = caps.UsagePage;
            identity.OutputUsesReportIds = OutputUsesReportIds(preparsed, caps);
        }
        HidD_FreePreparsedData(preparsed);
    }
    return identity;
}

std::vector<TWinHidIdentity> EnumerateHidInterfaces()
{
    std::vector<TWinHidIdentity> found;
    GUID hidClass{};
    HidD_GetHidGuid(&hidClass);
    const TDeviceInfoSet set(
        ::SetupDiGetClassDevsW(&hidClass, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE));
    if (!set.IsOpen()) {
        return found;
    }
    for (DWORD index = 0;; ++index) {
        SP_DEVICE_INTERFACE_DATA interfaceData{};
        interfaceData.cbSize = sizeof interfaceData;
        if (::SetupDiEnumDeviceInterfaces(set.Get(), nullptr, &hidClass, index, &interfaceData) == FALSE) {
            break; // ERROR_NO_MORE_ITEMS
        }
        DWORD required = 0;
        ::SetupDiGetDeviceInterfaceDetailW(set.Get(), &interfaceData, nullptr, 0, &required, nullptr);
        if (required < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W)) {
            continue;
        }
        // The detail is a header followed by the path; aligned as the header needs.
        std::vector<std::uint64_t> storage((required + sizeof(std::uint64_t) - 1) / sizeof(std::uint64_t));
        auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(storage.data());
        detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
        SP_DEVINFO_DATA device{};
        device.cbSize = sizeof device;
        if (::SetupDiGetDeviceInterfaceDetailW(set.Get(), &interfaceData, detail, required, nullptr, &device)
            == FALSE) {
            continue;
        }
        if (auto identity = DescribeHidInterface(detail->DevicePath, InstanceIdOf(set.Get(), device))) {
            found.push_back(std::move(*identity));
        }
    }
    return found;
}

bool SameInterfacePath(std::wstring_view left, std::wstring_view right) noexcept
{
    return std::equal(left.begin(), left.end(), right.begin(), right.end(),
                      [](wchar_t a, wchar_t b) { return std::towlower(a) == std::towlower(b); });
}

} // namespace tessaro
