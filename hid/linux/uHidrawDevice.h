#pragma once

#include "uFileDescriptor.h"
#include "uHidPlatformDevice.h"
#include "uHidReportDescriptor.h"
#include "uHidSystemDevice.h"
#include "uHidrawReader.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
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
// report into the device's queue. Every open descriptor of a hidraw node gets
// its own copy of each input report: two devices of one node each see every
// reply.
//
// Reports towards THidDevice always start with the report ID. A device without
// report IDs reads and writes bare data on hidraw; this class adds and strips
// the zero ID byte.
//
// A node that fails (hang-up, EIO, end of file) is closed; the device stays
// what it was and the next Open() opens the node again. Whoever owns the device
// hears of the failure through the node-failure handler and can ask the system
// whether the device is still there.
class THidrawDevice final : public THidSystemDevice {
public:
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

    [[nodiscard]] const THidrawIdentity& Identity() const noexcept { return Identity_; }
    // errno of the last failed Open(), 0 when it opened or was never tried.
    [[nodiscard]] int LastOpenErrno() const noexcept { return LastOpenError_; }

    // THidPlatformDevice
    [[nodiscard]] const THidDeviceInfo& Info() const noexcept override { return Info_; }
    // flock(2) on the node, the convention udev itself honours for device
    // nodes; it ends with the descriptor when the node is closed.
    [[nodiscard]] TDeviceClaim ClaimForExchange(std::chrono::milliseconds wait) override;
    [[nodiscard]] THidOpenError LastOpenError() const noexcept override;

private:
    // THidSystemDevice
    [[nodiscard]] bool HandleOpenLocked() const noexcept override { return Node_.IsOpen(); }
    [[nodiscard]] bool OpenHandleLocked() override;
    [[nodiscard]] bool StartReaderLocked(std::uint64_t generation) override;
    void CloseHandleLocked() noexcept override;
    [[nodiscard]] bool WriteLocked(std::span<const std::uint8_t> report) override;
    void LetGoOfClaimLocked(bool handleHoldsIt) noexcept override;

    // 0, or the error that kept the reader from watching the node.
    [[nodiscard]] int WatchLocked(std::uint64_t generation);
    // On the reader's thread: one report from the node, or its failure;
    // false once nothing more can be read from it.
    [[nodiscard]] bool OnReadable(int fd, short events, std::uint64_t generation);
    void Deliver(std::span<const std::uint8_t> nodeReport);
    // Bytes one report occupies on the node (without the ID byte when the
    // device has no report IDs).
    [[nodiscard]] std::size_t NodeInputLength() const noexcept;

    THidrawIdentity Identity_;
    THidDeviceInfo Info_;
    std::atomic<int> LastOpenError_{0};

    // The node and its reader, under the I/O lock.
    TFileDescriptor Node_;
    // The reader's watch of Node_, 0 when none.
    std::uint64_t Watch_ = 0;
    // The reader's buffer for one report from the node; its thread alone uses it.
    std::vector<std::uint8_t> NodeBuffer_;
};

} // namespace tessaro
