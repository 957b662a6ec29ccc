#pragma once

#include <windows.h>

#include <setupapi.h>

#include <utility>

namespace tessaro {

// Owns one kernel object handle (file, event, mutex) and closes it once.
// Both null and INVALID_HANDLE_VALUE mean none: CreateFile answers the one,
// CreateEvent and CreateMutex the other.
class TWinHandle {
public:
    TWinHandle() noexcept = default;
    explicit TWinHandle(HANDLE handle) noexcept
        : Handle_(Normal(handle))
    {
    }
    ~TWinHandle() { Reset(); }
    TWinHandle(const TWinHandle&) = delete;
    TWinHandle& operator=(const TWinHandle&) = delete;
    TWinHandle(TWinHandle&& other) noexcept
        : Handle_(std::exchange(other.Handle_, nullptr))
    {
    }
    TWinHandle& operator=(TWinHandle&& other) noexcept
    {
        if (this != &other) {
            Reset(std::exchange(other.Handle_, nullptr));
        }
        return *this;
    }

    [[nodiscard]] HANDLE Get() const noexcept { return Handle_; }
    [[nodiscard]] bool IsOpen() const noexcept { return Handle_ != nullptr; }
    explicit operator bool() const noexcept { return IsOpen(); }

    void Reset(HANDLE handle = nullptr) noexcept
    {
        if (Handle_ != nullptr) {
            ::CloseHandle(Handle_);
        }
        Handle_ = Normal(handle);
    }

private:
    static HANDLE Normal(HANDLE handle) noexcept { return handle == INVALID_HANDLE_VALUE ? nullptr : handle; }

    HANDLE Handle_ = nullptr;
};

// Owns one device information set of SetupAPI.
class TDeviceInfoSet {
public:
    explicit TDeviceInfoSet(HDEVINFO set) noexcept
        : Set_(set)
    {
    }
    ~TDeviceInfoSet()
    {
        if (IsOpen()) {
            ::SetupDiDestroyDeviceInfoList(Set_);
        }
    }
    TDeviceInfoSet(const TDeviceInfoSet&) = delete;
    TDeviceInfoSet& operator=(const TDeviceInfoSet&) = delete;

    [[nodiscard]] HDEVINFO Get() const noexcept { return Set_; }
    [[nodiscard]] bool IsOpen() const noexcept { return Set_ != INVALID_HANDLE_VALUE && Set_ != nullptr; }

private:
    HDEVINFO Set_;
};

} // namespace tessaro
