/*
 * Pads, splits and parses byte strings for the protocol code. Widths and positions count bytes,
 * not characters, and the text results are copies that do not depend on the input's lifetime. Bad
 * input is reported through the return value, by Ok or an empty optional.
 */
#include "uStrBin.h"

namespace tessaro {

TByteString PadLeft(TByteView text, char fill, int width, bool cut)
{
    // Handled before the cast below, which would turn -1 into a huge size.
    if (width <= 0) {
        return cut ? TByteString() : TByteString(text);
    }
    const auto target = static_cast<std::size_t>(width);
    if (text.size() < target) {
        TByteString result(target - text.size(), fill);
        result.append(text);
        return result;
    }
    if (cut) {
        // Cuts at the front, where the padding would go: "abcde" at width 3 becomes "cde".
        return TByteString(text.substr(text.size() - target));
    }
    return TByteString(text);
}

TByteString PadRight(TByteView text, char fill, int width, bool cut)
{
    if (width <= 0) {
        return cut ? TByteString() : TByteString(text);
    }
    const auto target = static_cast<std::size_t>(width);
    if (text.size() < target) {
        TByteString result(text);
        result.append(target - text.size(), fill);
        return result;
    }
    if (cut) {
        // Cuts at the end instead: "abcde" at width 3 becomes "abc".
        return TByteString(text.substr(0, target));
    }
    return TByteString(text);
}

TSplitResult SplitAt(TByteView text, TByteView separator)
{
    TSplitResult result;
    if (text.empty()) {
        return result;
    }
    // Ok tells that there was text to split, not that the separator was found.
    result.Ok = true;
    // An empty separator occurs nowhere, like a missing one.
    const std::size_t at = separator.empty() ? TByteView::npos : text.find(separator);
    if (at == TByteView::npos) {
        result.Left = TByteString(text);
        return result;
    }
    result.Left = TByteString(text.substr(0, at));
    // Only the first separator splits: "1.2.3" gives "1" and "2.3". One at the very end leaves
    // Right empty.
    result.Right = TByteString(text.substr(at + separator.size()));
    return result;
}

namespace {

// Gives -1 for a character that is no digit in the base, so "a" is 10 in base 16 but fails in base
// 10.
[[nodiscard]] int DigitValue(char c, unsigned base) noexcept
{
    int value = -1;
    if (c >= '0' && c <= '9') {
        value = c - '0';
    } else if (base == 16 && c >= 'a' && c <= 'f') {
        value = c - 'a' + 10;
    } else if (base == 16 && c >= 'A' && c <= 'F') {
        value = c - 'A' + 10;
    }
    return value;
}

} // namespace

std::optional<std::uint8_t> StrToByte(TByteView text) noexcept
{
    // Accepts leading spaces, one sign, a hex prefix and then digits up to the end, in that order;
    // a trailing space fails.
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ') {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    unsigned base = 10;
    if (i < text.size() && (text[i] == '$' || text[i] == 'x' || text[i] == 'X')) {
        base = 16;
        ++i;
    } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    // Also reached by a sign or prefix alone, such as "-" or "0x".
    if (i == text.size()) {
        return std::nullopt; // no digits at all
    }
    unsigned value = 0;
    for (; i < text.size(); ++i) {
        const int digit = DigitValue(text[i], base);
        if (digit < 0) {
            return std::nullopt;
        }
        value = value * base + static_cast<unsigned>(digit);
        // Tested after each digit, so value never exceeds 255 * 16 + 15 = 4095 and cannot wrap,
        // however long the text.
        if (value > 0xFFu) {
            return std::nullopt; // out of range however many digits follow
        }
    }
    // "-0" is the only negative value that fits a byte.
    if (negative && value != 0) {
        return std::nullopt;
    }
    return static_cast<std::uint8_t>(value);
}

} // namespace tessaro
