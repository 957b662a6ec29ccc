#pragma once

#include "uByteString.h"

#include <array>
#include <cstdint>
#include <optional>

namespace tessaro {

using TIPv4Bytes = std::array<std::uint8_t, 4>;
using TMACBytes = std::array<std::uint8_t, 6>;

// Dotted IPv4 text to bytes, byte 0 the first number; std::nullopt when not valid
// (callers that need the all-zero fallback use value_or(TIPv4Bytes{})).
[[nodiscard]] std::optional<TIPv4Bytes> TextToIP(TByteView text);
[[nodiscard]] TByteString IPToText(const TIPv4Bytes& ip);
[[nodiscard]] TByteString MACToText(const TMACBytes& mac, TByteView separator);

} // namespace tessaro
