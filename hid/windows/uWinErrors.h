#pragma once

namespace tessaro {

// The errno that means the same as a Win32 error code, so that both programs
// word a failure alike on every platform (EACCES: access denied; EBUSY:
// another program opened the device without sharing it; ENODEV: gone). Codes
// with no closer meaning give EIO.
[[nodiscard]] int ErrnoFromWinError(unsigned long error) noexcept;

// True for the errors an open device's read or write ends with once the
// device is no longer there. Windows has no one code for it: the HID class
// answers ERROR_DEVICE_NOT_CONNECTED, a handle whose device was removed
// (delete pending) ERROR_ACCESS_DENIED, and a driver being torn down several
// others. The owner asks the system whether the device is still present.
[[nodiscard]] bool IsGoneWinError(unsigned long error) noexcept;

} // namespace tessaro
