#include "uHidIdentity.h"

#include <array>
#include <cstddef>

namespace tessaro {

namespace {

[[nodiscard]] bool IsBlank(char c) noexcept
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

[[nodiscard]] std::string_view Trim(std::string_view text) noexcept
{
    while (!text.empty() && IsBlank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && IsBlank(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

[[nodiscard]] std::optional<std::uint32_t> HexDigit(char c) noexcept
{
    if (c >= '0' && c <= '9') {
        return static_cast<std::uint32_t>(c - '0');
    }
    if (c >= 'a' && c <= 'f') {
        return static_cast<std::uint32_t>(c - 'a' + 10);
    }
    if (c >= 'A' && c <= 'F') {
        return static_cast<std::uint32_t>(c - 'A' + 10);
    }
    return std::nullopt;
}

// One field of 1 to 8 hex digits, nothing else (no sign, no 0x, no blanks).
[[nodiscard]] std::optional<std::uint32_t> ParseHexField(std::string_view field) noexcept
{
    if (field.empty() || field.size() > 8) {
        return std::nullopt;
    }
    std::uint32_t value = 0;
    for (const char c : field) {
        const auto digit = HexDigit(c);
        if (!digit) {
            return std::nullopt;
        }
        value = (value << 4) | *digit;
    }
    return value;
}

} // namespace

std::optional<THidIdentity> ParseHidId(std::string_view text) noexcept
{
    text = Trim(text);
    std::array<std::uint32_t, 3> fields{};
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const std::size_t colon = text.find(':');
        const bool last = i + 1 == fields.size();
        // Exactly three fields: a colon after each but the last.
        if (last != (colon == std::string_view::npos)) {
            return std::nullopt;
        }
        const auto value = ParseHexField(text.substr(0, colon));
        if (!value) {
            return std::nullopt;
        }
        fields[i] = *value;
        text = last ? std::string_view{} : text.substr(colon + 1);
    }
    // The kernel's bus type is 16 bits wide; a wider one is not a HID_ID.
    if (fields[0] > 0xFFFF) {
        return std::nullopt;
    }
    // Vendor and product are 32-bit fields in the kernel, but the IDs of every
    // HID bus are 16 bits, in the low half.
    THidIdentity identity;
    identity.Bus = static_cast<std::uint16_t>(fields[0]);
    identity.VendorID = static_cast<std::uint16_t>(fields[1] & 0xFFFF);
    identity.ProductID = static_cast<std::uint16_t>(fields[2] & 0xFFFF);
    return identity;
}

std::optional<std::string> UeventValue(std::string_view uevent, std::string_view key)
{
    key = Trim(key);
    if (key.empty()) {
        return std::nullopt;
    }
    while (!uevent.empty()) {
        const std::size_t end = uevent.find('\n');
        const std::string_view line = uevent.substr(0, end);
        uevent = end == std::string_view::npos ? std::string_view{} : uevent.substr(end + 1);

        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos) {
            continue;
        }
        if (Trim(line.substr(0, equals)) == key) {
            return std::string(Trim(line.substr(equals + 1)));
        }
    }
    return std::nullopt;
}

} // namespace tessaro
