#pragma once

#include <cstddef>
#include <cstdint>

namespace tessaro {

// The kind of device both programs serve.
inline constexpr std::uint16_t kModuleVendorID = 0x2047;
inline constexpr std::uint16_t kModuleProductID = 0x0301;

[[nodiscard]] constexpr bool IsModule(std::uint16_t vendorID, std::uint16_t productID) noexcept
{
    return vendorID == kModuleVendorID && productID == kModuleProductID;
}

// Input reports the system queues for an open module: a reply never overflows it.
inline constexpr std::size_t kInputQueueDepth = 128;

// Added to a failure when the device node may not be opened. Both programs
// say the same, and point to what an installed system has: the man page.
inline constexpr const char* kPermissionDeniedHint =
    "The device cannot be opened: permission denied. The udev rule 70-tessaro.rules gives the person at the "
    "seat access (see man tessaro).";

// Added to a failure when another program held the device for the whole wait.
inline constexpr const char* kDeviceInUseText = "The device is in use by another program.";

} // namespace tessaro
