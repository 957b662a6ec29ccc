#pragma once

#include "uByteString.h"
#include "uNetAddress.h"

#include <optional>
#include <string>

namespace tessaro {

// Strict UTF-8 (RFC 3629): no overlong forms, no surrogates, nothing above
// U+10FFFF. A text that passes comes back byte for byte from any decoder.
[[nodiscard]] bool IsValidUtf8(TByteView bytes) noexcept;

// Whether one UTF-8 sequence is a character a terminal acts on or that hides
// what a text says: a C1 control (U+0080 to U+009F) or a bidirectional
// override or isolate (U+202A to U+202E, U+2066 to U+2069).
[[nodiscard]] bool IsHiddenControl(TByteView sequence) noexcept;

// Device bytes for a terminal: valid UTF-8 as it is, every other byte, every
// control character (C0, C1, bidirectional overrides: each of its bytes) and
// the backslash as \xNN (\\ for the backslash), so that
// a device or a sysfs string can neither garble the terminal nor hide a byte.
[[nodiscard]] std::string EscapeForTerminal(TByteView bytes);

// Two lower-case hex digits per byte, and back (either case; none when the
// text has an odd length or a character that is not a hex digit).
[[nodiscard]] std::string ToHex(TByteView bytes);
[[nodiscard]] std::optional<TByteString> FromHex(std::string_view text);

// An IPv4 address as four decimal numbers 0 to 255 joined by dots, each
// without a sign, blanks or a leading zero ("10.0.0.1", not "010.0.0.1",
// "0x0a.0.0.1" or " 10.0.0.1"): the one form of an address a person or a
// program is sure to mean. None for any other text.
[[nodiscard]] std::optional<TIPv4Bytes> ParseDottedDecimal(std::string_view text);

} // namespace tessaro
