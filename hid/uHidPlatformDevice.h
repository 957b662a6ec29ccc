#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

namespace tessaro {

// Report lengths as the platform gives them: each counts the leading report-ID
// byte and is the largest report of its direction; 0 when there is none.
struct THidCaps {
    std::uint16_t InputReportByteLength = 0;
    std::uint16_t OutputReportByteLength = 0;
};

// What asking for a device for one exchange gave.
enum class TDeviceClaim {
    Claimed,     // this program has it until it lets go
    InUse,       // another program (or another descriptor) held it for the whole wait
    Unavailable, // not open, gone, or a node that takes no lock: the exchange goes on without one
};

// The one seam between THidDevice and the operating system: one HID device as
// the platform offers it. Implemented on hidraw (hid/) and in-process for tests
// (emulator/). Reports always start with the report ID byte.
class THidPlatformDevice {
public:
    using TDataHandler = std::function<void(std::span<const std::uint8_t> report)>;
    using TDataErrorHandler = std::function<void(int error)>;
    using TUnplugHandler = std::function<void()>;

    THidPlatformDevice() = default;
    THidPlatformDevice(const THidPlatformDevice&) = delete;
    THidPlatformDevice& operator=(const THidPlatformDevice&) = delete;
    virtual ~THidPlatformDevice() = default;

    [[nodiscard]] virtual THidCaps Caps() const = 0;

    // Blocking write of one whole output report; false on failure. written
    // receives the number of bytes the system took.
    virtual bool WriteReport(std::span<const std::uint8_t> report, std::size_t& written) = 0;

    // Starts a read of one queued input report into buffer without blocking;
    // false when no read can be started (device gone, not open).
    virtual bool BeginReadReport(std::span<std::uint8_t> buffer) = 0;
    // Bytes the read begun last has delivered so far; never waits. 0 when no
    // report was queued.
    [[nodiscard]] virtual std::size_t ReadReportResult() = 0;
    // Cancels the read begun last when it delivered nothing.
    virtual void CancelReadReport() = 0;

    // Waits until at least one input report is queued, at most timeout; true
    // when one is. Returns false at once when none can come (not open, gone).
    [[nodiscard]] virtual bool WaitForInput(std::chrono::milliseconds timeout) = 0;

    // Two programs talking to one device at once take each other's replies:
    // an exchange holds the device against every other open descriptor of it,
    // waiting up to wait for a holder to let go.
    [[nodiscard]] virtual TDeviceClaim ClaimForExchange(std::chrono::milliseconds wait) = 0;
    // Ends a claim that was Claimed; harmless otherwise.
    virtual void ReleaseExchange() noexcept = 0;

    // Depth of the input report queue, for the blocking and the overlapped path.
    virtual void SetNumInputBuffers(std::size_t count) = 0;
    virtual void SetNumOverlappedBuffers(std::size_t count) = 0;

    // Pass an empty function to clear a handler. Clearing the data handler also
    // stops any background delivery to it.
    virtual void SetOnData(TDataHandler handler) = 0;
    virtual void SetOnDataError(TDataErrorHandler handler) = 0;
    virtual void SetOnUnplug(TUnplugHandler handler) = 0;

    [[nodiscard]] virtual std::uint16_t VendorID() const = 0;
    [[nodiscard]] virtual std::uint16_t ProductID() const = 0;
    [[nodiscard]] virtual std::string VendorName() const = 0;
    [[nodiscard]] virtual std::string ProductName() const = 0;
    [[nodiscard]] virtual std::string SerialNumber() const = 0;

    // errno of the last failed attempt to open the device (EACCES when the user
    // may not open the node), 0 when it is open or was never tried. Lets the
    // window name the cause of a failure.
    [[nodiscard]] virtual int LastOpenError() const { return 0; }
};

} // namespace tessaro
