/*
 * Writes configurations and frames as labelled fields in braces, with byte values in decimal. The
 * record printers hand their byte strings to PrintBytes and their fixed-size addresses to
 * PrintParts. Text fields appear as numbers too, so that zero and unprintable bytes stay visible:
 * "ab" prints as [97 98].
 */
#pragma once

// Readable failure output for the records tests compare (found by
// argument-dependent lookup): the bytes of every field, not gtest's dump of
// the object's memory.

#include "uKorvanWifiConfiguration.h"
#include "uOrvix97.h"

#include <cstddef>
#include <cstdint>
#include <ostream>

namespace tessaro {

namespace test {

inline void PrintBytes(TByteView bytes, std::ostream* out)
{
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        *out << (i == 0 ? "" : " ") << static_cast<int>(ByteAt(bytes, i));
    }
}

// Puts a space before every part, so the caller's label must not end in one: " IP" followed by 10,
// 0, 0, 1 gives " IP 10 0 0 1". The cast keeps a std::uint8_t from being printed as a character.
template <typename TParts>
void PrintParts(const TParts& parts, std::ostream* out)
{
    for (const std::uint8_t part : parts) {
        *out << ' ' << static_cast<int>(part);
    }
}

} // namespace test

inline void PrintTo(const TKorvanWifiConfiguration& configuration, std::ostream* out)
{
    *out << "{SSID [";
    test::PrintBytes(configuration.SSID, out);
    *out << "] Password [";
    test::PrintBytes(configuration.Password, out);
    *out << "] Security " << static_cast<int>(configuration.Security) << " DHCP " << configuration.DHCP << " IP";
    test::PrintParts(configuration.IP, out);
    *out << " Mask";
    test::PrintParts(configuration.Mask, out);
    *out << " MAC";
    test::PrintParts(configuration.MAC, out);
    *out << '}';
}

// Length is printed as stored, not worked out from Data, so a mismatch between them shows in the
// output.
inline void PrintTo(const TOrvixFormat97& frame, std::ostream* out)
{
    *out << "{Prefix " << static_cast<int>(frame.Prefix) << " FormatCode " << static_cast<int>(frame.FormatCode)
         << " Length " << frame.Length << " Address " << static_cast<int>(frame.Address) << " Tag "
         << static_cast<int>(frame.Tag) << " Code " << static_cast<int>(frame.Code) << " Data [";
    test::PrintBytes(frame.Data, out);
    *out << "] Checksum " << static_cast<int>(frame.Checksum) << " Terminator " << static_cast<int>(frame.Terminator)
         << '}';
}

} // namespace tessaro
