#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tessaro {

// Bus, vendor and product of a HID device as the kernel names them in the
// HID_ID line of its uevent.
struct THidIdentity {
    std::uint16_t Bus = 0;
    std::uint16_t VendorID = 0;
    std::uint16_t ProductID = 0;
};

// Parses a HID_ID value such as "0003:00002047:00000301" (bus:vendor:product,
// hex fields of up to 32 bits; the low 16 bits are kept). Empty when malformed.
[[nodiscard]] std::optional<THidIdentity> ParseHidId(std::string_view text) noexcept;

// Value of the first KEY=value line of uevent text whose key is key (case
// matters; blanks around key and value and a CR before the LF are dropped);
// empty when there is no such line. A present but empty value is "".
[[nodiscard]] std::optional<std::string> UeventValue(std::string_view uevent, std::string_view key);

} // namespace tessaro
