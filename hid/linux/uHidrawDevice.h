#pragma once

#include "uFileDescriptor.h"
#include "uHidPlatformDevice.h"
#include "uHidReportDescriptor.h"
#include "uHidrawReader.h"
#include "uQueuedCall.h"

#include <QObject>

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

// What enumeration learnt about one hidraw node from sysfs, before opening it.
struct THidrawIdentity {
    // The description every platform gives (the node as its path).
    [[nodiscard]] THidDeviceInfo Info() const;

    std::string Syspath;
    std::string Devnode;
    std::uint16_t VendorID = 0;
    std::uint16_t ProductID = 0;
    std::string VendorName;
    std::string ProductName;
    std::string SerialNumber;
    THidReportLengths Lengths;
};

// One hidraw node. Opened at check-out; from then on the process's one reader
// thread (THidrawReader, one poll() for every open node) moves every input
// report into a queue of the configured depth, so that reads only take what
// is already there and never wait. Every open descriptor of a
// hidraw node gets its own copy of each input report: two devices of one node
// each see every reply.
//
// Reports towards THidDevice always start with the report ID. A device without
// report IDs reads and writes bare data on hidraw; this class adds and strips
// the zero ID byte.
//
// A node that fails (hang-up, EIO, end of file) is closed; the device stays
// what it was and the next Open() opens the node again. Whoever owns the device
// hears of the failure through the node-failure handler and can ask the system
// whether the device is still there.
//
// Reads and writes may come from any thread (one wrapper serialises them);
// opening, closing and the handlers belong to the thread that created the
// device, where they are called through its event loop. Destroy it there too.
class THidrawDevice final : public THidPlatformDevice {
public:
    using TNodeFailedHandler = std::function<void()>;

    // Name of the thread that reads every open device.
    static constexpr const char* kReaderThreadName = THidrawReader::kThreadName;
    // How long a write may wait for the node to take a report when it says
    // EAGAIN (hidraw itself blocks in the driver; other nodes may not).
    static constexpr std::chrono::milliseconds kWriteWait{1000};
    // How often a claim looks again whether the other holder has let go.
    static constexpr std::chrono::milliseconds kClaimRetry{5};

    explicit THidrawDevice(THidrawIdentity identity);
    // Adopts a descriptor that is already open (any stream or packet descriptor
    // whose far end plays the device) and starts reading at once.
    THidrawDevice(THidrawIdentity identity, TFileDescriptor openNode);
    ~THidrawDevice() override;

    // Opens the node for reading and writing, or again after it failed or was
    // closed; true when it is open.
    bool Open();
    // Stops the reader and closes the node; queued reports are dropped.
    void Close();
    [[nodiscard]] bool IsOpen() const;
    [[nodiscard]] const THidrawIdentity& Identity() const noexcept { return Identity_; }
    // errno of the last failed Open(), 0 when it opened or was never tried.
    [[nodiscard]] int LastOpenErrno() const noexcept { return LastOpenError_; }
    // Reports waiting in the input queue; reports read from the node since it
    // was opened; reports dropped (oldest first) because the queue was full.
    [[nodiscard]] std::size_t QueuedReportCount() const;
    [[nodiscard]] std::size_t ReceivedReportCount() const noexcept { return Received_; }
    [[nodiscard]] std::size_t DroppedReportCount() const noexcept { return Dropped_; }
    // Called (on the creating thread) after a failed node was closed.
    void SetOnNodeFailed(TNodeFailedHandler handler);

    // THidPlatformDevice
    [[nodiscard]] const THidDeviceInfo& Info() const noexcept override { return Info_; }
    bool WriteReport(std::span<const std::uint8_t> report) override;
    [[nodiscard]] std::size_t TakeInputReport(std::span<std::uint8_t> buffer) override;
    // False at once for a node that failed or was closed: what is left in the
    // queue of a failed node can no longer be read.
    [[nodiscard]] bool WaitForInput(std::chrono::milliseconds timeout) override;
    void SetInputQueueDepth(std::size_t depth) override;
    // flock(2) on the node, the convention udev itself honours for device
    // nodes; it ends with the descriptor when the node is closed. Until the
    // exchange then lets go, reads and writes fail rather than go on over a
    // node opened again without the claim.
    [[nodiscard]] TDeviceClaim ClaimForExchange(std::chrono::milliseconds wait) override;
    void ReleaseExchange() noexcept override;
    // True from a failure of the node until it is opened again.
    [[nodiscard]] bool IsGone() const noexcept override;
    [[nodiscard]] THidOpenError LastOpenError() const noexcept override;
    void Detach() noexcept override;

private:
    // These run with IoMutex_ held.
    // 0, or the error that kept the reader from watching the node.
    [[nodiscard]] int StartReaderLocked();
    void CloseLocked();

    void StopReader();
    // Wakes WaitForInput: a report was queued, or none can come any more.
    void WakeInputWaiters();
    // The reader thread, on its way out: nothing fills the queue any more.
    void StopFeeding();
    // On the reader's thread: one report from the node, or its failure;
    // false once nothing more can be read from it.
    [[nodiscard]] bool OnReadable(int fd, short events, std::uint64_t generation);
    void Deliver(std::span<const std::uint8_t> nodeReport);
    // Any thread: remember that the node failed and let the creating thread
    // close it and tell the owner. generation names the opening that failed.
    void MarkGone(std::uint64_t generation);
    void FinishGone(std::uint64_t generation);
    // Bytes one report occupies on the node (without the ID byte when the
    // device has no report IDs).
    [[nodiscard]] std::size_t NodeInputLength() const noexcept;

    THidrawIdentity Identity_;
    THidDeviceInfo Info_;
    std::atomic<int> LastOpenError_{0};

    // The node, its reader and the read begun last. A write may wait up to
    // kWriteWait with it held.
    mutable std::mutex IoMutex_;
    TFileDescriptor Node_;
    // The reader's watch of Node_, 0 when none.
    std::uint64_t Watch_ = 0;
    // The reader's buffer for one report from the node; its thread alone uses it.
    std::vector<std::uint8_t> NodeBuffer_;
    // Counts openings, so that the notice of an old node's failure cannot
    // close the node opened after it.
    std::uint64_t Generation_ = 0;
    // An exchange holds the claim on Node_. Closing the node ends the lock
    // with the descriptor; the exchange is told so by ClaimLost_ until it lets
    // go, so that it cannot go on over a descriptor opened since, which holds
    // nothing.
    bool Claimed_ = false;
    std::atomic<bool> ClaimLost_{false};

    std::atomic<bool> Gone_{false};
    std::atomic<bool> GoneReported_{false};
    std::atomic<std::size_t> Received_{0};
    std::atomic<std::size_t> Dropped_{0};

    mutable std::mutex QueueMutex_;
    std::deque<std::vector<std::uint8_t>> Queue_;
    std::size_t QueueDepth_ = kDefaultInputQueueDepth;
    // A reader fills Queue_; false once the node is closed or gone, or the
    // reader stopped at an error.
    bool QueueFed_ = false;
    std::condition_variable InputQueued_;

    // The handler may be set from a thread that reads or writes while the
    // creating thread calls it.
    mutable std::mutex HandlerMutex_;
    TNodeFailedHandler OnNodeFailed_;

    // Receiver of calls posted from the reader thread; destroyed before
    // anything those calls touch, which drops the calls still queued.
    TQueuedCallReceiver Context_;
};

} // namespace tessaro
