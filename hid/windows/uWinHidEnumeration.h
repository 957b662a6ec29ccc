#pragma once

#include "uHidPlatformDevice.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tessaro {

// What enumeration learnt about one HID interface, before it is opened for
// reading and writing.
struct TWinHidIdentity {
    // What every platform tells; its Path is the interface path in UTF-8.
    THidDeviceInfo Info;
    // The interface path, as CreateFileW takes it ("\\?\hid#vid_...#{...}").
    std::wstring Path;
    // The device instance ID ("HID\VID_2047&PID_0301\..."); names the lock.
    std::wstring InstanceId;
    // False when no output report carries a report ID: byte 0 of such a
    // report must then be 0, whatever the caller put there.
    bool OutputUsesReportIds = true;
};

// Every present interface of the HID class that could be described. One that
// cannot be opened even for its attributes (gone meanwhile) is left out.
[[nodiscard]] std::vector<TWinHidIdentity> EnumerateHidInterfaces();

// Opens the interface without read or write access (allowed even where the
// system keeps the device for itself, like a keyboard) and reads its
// attributes, strings and report lengths.
[[nodiscard]] std::optional<TWinHidIdentity> DescribeHidInterface(const std::wstring& path, std::wstring instanceId);

// Interface paths name one interface whatever their case: a device-change
// notice and SetupAPI need not spell it alike.
[[nodiscard]] bool SameInterfacePath(std::wstring_view left, std::wstring_view right) noexcept;

} // namespace tessaro
