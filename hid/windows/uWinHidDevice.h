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
#include <string>
#include <thread>
#include <vector>

namespace tessaro {

// One HID interface on Windows. Opened at check-out for overlapped I/O; from
// then on a reader thread of its own keeps one overlapped read pending and
// moves every input report into a queue of the configured depth (the oldest
// dropped past it), so that reads only take what is already there and never
// wait. The HID class's own ring is set to the same depth.
//
// A device whose reads or writes end with an error that means it went away is
// closed; the next Open() opens it again. Whoever owns the device hears of it
// through the failure handler and can ask the system whether it is still there.
//
// Reads and writes may come from any thread (one wrapper serialises them);
// opening, closing and the handlers belong to the thread that created the
// device, where they are called through its event loop. Destroy it there too.
class TWinHidDevice final : public THidPlatformDevice {
public:
    using TNodeFailedHandler = std::function<void()>;

    // Queue depth until SetNumInputBuffers / SetNumOverlappedBuffers.
    static constexpr std::size_t kDefaultInputQueueDepth = 64;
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
    [[nodiscard]] bool IsGone() const noexcept;
    [[nodiscard]] const TWinHidIdentity& Identity() const noexcept { return Identity_; }
    [[nodiscard]] std::size_t QueuedReportCount() const;
    [[nodiscard]] std::size_t DroppedReportCount() const noexcept { return Dropped_; }
    // Called (on the creating thread) after a failed device was closed.
    void SetOnNodeFailed(TNodeFailedHandler handler);

    // THidPlatformDevice
    [[nodiscard]] THidCaps Caps() const override { return Identity_.Caps; }
    bool WriteReport(std::span<const std::uint8_t> report, std::size_t& written) override;
    bool BeginReadReport(std::span<std::uint8_t> buffer) override;
    [[nodiscard]] std::size_t ReadReportResult() override;
    void CancelReadReport() override;
    [[nodiscard]] bool WaitForInput(std::chrono::milliseconds timeout) override;
    // A named mutex per device (see TWinDeviceLock). Closing the handle does
    // not end it, unlike a flock; the exchange still finds its reads and
    // writes failing until it lets go, as on Linux.
    [[nodiscard]] TDeviceClaim ClaimForExchange(std::chrono::milliseconds wait) override;
    void ReleaseExchange() noexcept override;
    void SetNumInputBuffers(std::size_t count) override;
    void SetNumOverlappedBuffers(std::size_t count) override;
    void SetOnData(TDataHandler handler) override;
    void SetOnDataError(TDataErrorHandler handler) override;
    void SetOnUnplug(TUnplugHandler handler) override;
    [[nodiscard]] std::uint16_t VendorID() const override { return Identity_.VendorID; }
    [[nodiscard]] std::uint16_t ProductID() const override { return Identity_.ProductID; }
    [[nodiscard]] std::string VendorName() const override { return Identity_.VendorName; }
    [[nodiscard]] std::string ProductName() const override { return Identity_.ProductName; }
    [[nodiscard]] std::string SerialNumber() const override { return Identity_.SerialNumber; }
    // errno of the last failed open: EACCES for ERROR_ACCESS_DENIED, EBUSY for
    // ERROR_SHARING_VIOLATION (another program opened it without sharing).
    [[nodiscard]] int LastOpenError() const override { return LastOpenError_; }

private:
    // These run with IoMutex_ held.
    [[nodiscard]] int StartReaderLocked();
    void CloseLocked();
    void TakeQueuedReportLocked();
    void ApplyQueueDepthLocked();

    void StopReader();
    void StopFeeding();
    void ReadLoop(HANDLE handle, HANDLE stop, std::uint64_t generation);
    void Deliver(std::span<const std::uint8_t> report);
    void MarkGone(std::uint64_t generation);
    void FinishGone(std::uint64_t generation);
    void PostDataError(int error);

    TWinHidIdentity Identity_;
    std::atomic<int> LastOpenError_{0};

    mutable std::mutex IoMutex_;
    TWinHandle Handle_;
    TWinHandle StopEvent_;
    // Signalled when a write completes; made once, reset before each write.
    TWinHandle WriteEvent_;
    std::thread Reader_;
    std::uint64_t Generation_ = 0;
    std::span<std::uint8_t> PendingBuffer_;
    bool ReadPending_ = false;
    std::size_t Delivered_ = 0;
    TWinDeviceLock Lock_;
    bool Claimed_ = false;
    std::atomic<bool> ClaimLost_{false};

    std::atomic<bool> Gone_{false};
    std::atomic<bool> GoneReported_{false};
    std::atomic<bool> DeliverToHandler_{false};
    std::atomic<std::size_t> Dropped_{0};

    mutable std::mutex QueueMutex_;
    std::deque<std::vector<std::uint8_t>> Queue_;
    std::size_t QueueDepth_ = kDefaultInputQueueDepth;
    bool QueueFed_ = false;
    std::condition_variable InputQueued_;

    mutable std::mutex HandlerMutex_;
    TDataHandler OnData_;
    TDataErrorHandler OnDataError_;
    TUnplugHandler OnUnplug_;
    TNodeFailedHandler OnNodeFailed_;

    // Receiver of calls posted from the reader thread; destroyed first, which
    // drops the calls still queued.
    TQueuedCallReceiver Context_;
};

} // namespace tessaro
