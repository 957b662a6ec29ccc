#pragma once

namespace tessaro {

// Added to a failure when the device node may not be opened. Both programs
// say the same, and point to what an installed system has: the man page.
inline constexpr const char* kPermissionDeniedHint =
    "The device cannot be opened: permission denied. The udev rule 70-tessaro.rules gives the person at the "
    "seat access (see man tessaro).";

} // namespace tessaro
