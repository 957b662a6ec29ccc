#pragma once

#include <libudev.h>

#include <memory>

namespace tessaro {

// libudev objects are reference counted; each handle owns one reference.
struct TUdevDeleter {
    void operator()(udev* object) const noexcept { udev_unref(object); }
    void operator()(udev_monitor* object) const noexcept { udev_monitor_unref(object); }
    void operator()(udev_enumerate* object) const noexcept { udev_enumerate_unref(object); }
    void operator()(udev_device* object) const noexcept { udev_device_unref(object); }
};

using TUdev = std::unique_ptr<udev, TUdevDeleter>;
using TUdevMonitor = std::unique_ptr<udev_monitor, TUdevDeleter>;
using TUdevEnumerate = std::unique_ptr<udev_enumerate, TUdevDeleter>;
using TUdevDevice = std::unique_ptr<udev_device, TUdevDeleter>;

} // namespace tessaro
