#pragma once

#include "uByteString.h"
#include "uHidPlatformDevice.h"
#include "uSynchronizer.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace tessaro {

// Sends a byte string as a run of HID output reports (report ID, length byte,
// slice) and joins the slices of the input reports already queued.
// Does not own the platform device.
//
// Any thread may call any member; calls on one wrapper are serialised by its
// lock, so one platform device is used by one thread at a time.
class THidDevice {
public:
    // Reports DiscardInput takes at most in one call: a device that never
    // stops sending cannot hold the caller for ever.
    static constexpr std::size_t kMaxDiscardedReports = 1024;

    THidDevice();
    // Detaches the device; never throws (an error doing so goes to
    // ReportUnraisedError).
    ~THidDevice();
    THidDevice(const THidDevice&) = delete;
    THidDevice& operator=(const THidDevice&) = delete;

    void SetDevice(THidPlatformDevice* device);
    [[nodiscard]] THidPlatformDevice* GetDevice();

    bool WriteData(TByteView data);
    // Holds the lock exclusively: it takes reports out of the device's queue.
    [[nodiscard]] TByteString ReadData();
    // Throws away every input report already queued, valid or not (ReadData
    // stops at the first without payload); returns how many.
    std::size_t DiscardInput();
    // Blocks until an input report is queued, at most timeout; false with no
    // device or when none came.
    [[nodiscard]] bool WaitForInput(std::chrono::milliseconds timeout);

    // The device held against other programs for one exchange; Unavailable
    // with no device attached. Each Claimed needs its ReleaseExchange, on the
    // same thread. Exchanges of other threads through this wrapper wait for
    // it too: the node's lock would be granted again to the descriptor that
    // holds it.
    [[nodiscard]] TDeviceClaim ClaimForExchange(std::chrono::milliseconds wait);
    void ReleaseExchange() noexcept;

private:
    void SetDeviceLocked(THidPlatformDevice* device);
    [[nodiscard]] bool WriteDataLocked(TByteView data);
    [[nodiscard]] TByteString ReadDataLocked();
    bool WriteReport(THidPlatformDevice& device, TByteView slice, std::size_t reportLength);
    TByteString ReadReport(THidPlatformDevice& device, std::size_t reportLength);

    // Lets the next thread's exchange begin.
    void EndTurn() noexcept;

    THidPlatformDevice* Device_ = nullptr;
    TMultiReadExclusiveWriteSynchronizerExtended Lock_;

    // The thread whose exchange holds the device (none: free). Waited for
    // apart from Lock_, which that exchange needs for its reads and writes.
    std::mutex TurnMutex_;
    std::condition_variable TurnFree_;
    std::thread::id TurnHolder_;
};

} // namespace tessaro
