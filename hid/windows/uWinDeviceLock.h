#pragma once

#include "uHidPlatformDevice.h"
#include "uWinHandles.h"

#include <chrono>
#include <string>
#include <string_view>

namespace tessaro {

// Name of the mutex that stands for one device between programs of this
// session, made from its device instance ID (which every program sees alike).
// A backslash separates namespaces in object names, so it becomes '#';
// instance IDs are case-insensitive, so the name is upper case.
[[nodiscard]] std::wstring DeviceLockName(std::wstring_view instanceId);

// What flock(2) on a hidraw node is on Linux: a named mutex (Local\...) that
// one program holds for an exchange. A mutex belongs to a thread and may be
// taken again by its holder, so holders within this process are kept apart
// here as well: two opened copies of one device exclude each other, as two
// descriptors with flock do. Release on the thread that acquired; a holder
// that ends without letting go leaves the mutex abandoned, and the next
// program takes it over (as the kernel drops the flock of a dead process).
class TWinDeviceLock {
public:
    explicit TWinDeviceLock(std::wstring name);
    ~TWinDeviceLock();
    TWinDeviceLock(const TWinDeviceLock&) = delete;
    TWinDeviceLock& operator=(const TWinDeviceLock&) = delete;

    // Waits up to wait for every other holder to let go. Unavailable when the
    // mutex cannot be made (the exchange then goes on without it).
    [[nodiscard]] TDeviceClaim Acquire(std::chrono::milliseconds wait);
    // Lets go of a lock that Acquire gave; harmless otherwise.
    void Release() noexcept;
    [[nodiscard]] bool IsHeld() const noexcept { return Held_; }
    [[nodiscard]] const std::wstring& Name() const noexcept { return Name_; }

private:
    std::wstring Name_;
    TWinHandle Mutex_;
    bool Held_ = false;
};

} // namespace tessaro
