#pragma once

#include "uHidPlatformDevice.h"
#include "uHidSystemDevice.h"
#include "uWinDeviceLock.h"
#include "uWinHandles.h"
#include "uWinHidEnumeration.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <thread>

namespace tessaro {

// One HID interface on Windows. Opened for overlapped I/O; from then on a
// reader thread of its own keeps one overlapped read pending and moves every
// input report into the device's queue. The HID class's own ring, which only
// matters while the reader is held up, is set to the same depth. Every open
// handle gets its own copy of each input report from the HID class.
//
// A device whose read or write ends with an error that means it went away is
// closed; the next Open() opens it again. Whoever owns the device hears of it
// through the failure handler and can ask the system whether it is still there.
class TWinHidDevice final : public THidSystemDevice {
public:
    // How long a write may wait for the HID class to take a report.
    static constexpr std::chrono::milliseconds kWriteWait{1000};

    explicit TWinHidDevice(TWinHidIdentity identity);
    ~TWinHidDevice() override;

    [[nodiscard]] const TWinHidIdentity& Identity() const noexcept { return Identity_; }

    // THidPlatformDevice
    [[nodiscard]] const THidDeviceInfo& Info() const noexcept override { return Identity_.Info; }
    // A named mutex per device (see TWinDeviceLock). A mutex belongs to the
    // thread that took it, so the claim is let go of by ReleaseExchange (on
    // that thread), not by closing the handle; from the close on, reads and
    // writes fail as they do on Linux.
    [[nodiscard]] TDeviceClaim ClaimForExchange(std::chrono::milliseconds wait) override;
    [[nodiscard]] THidOpenError LastOpenError() const noexcept override { return LastOpenError_; }

private:
    // THidSystemDevice
    [[nodiscard]] bool HandleOpenLocked() const noexcept override { return Handle_.IsOpen(); }
    [[nodiscard]] bool OpenHandleLocked() override;
    [[nodiscard]] bool StartReaderLocked(std::uint64_t generation) override;
    void CloseHandleLocked() noexcept override;
    [[nodiscard]] bool WriteLocked(std::span<const std::uint8_t> report) override;
    void LetGoOfClaimLocked(bool handleHoldsIt) noexcept override;
    void QueueDepthChanged(std::size_t depth) override;

    void ApplyQueueDepthLocked(std::size_t depth);
    void ReadLoop(HANDLE handle, HANDLE stop, std::uint64_t generation);

    TWinHidIdentity Identity_;
    std::atomic<THidOpenError> LastOpenError_{THidOpenError::None};

    // The handle and its reader, under the I/O lock.
    TWinHandle Handle_;
    TWinHandle StopEvent_;
    // Signalled when a write completes; made once, reset before each write.
    TWinHandle WriteEvent_;
    std::thread Reader_;
    TWinDeviceLock Lock_;
};

} // namespace tessaro
