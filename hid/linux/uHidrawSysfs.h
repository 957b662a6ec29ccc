#pragma once

#include "uHidrawDevice.h"

#include <libudev.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tessaro {

// Describes a hidraw device from sysfs alone: vendor and product from the HID
// parent's HID_ID; maker, product and serial strings from the USB device, or
// HID_NAME and HID_UNIQ where it is not on USB (Bluetooth, I2C); report lengths
// from the HID parent's report_descriptor. Empty when the device has no node
// or no HID parent.
[[nodiscard]] std::optional<THidrawIdentity> DescribeHidraw(udev_device& hidraw);

// The whole content of a (binary) sysfs attribute, up to limit bytes; empty
// when it cannot be read.
[[nodiscard]] std::vector<std::uint8_t> ReadAttributeFile(const std::string& path, std::size_t limit);

} // namespace tessaro
