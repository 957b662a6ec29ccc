#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tessaro {

// The one byte-string type of every layer: frames, report payloads, SSID and
// pass phrase. It may hold zero bytes and is never converted to another
// character set. Its char may be signed, so read bytes through ByteAt.
using TByteString = std::string;
using TByteView = std::string_view;

[[nodiscard]] constexpr std::uint8_t ByteAt(TByteView bytes, std::size_t index) noexcept
{
    return static_cast<std::uint8_t>(bytes[index]);
}

[[nodiscard]] constexpr char ToChar(std::uint8_t value) noexcept
{
    return static_cast<char>(value);
}

} // namespace tessaro
