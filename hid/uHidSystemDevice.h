#pragma once

#include "uHidInputQueue.h"
#include "uHidPlatformDevice.h"
#include "uQueuedCall.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>

namespace tessaro {

// A device that the operating system serves through a handle (a hidraw
// descriptor, a HID class file): what every such backend does alike, apart
// from the handle itself.
//
// Opened at check-out; from then on a reader of the backend's moves every
// input report into a THidInputQueue, so that taking one never waits. A
// handle that fails (unplugged, hung up) is marked gone at once; the device is
// closed on the creating thread, and its owner told once, through the
// node-failure handler. Each opening has a generation of its own, so that the
// notice of an old handle's failure cannot close the handle opened after it.
// Closing ends a claim with the handle; the exchange that held it is refused
// reads and writes until it lets go, so that it cannot go on over a handle
// opened since, which holds nothing.
//
// Reads and writes may come from any thread (one wrapper serialises them);
// opening, closing and the handler belong to the thread that created the
// device, where the handler is called through its event loop. Destroy it
// there too; a backend's destructor closes the device first.
class THidSystemDevice : public THidPlatformDevice {
public:
    using TNodeFailedHandler = std::function<void()>;

    // Opens the handle and starts its reader, or again after it failed or was
    // closed; true when it is open (LastOpenError says why not).
    bool Open();
    // Stops the reader and closes the handle; queued reports are dropped.
    void Close();
    [[nodiscard]] bool IsOpen() const;
    // Reports waiting in the input queue; reports taken from the system since
    // the device was made; reports dropped (oldest first) because the queue
    // was full.
    [[nodiscard]] std::size_t QueuedReportCount() const { return Input_.Size(); }
    [[nodiscard]] std::size_t ReceivedReportCount() const { return Input_.Received(); }
    [[nodiscard]] std::size_t DroppedReportCount() const { return Input_.Dropped(); }
    // Called (on the creating thread) after a failed handle was closed.
    void SetOnNodeFailed(TNodeFailedHandler handler);

    // THidPlatformDevice
    // One whole output report or nothing: a short one would go out as a
    // different report.
    bool WriteReport(std::span<const std::uint8_t> report) final;
    [[nodiscard]] std::size_t TakeInputReport(std::span<std::uint8_t> buffer) final;
    // False at once for a handle that failed or was closed, and for an
    // exchange whose claim ended: reports queued there would only have the
    // caller ask again at once, round after round, until its deadline.
    [[nodiscard]] bool WaitForInput(std::chrono::milliseconds timeout) final;
    void SetInputQueueDepth(std::size_t depth) final;
    void ReleaseExchange() noexcept final;
    // True from a failure of the handle until it is opened again.
    [[nodiscard]] bool IsGone() const noexcept final { return Gone_; }
    void Detach() noexcept final { ReleaseExchange(); }

protected:
    THidSystemDevice() = default;

    // Guards the handle, its reader, the generation and the claim. A write
    // may wait for the system with it held.
    [[nodiscard]] std::unique_lock<std::mutex> LockIo() const { return std::unique_lock(IoMutex_); }

    // These run with the I/O lock held.
    // Open and not gone.
    [[nodiscard]] bool UsableLocked() const noexcept { return HandleOpenLocked() && !Gone_; }
    [[nodiscard]] std::uint64_t GenerationLocked() const noexcept { return Generation_; }
    // A claim on the open handle was taken.
    void NoteClaimedLocked() noexcept;
    // A handle opened before the device was made (a backend's constructor):
    // starts its reader.
    bool StartAdoptedLocked();
    void CloseLocked();

    // Any thread (a backend's reader).
    void StartFeeding() { Input_.StartFeeding(); }
    void StopFeeding() { Input_.StopFeeding(); }
    void QueueReport(THidReportQueue::TReport report) { Input_.Push(std::move(report)); }
    [[nodiscard]] std::size_t QueueDepth() const { return Input_.Depth(); }
    // The handle of that generation failed: remember it, wake the waiters, and
    // let the creating thread close it and tell the owner, once.
    void MarkGone(std::uint64_t generation);

private:
    // What a backend does with its handle; all but QueueDepthChanged run with
    // the I/O lock held.
    [[nodiscard]] virtual bool HandleOpenLocked() const noexcept = 0;
    // Opens the handle; false (the error recorded) when it cannot be opened.
    [[nodiscard]] virtual bool OpenHandleLocked() = 0;
    // Starts the reader of the handle just opened, its failures to be marked
    // with generation; false (the error recorded) when it cannot start.
    [[nodiscard]] virtual bool StartReaderLocked(std::uint64_t generation) = 0;
    // Stops the reader, then closes the handle.
    virtual void CloseHandleLocked() noexcept = 0;
    // Writes one report of the output length over the open handle.
    [[nodiscard]] virtual bool WriteLocked(std::span<const std::uint8_t> report) = 0;
    // Lets go of a claim taken; handleHoldsIt is false when the handle that
    // held it was closed since.
    virtual void LetGoOfClaimLocked(bool handleHoldsIt) noexcept = 0;
    virtual void QueueDepthChanged(std::size_t depth);

    void FinishGone(std::uint64_t generation);

    mutable std::mutex IoMutex_;
    std::uint64_t Generation_ = 0;
    bool Claimed_ = false;
    std::atomic<bool> ClaimLost_{false};
    std::atomic<bool> Gone_{false};
    std::atomic<bool> GoneReported_{false};

    THidInputQueue Input_;

    // The handler may be set from a thread that reads or writes while the
    // creating thread calls it.
    mutable std::mutex HandlerMutex_;
    TNodeFailedHandler OnNodeFailed_;

    // Receiver of calls posted from the reader; destroyed before the rest of
    // this class, which drops the calls still queued. A backend's own members
    // go before it, but only after its destructor closed the device, from
    // which on a notice still queued finds its generation past and does
    // nothing.
    TQueuedCallReceiver Context_;
};

} // namespace tessaro
