#pragma once

#include <string>
#include <string_view>

namespace tessaro {

// The program speaks UTF-8; Windows' W functions speak UTF-16. Both convert
// at that edge only. Ill-formed input becomes U+FFFD rather than failing: a
// device string is shown, never trusted.
[[nodiscard]] std::wstring WideFromUtf8(std::string_view text);
[[nodiscard]] std::string Utf8FromWide(std::wstring_view text);

} // namespace tessaro
