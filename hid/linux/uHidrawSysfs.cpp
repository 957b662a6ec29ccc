#include "uHidrawSysfs.h"

#include "uFileDescriptor.h"
#include "uHidIdentity.h"
#include "uHidReportDescriptor.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace tessaro {

namespace {

// The kernel refuses HID report descriptors longer than this.
constexpr std::size_t kMaxReportDescriptor = 4096;
constexpr std::uint16_t kBusUsb = 0x0003;

std::string Attribute(udev_device* device, const char* name)
{
    if (device == nullptr) {
        return {};
    }
    const char* value = udev_device_get_sysattr_value(device, name);
    return value != nullptr ? std::string(value) : std::string();
}

std::string Property(udev_device& device, const char* name)
{
    const char* value = udev_device_get_property_value(&device, name);
    return value != nullptr ? std::string(value) : std::string();
}

} // namespace

std::vector<std::uint8_t> ReadAttributeFile(const std::string& path, std::size_t limit)
{
    // Not udev_device_get_sysattr_value: it reads the attribute as text and
    // stops at the first zero byte, which report descriptors are full of.
    const TFileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!file) {
        return {};
    }
    std::vector<std::uint8_t> content(limit);
    std::size_t filled = 0;
    while (filled < limit) {
        const ssize_t count = ::read(file.Get(), content.data() + filled, limit - filled);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0) {
            return {};
        }
        if (count == 0) {
            break;
        }
        filled += static_cast<std::size_t>(count);
    }
    content.resize(filled);
    return content;
}

std::optional<THidrawIdentity> DescribeHidraw(udev_device& hidraw)
{
    const char* syspath = udev_device_get_syspath(&hidraw);
    const char* devnode = udev_device_get_devnode(&hidraw);
    // Parents belong to the child; they are not unreferenced here.
    udev_device* hid = udev_device_get_parent_with_subsystem_devtype(&hidraw, "hid", nullptr);
    if (syspath == nullptr || devnode == nullptr || hid == nullptr) {
        return std::nullopt;
    }

    THidrawIdentity identity;
    identity.Syspath = syspath;
    identity.Devnode = devnode;

    const std::optional<THidIdentity> hidId = ParseHidId(Property(*hid, "HID_ID"));
    if (hidId) {
        identity.VendorID = hidId->VendorID;
        identity.ProductID = hidId->ProductID;
    }

    udev_device* usb = nullptr;
    if (hidId && hidId->Bus == kBusUsb) {
        usb = udev_device_get_parent_with_subsystem_devtype(&hidraw, "usb", "usb_device");
    }
    identity.VendorName = Attribute(usb, "manufacturer");
    identity.ProductName = Attribute(usb, "product");
    identity.SerialNumber = Attribute(usb, "serial");
    // Off USB (Bluetooth, I2C), and on a USB device without string
    // descriptors, the HID core's name and unique ID are all there is.
    if (identity.ProductName.empty()) {
        identity.ProductName = Property(*hid, "HID_NAME");
    }
    if (identity.SerialNumber.empty()) {
        identity.SerialNumber = Property(*hid, "HID_UNIQ");
    }

    const std::vector<std::uint8_t> descriptor =
        ReadAttributeFile(std::string(udev_device_get_syspath(hid)) + "/report_descriptor", kMaxReportDescriptor);
    identity.Lengths = ParseReportDescriptor(descriptor);
    return identity;
}

} // namespace tessaro
