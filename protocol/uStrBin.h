#pragma once

#include "uByteString.h"

#include <cstdint>
#include <optional>

namespace tessaro {

[[nodiscard]] TByteString PadLeft(TByteView text, char fill, int width, bool cut);
[[nodiscard]] TByteString PadRight(TByteView text, char fill, int width, bool cut);

struct TSplitResult {
    bool Ok = false;
    TByteString Left;
    TByteString Right;
};
[[nodiscard]] TSplitResult SplitAt(TByteView text, TByteView separator);

// Standard text-to-integer reading (leading spaces, sign, decimal or $/x/X/0x hex);
// std::nullopt unless it converts and lies in 0..255.
[[nodiscard]] std::optional<std::uint8_t> StrToByte(TByteView text) noexcept;

} // namespace tessaro
