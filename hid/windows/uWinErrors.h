#pragma once

#include "uHidPlatformDevice.h"

namespace tessaro {

// Why an open failed, from its Win32 error code, as both programs word it:
// ERROR_ACCESS_DENIED the user may not open the device, ERROR_SHARING_VIOLATION
// another program opened it without sharing, a missing device gone.
[[nodiscard]] THidOpenError OpenErrorFromWinError(unsigned long error) noexcept;

// True for the errors an open device's read or write ends with once the
// device is no longer there. Windows has no one code for it: the HID class
// answers ERROR_DEVICE_NOT_CONNECTED, a handle whose device was removed
// (delete pending) ERROR_ACCESS_DENIED, and a driver being torn down several
// others. The owner asks the system whether the device is still present.
[[nodiscard]] bool IsGoneWinError(unsigned long error) noexcept;

} // namespace tessaro
