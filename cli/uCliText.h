#pragma once

#include "uByteString.h"

#include <optional>
#include <string>

namespace tessaro {

// Strict UTF-8 (RFC 3629): no overlong forms, no surrogates, nothing above
// U+10FFFF. A text that passes comes back byte for byte from any decoder.
[[nodiscard]] bool IsValidUtf8(TByteView bytes) noexcept;

// Device bytes for a terminal: valid UTF-8 as it is, every other byte, every
// control character and the backslash as \xNN (\\ for the backslash), so that
// a device or a sysfs string can neither garble the terminal nor hide a byte.
[[nodiscard]] std::string EscapeForTerminal(TByteView bytes);

// Two lower-case hex digits per byte, and back (either case; none when the
// text has an odd length or a character that is not a hex digit).
[[nodiscard]] std::string ToHex(TByteView bytes);
[[nodiscard]] std::optional<TByteString> FromHex(std::string_view text);

} // namespace tessaro
