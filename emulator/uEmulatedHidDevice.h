#pragma once

#include "uByteString.h"
#include "uDeviceAccess.h"
#include "uDeviceEmulator.h"
#include "uHidInputQueue.h"
#include "uHidPlatformDevice.h"
#include "uKorvanWifiConfiguration.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace tessaro {

// What an emulated device tells about itself; the defaults are a matching device.
struct TEmulatedHidIdentity {
    // Empty: the controller names it when it is plugged in.
    std::string Path;
    std::uint16_t VendorID = kModuleVendorID;
    std::uint16_t ProductID = kModuleProductID;
    std::string VendorName = "Emulated maker";
    std::string ProductName = "Emulated WiFi module";
    std::string SerialNumber = "EMU-0001";
};

// One HID device in process, for tests and the window's emulated controller.
// Output reports go to a TDeviceEmulator; its replies wait in a bounded input
// queue and become readable once their delivery time (steady clock) has come.
// Reads only look at the clock; they never sleep, like a read of an already
// queued report on the real system.
//
// An object is one open of the device. OpenAnother() gives another open of
// the same device, as a second open() of a hidraw node does: each open has
// its own input queue and gets a copy of every report the device sends after
// it opened; a claim of one keeps the others waiting. Any thread may use any
// open; the test hooks (faults, configuration) are for the test's thread.
class TEmulatedHidDevice final : public THidPlatformDevice {
public:
    using TClock = std::chrono::steady_clock;

    using TIdentity = TEmulatedHidIdentity;

    static constexpr THidCaps kDefaultCaps{64, 64};

    explicit TEmulatedHidDevice(TIdentity identity = {}, THidCaps caps = kDefaultCaps,
                                TKorvanWifiConfiguration configuration = {});
    ~TEmulatedHidDevice() override;

    // Another open of this device; nullptr (error says why) when it is
    // unplugged or has an open error set.
    [[nodiscard]] std::unique_ptr<TEmulatedHidDevice> OpenAnother(THidOpenError& error);

    // THidPlatformDevice
    [[nodiscard]] const THidDeviceInfo& Info() const noexcept override;
    bool WriteReport(std::span<const std::uint8_t> report) override;
    [[nodiscard]] std::size_t TakeInputReport(std::span<std::uint8_t> buffer) override;
    // Sleeps until the next report is due when that is within timeout; ends
    // early when the device is unplugged or this open closed. With nothing
    // pending and no other open of the device it returns at once: in process,
    // nobody else can make the device send while this thread waits.
    [[nodiscard]] bool WaitForInput(std::chrono::milliseconds timeout) override;
    void SetInputQueueDepth(std::size_t depth) override;
    // Waits up to wait while another open holds the device. InUse while
    // SetHeldElsewhere(true), at once: the other holder is a test's setting
    // and cannot let go during the wait.
    [[nodiscard]] TDeviceClaim ClaimForExchange(std::chrono::milliseconds wait) override;
    void ReleaseExchange() noexcept override;
    [[nodiscard]] bool IsGone() const noexcept override;
    // From the error of the last failed Open(); None when it opened or was never tried.
    [[nodiscard]] THidOpenError LastOpenError() const noexcept override;
    // Ends the claims still held.
    void Detach() noexcept override;

    // The device's side: set faults, read or set the stored configuration.
    [[nodiscard]] TDeviceEmulator& Emulator() noexcept;
    [[nodiscard]] const TDeviceEmulator& Emulator() const noexcept;

    [[nodiscard]] const TIdentity& Identity() const noexcept;
    // Also gives the emulator the new input report length. Before OpenAnother.
    void SetCaps(THidCaps caps);
    // The controller names each device it holds. Before OpenAnother.
    void SetPath(std::string path);

    // Opening, as the controller's check-out does. With an open error set (for
    // example EACCES for a node the user may not open) Open() fails, records the
    // error for LastOpenError(), and every read and write fails as well.
    void SetOpenError(int error);
    bool Open();
    // Closing, as the controller's check-in does: queued reports are dropped,
    // a claim ends, a wait ends, and reads and writes fail until Open().
    void Close() noexcept;
    // Opened and not closed since.
    [[nodiscard]] bool IsOpen() const noexcept;

    // Another program holds the device (its exchange never ends).
    void SetHeldElsewhere(bool held) noexcept;
    // Claims taken through this open and not released yet; claims taken in
    // all, through every open.
    [[nodiscard]] int ClaimsHeld() const noexcept;
    [[nodiscard]] std::size_t ClaimsTaken() const noexcept;

    // Unplugs the device: queued reports are lost, reads deliver nothing and
    // writes fail from then on, on every open.
    void Unplug();
    [[nodiscard]] bool IsUnplugged() const noexcept;

    // Puts one raw input report into the queue of every open as if the device
    // had sent it delay from now (stale replies of earlier exchanges, stray
    // reports).
    void QueueInputReport(TByteView report, std::chrono::milliseconds delay = std::chrono::milliseconds{0});
    // Reports readable now in this open's queue (their delivery time has passed).
    [[nodiscard]] std::size_t QueuedInputReports();
    // Reports whose delivery time has not come yet.
    [[nodiscard]] std::size_t PendingInputReports() const noexcept;
    // Sleeps until every pending report is due. For tests that model a user who
    // acts again only after a late reply has arrived.
    void WaitForPendingReports() const;
    [[nodiscard]] std::size_t InputQueueDepth() const noexcept;
    // Reports lost because the queue was full (the oldest goes first).
    [[nodiscard]] std::size_t DroppedInputReports() const noexcept;
    // Output reports the device took, through every open.
    [[nodiscard]] std::size_t OutputReportsWritten() const noexcept;

private:
    struct TPendingReport {
        TClock::time_point Due;
        TByteString Report;
    };
    // The device itself, shared by its opens.
    struct TCore;

    explicit TEmulatedHidDevice(std::shared_ptr<TCore> core);

    // These run with the core's mutex held.
    [[nodiscard]] bool UsableLocked() const noexcept;
    void DeliverDueReportsLocked();
    void QueueLocked(TClock::time_point due, TByteString report);
    void EndClaimsLocked() noexcept;

    std::shared_ptr<TCore> Core_;
    THidDeviceInfo Info_;
    std::vector<TPendingReport> Pending_; // ordered by Due, ties in sending order
    // Reports whose delivery time has come, as the system would queue them.
    THidReportQueue Arrived_;
    int LastOpenError_ = 0;
    bool Open_ = false;
    bool Closed_ = false;
    int ClaimsHeld_ = 0;
};

} // namespace tessaro
