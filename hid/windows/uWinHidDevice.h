#pragma once

#include "uHidPlatformDevice.h"
#include "uQueuedCall.h"
#include "uWinDeviceLock.h"
#include "uWinHandles.h"
#include "uWinHidEnumeration.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

namespace tessaro {

// One HID interface on Windows. Opened for overlapped I/O; from then on a
// reader thread of its own keeps one overlapped read pending and moves every
// input report into a queue of the configured depth (the oldest dropped past
// it), so that taking a report never waits. The HID class's own ring, which
// only matters while the reader is held up, is set to the same depth. Every
// open handle gets its own copy of each input report from the HID class.
//
// A device whose read or write ends with an error that means it went away is
// closed; the next Open() opens it again. Whoever owns the device hears of it
// through the failure handler and can ask the system whether it is still there.
//
// Reads and writes may come from any thread (one wrapper serialises them);
// opening, closing and the handler belong to the thread that created the
// device, where the handler is called through its event loop. Destroy it there.
class TWinHidDevice final : public THidPlatformDevice {
public:
    using TNodeFailedHandler = std::function<void()>;

    // How long a write may wait for the HID class to take a report.
    static constexpr std::chrono::milliseconds kWriteWait{1000};

    explicit TWinHidDevice(TWinHidIdentity identity);
    ~TWinHidDevice() override;

    // Opens the interface for reading and writing, or again after it failed or
    // was closed; true when it is open.
    bool Open();
    // Stops the reader and closes the handle; queued reports are dropped.
    void Close();
    [[nodiscard]] bool IsOpen() const;
    [[nodiscard]] const TWinHidIdentity& Identity() const noexcept { return Identity_; }
    // Reports waiting in the queue; reports read from the system since the
    // device was made; reports dropped (oldest first) because the queue was full.
    [[nodiscard]] std::size_t QueuedReportCount() const;
    [[nodiscard]] std::size_t ReceivedReportCount() const noexcept { return Received_; }
    [[nodiscard]] std::size_t DroppedReportCount() const noexcept { return Dropped_; }
    // Called (on the creating thread) after a failed device was closed.
    void SetOnNodeFailed(TNodeFailedHandler handler);

    // THidPlatformDevice
    [[nodiscard]] const THidDeviceInfo& Info() const noexcept override { return Identity_.Info; }
    bool WriteReport(std::span<const std::uint8_t> report) override;
    [[nodiscard]] std::size_t TakeInputReport(std::span<std::uint8_t> buffer) override;
    [[nodiscard]] bool WaitForInput(std::chrono::milliseconds timeout) override;
    void SetInputQueueDepth(std::size_t depth) override;
    // A named mutex per device (see TWinDeviceLock). A mutex belongs to the
    // thread that took it, so the claim is let go of by ReleaseExchange (on
    // that thread), not by closing the handle; from the close on, reads and
    // writes fail as they do on Linux, so that the exchange cannot go on
    // over a handle opened since.
    [[nodiscard]] TDeviceClaim ClaimForExchange(std::chrono::milliseconds wait) override;
    void ReleaseExchange() noexcept override;
    [[nodiscard]] bool IsGone() const noexcept override { return Gone_; }
    [[nodiscard]] THidOpenError LastOpenError() const noexcept override { return LastOpenError_; }
    void Detach() noexcept override;

private:
    // These run with IoMutex_ held.
    [[nodiscard]] bool StartReaderLocked();
    void CloseLocked();
    void ApplyQueueDepthLocked();

    void StopReader();
    void StopFeeding();
    void ReadLoop(HANDLE handle, HANDLE stop, std::uint64_t generation);
    void Deliver(std::span<const std::uint8_t> report);
    // Any thread: remember that the device failed and let the creating
    // thread close it and tell the owner.
    void MarkGone(std::uint64_t generation);
    void FinishGone(std::uint64_t generation);

    TWinHidIdentity Identity_;
    std::atomic<THidOpenError> LastOpenError_{THidOpenError::None};

    // The handle and its reader. A write may wait up to kWriteWait with it held.
    mutable std::mutex IoMutex_;
    TWinHandle Handle_;
    TWinHandle StopEvent_;
    // Signalled when a write completes; made once, reset before each write.
    TWinHandle WriteEvent_;
    std::thread Reader_;
    // Counts openings, so that the notice of an old handle's failure cannot
    // close the handle opened after it.
    std::uint64_t Generation_ = 0;
    TWinDeviceLock Lock_;
    bool Claimed_ = false;
    std::atomic<bool> ClaimLost_{false};

    std::atomic<bool> Gone_{false};
    std::atomic<bool> GoneReported_{false};
    std::atomic<std::size_t> Received_{0};
    std::atomic<std::size_t> Dropped_{0};

    mutable std::mutex QueueMutex_;
    std::deque<std::vector<std::uint8_t>> Queue_;
    std::size_t QueueDepth_ = kDefaultInputQueueDepth;
    // A reader fills Queue_; false once the handle is closed or gone, or the
    // reader stopped at an error.
    bool QueueFed_ = false;
    std::condition_variable InputQueued_;

    mutable std::mutex HandlerMutex_;
    TNodeFailedHandler OnNodeFailed_;

    // Receiver of calls posted from the reader thread; destroyed first, which
    // drops the calls still queued.
    TQueuedCallReceiver Context_;
};

} // namespace tessaro
