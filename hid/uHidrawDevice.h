#pragma once

#include "uFileDescriptor.h"
#include "uHidPlatformDevice.h"
#include "uHidReportDescriptor.h"

#include <QObject>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace tessaro {

// What enumeration learnt about one hidraw node from sysfs, before opening it.
struct THidrawIdentity {
    std::string Syspath;
    std::string Devnode;
    std::uint16_t VendorID = 0;
    std::uint16_t ProductID = 0;
    std::string VendorName;
    std::string ProductName;
    std::string SerialNumber;
    THidReportLengths Lengths;
};

// One hidraw node. Opened at check-out; from then on a reader thread of its own
// moves every input report into a queue of the configured depth, so that reads
// only take what is already there and never wait.
//
// Reports towards THidDevice always start with the report ID. A device without
// report IDs reads and writes bare data on hidraw; this class adds and strips
// the zero ID byte.
//
// Handlers are called on the thread that created the device (the UI thread),
// through its event loop.
class THidrawDevice final : public THidPlatformDevice {
public:
    // Name of the reader thread of every open device.
    static constexpr const char* kReaderThreadName = "hidraw-reader";
    // Queue depth until SetNumInputBuffers / SetNumOverlappedBuffers.
    static constexpr std::size_t kDefaultInputQueueDepth = 64;

    explicit THidrawDevice(THidrawIdentity identity);
    // Adopts a descriptor that is already open (any stream or packet descriptor
    // whose far end plays the device) and starts reading at once.
    THidrawDevice(THidrawIdentity identity, TFileDescriptor openNode);
    ~THidrawDevice() override;

    // Opens the node for reading and writing, once; true when it is open.
    bool Open();
    [[nodiscard]] bool IsOpen() const noexcept;
    // True once the node reported that the device went away.
    [[nodiscard]] bool IsGone() const noexcept;
    [[nodiscard]] const THidrawIdentity& Identity() const noexcept { return Identity_; }
    // Reports waiting in the input queue; reports read from the node since it
    // was opened; reports dropped (oldest first) because the queue was full.
    [[nodiscard]] std::size_t QueuedReportCount() const;
    [[nodiscard]] std::size_t ReceivedReportCount() const noexcept { return Received_; }
    [[nodiscard]] std::size_t DroppedReportCount() const noexcept { return Dropped_; }

    // THidPlatformDevice
    [[nodiscard]] THidCaps Caps() const override;
    bool WriteReport(std::span<const std::uint8_t> report, std::size_t& written) override;
    bool BeginReadReport(std::span<std::uint8_t> buffer) override;
    [[nodiscard]] std::size_t ReadReportResult() override;
    void CancelReadReport() override;
    // Both set the depth of the one input queue; the last call wins.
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
    [[nodiscard]] int LastOpenError() const override { return LastOpenError_; }

private:
    // 0, or the error that kept the reader thread from starting.
    [[nodiscard]] int StartReader();
    void StopReader();
    void ReadLoop();
    void Deliver(std::span<const std::uint8_t> nodeReport);
    void TakeQueuedReport();
    // Any thread: remember that the device is gone and let the UI thread close
    // the node and tell the owner.
    void MarkGone();
    void FinishGone();
    void PostDataError(int error);
    // Bytes one report occupies on the node (without the ID byte when the
    // device has no report IDs).
    [[nodiscard]] std::size_t NodeInputLength() const noexcept;

    THidrawIdentity Identity_;
    int LastOpenError_ = 0;
    TFileDescriptor Node_;
    TFileDescriptor StopEvent_;
    std::thread Reader_;
    std::atomic<bool> Gone_{false};
    std::atomic<bool> GoneReported_{false};
    std::atomic<bool> DeliverToHandler_{false};
    std::atomic<std::size_t> Received_{0};
    std::atomic<std::size_t> Dropped_{0};

    mutable std::mutex QueueMutex_;
    std::deque<std::vector<std::uint8_t>> Queue_;
    std::size_t QueueDepth_ = kDefaultInputQueueDepth;

    // The read begun last (UI thread only).
    std::span<std::uint8_t> PendingBuffer_;
    bool ReadPending_ = false;
    std::size_t Delivered_ = 0;

    TDataHandler OnData_;
    TDataErrorHandler OnDataError_;
    TUnplugHandler OnUnplug_;

    // Receiver of calls posted from the reader thread; destroyed before
    // anything those calls touch, which discards the calls still queued.
    QObject Context_;
};

} // namespace tessaro
