#pragma once

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace tessaro {

// What the system tells about one HID device without opening it. Strings are
// UTF-8 on every platform (Linux passes the device's bytes on as they are).
struct THidDeviceInfo {
    // The platform's name of the device, enough to open it again: a node such
    // as /dev/hidraw3, or a device interface path.
    std::string Path;
    std::uint16_t VendorID = 0;
    std::uint16_t ProductID = 0;
    std::string VendorName; // the manufacturer string
    std::string ProductName;
    std::string SerialNumber;
    // Each counts the leading report-ID byte and is the largest report of its
    // direction; 0 when there is none.
    std::uint16_t InputReportByteLength = 0;
    std::uint16_t OutputReportByteLength = 0;
    // Of the first top-level collection; 0 when unknown.
    std::uint16_t UsagePage = 0;

    friend bool operator==(const THidDeviceInfo&, const THidDeviceInfo&) = default;
};

// Report lengths alone, as THidDeviceInfo holds them.
struct THidCaps {
    std::uint16_t InputReportByteLength = 0;
    std::uint16_t OutputReportByteLength = 0;
};

// Why a device could not be opened, as far as the user can do something about
// it: the platform's own error codes stay inside its backend.
enum class THidOpenError {
    None,             // open, or never tried
    PermissionDenied, // the user may not open it (EACCES, ERROR_ACCESS_DENIED)
    InUse,            // the system lets no second program open it
    Gone,             // no longer there
    Failed,           // anything else
};

// What an errno from opening a device node means to the user: the hidraw
// backend's, and the emulated devices' that play its part in tests.
[[nodiscard]] constexpr THidOpenError OpenErrorOfErrno(int error) noexcept
{
    switch (error) {
    case 0:
        return THidOpenError::None;
    case EACCES:
    case EPERM:
        return THidOpenError::PermissionDenied;
    case EBUSY:
        return THidOpenError::InUse;
    case ENOENT:
    case ENODEV:
    case ENXIO:
        return THidOpenError::Gone;
    default:
        return THidOpenError::Failed;
    }
}

// What asking for a device for one exchange gave.
enum class TDeviceClaim {
    Claimed,     // this program has it until it lets go
    InUse,       // another program (or another open of it) held it for the whole wait
    Unavailable, // not open, gone, or a node that takes no lock: the exchange goes on without one
};

// The one seam between the programs and the operating system: one HID device
// as a platform backend offers it (hid/linux on hidraw, hid/windows on the HID
// class, emulator/ in process).
// Reports always start with the report-ID byte, 0 for a device without IDs.
//
// An open device queues every input report the system gives it from the
// moment it was opened, in a queue of its own (two opens of one device each
// get every report), so that taking them never waits. The queue holds
// kDefaultInputQueueDepth reports until SetInputQueueDepth; when it is full the
// oldest report is dropped for the new one, so that the reply asked for last
// survives a burst. A depth of 0 keeps nothing: every report is dropped as it
// comes.
//
// A device calls nothing back: its owner (the controller) hears of unplugging
// through the system and tells its own owner.
//
// Any thread may call any member; calls that read or write are serialised by
// the caller (THidDevice's lock).
class THidPlatformDevice {
public:
    static constexpr std::size_t kDefaultInputQueueDepth = 128;

    THidPlatformDevice() = default;
    THidPlatformDevice(const THidPlatformDevice&) = delete;
    THidPlatformDevice& operator=(const THidPlatformDevice&) = delete;
    virtual ~THidPlatformDevice() = default;

    // Identity, strings and report lengths; the same for the device's whole life.
    [[nodiscard]] virtual const THidDeviceInfo& Info() const noexcept = 0;

    // Writes one whole output report (its length the output report length),
    // blocking until the system took it; true when all of it went out.
    virtual bool WriteReport(std::span<const std::uint8_t> report) = 0;

    // Moves the oldest queued input report into buffer (cut to its size) and
    // returns the bytes delivered; 0 at once when none is queued, or when the
    // device is not open or gone. An empty buffer takes nothing (the report
    // stays queued). Never waits.
    [[nodiscard]] virtual std::size_t TakeInputReport(std::span<std::uint8_t> buffer) = 0;

    // Waits until at least one input report is queued, at most timeout; true
    // when one is. Returns false at once when none can come (not open, gone),
    // and as soon as the device is closed or unplugged during the wait.
    [[nodiscard]] virtual bool WaitForInput(std::chrono::milliseconds timeout) = 0;

    // Depth of the input queue (see above); reports beyond a smaller depth are
    // dropped at once, oldest first.
    virtual void SetInputQueueDepth(std::size_t depth) = 0;

    // Two programs talking to one device at once take each other's replies:
    // an exchange holds the device against every other open of it, in this
    // program or another, waiting up to wait for a holder to let go (flock on
    // Linux, a named mutex on Windows). Ends when the device is closed.
    [[nodiscard]] virtual TDeviceClaim ClaimForExchange(std::chrono::milliseconds wait) = 0;
    // Ends a claim that was Claimed; harmless otherwise.
    virtual void ReleaseExchange() noexcept = 0;

    // True from the moment the system said the device is gone (unplugged, the
    // node hung up) until it is opened again.
    [[nodiscard]] virtual bool IsGone() const noexcept = 0;
    // Why the last attempt to open the device failed; None when it is open or
    // was never tried. Lets a program name the cause of a failure.
    [[nodiscard]] virtual THidOpenError LastOpenError() const noexcept = 0;

    // Its user lets go of the device (a wrapper detaching): a claim still held
    // for that user ends. The device stays open and keeps queueing; it belongs
    // to its owner as before.
    virtual void Detach() noexcept = 0;

    // Report lengths from Info().
    [[nodiscard]] THidCaps Caps() const noexcept
    {
        return THidCaps{Info().InputReportByteLength, Info().OutputReportByteLength};
    }
};

} // namespace tessaro
