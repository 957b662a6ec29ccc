#pragma once

#include "uByteString.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>

namespace tessaro {

// One decoded format-97 frame. Owns its Data.
struct TOrvixFormat97 {
    std::uint8_t Prefix = 0;
    std::uint8_t FormatCode = 0;
    std::uint16_t Length = 0;
    std::uint8_t Address = 0;
    std::uint8_t Tag = 0;
    std::uint8_t Code = 0;
    TByteString Data;
    std::uint8_t Checksum = 0;
    std::uint8_t Terminator = 0;

    friend bool operator==(const TOrvixFormat97&, const TOrvixFormat97&) = default;
};

// Raised when a frame that passed CheckFrame97 cannot be decoded.
class EOrvixFormat97Error : public std::runtime_error {
public:
    EOrvixFormat97Error();
};

inline constexpr std::uint8_t kFrame97Prefix = 0x2A;
inline constexpr std::uint8_t kFrame97FormatCode = 0x61;
inline constexpr std::uint8_t kFrame97Terminator = 0x0D;
// The 16-bit Length counts the data plus five header and trailer bytes.
inline constexpr std::size_t kFrame97MaxData = 65530;

[[nodiscard]] std::uint8_t FrameChecksum(TByteView bytes) noexcept;
// Throws std::length_error when data is longer than kFrame97MaxData.
[[nodiscard]] TByteString BuildFrame97(std::uint8_t address, std::uint8_t tag, std::uint8_t code, TByteView data);
// 0 when candidate is one whole valid frame, else the number of the first failed test (1..6).
[[nodiscard]] std::uint16_t CheckFrame97(TByteView candidate) noexcept;
// Throws EOrvixFormat97Error.
[[nodiscard]] TOrvixFormat97 DecodeFrame97(TByteView frame);
// First valid frame in buffer; std::nullopt when there is none. Throws EOrvixFormat97Error
// when the first valid candidate cannot be decoded.
[[nodiscard]] std::optional<TOrvixFormat97> FindFrame97(TByteView buffer);

} // namespace tessaro
