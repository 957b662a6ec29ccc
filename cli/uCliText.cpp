/*
 * Checks untrusted bytes and turns them into text a person can read, and reads hex and address
 * text back strictly. One helper measures the UTF-8 sequence at a position, and both the validity
 * check and the terminal escaping walk their input by the length it gives. A length of 0 ends the
 * check with false, while the escaping writes out that one byte and goes on. The parsers return
 * nothing rather than a partial result. No state is kept between calls.
 */
#include "uCliText.h"

#include <cstdint>
#include <cstdio>

namespace tessaro {

namespace {

// Length of the valid UTF-8 sequence that starts at position, 0 when there is none.
std::size_t SequenceLength(TByteView bytes, std::size_t position) noexcept
{
    // The position must lie inside bytes; the loops of both callers see to that.
    const std::uint8_t lead = ByteAt(bytes, position);
    std::size_t length = 0;
    std::uint8_t low = 0x80;
    std::uint8_t high = 0xBF;
    if (lead < 0x80) {
        return 1;
    }
    // 0xC0 and 0xC1 could only begin overlong forms of ASCII, and 0x80 to 0xBF only continue a
    // sequence, so none of them may lead.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) {
            low = 0xA0; // shorter forms are overlong
        } else if (lead == 0xED) {
            high = 0x9F; // U+D800 to U+DFFF are surrogates
        }
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) {
            low = 0x90;
        } else if (lead == 0xF4) {
            high = 0x8F; // nothing above U+10FFFF
        }
    } else {
        return 0;
    }
    // A sequence cut short by the end is invalid; this must come before the loop reads its later
    // bytes.
    if (position + length > bytes.size()) {
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        const std::uint8_t next = ByteAt(bytes, position + i);
        // The narrowed bounds hold for the second byte only: E0 9F 80 fails because 9F is below
        // A0, while E1 9F 80 passes.
        if (next < (i == 1 ? low : 0x80) || next > (i == 1 ? high : 0xBF)) {
            return 0;
        }
    }
    return length;
}

void AppendHexEscape(std::string& text, std::uint8_t byte)
{
    char escape[5];
    std::snprintf(escape, sizeof escape, "\\x%02X", byte);
    text += escape;
}

int HexValue(char c) noexcept
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

} // namespace

bool IsHiddenControl(TByteView sequence) noexcept
{
    // Expects one whole valid sequence. Single-byte controls give false here, so EscapeForTerminal
    // tests for them itself.
    if (sequence.size() == 2) {
        // U+0080 to U+009F, the C1 controls: a terminal acts on them too.
        return ByteAt(sequence, 0) == 0xC2 && ByteAt(sequence, 1) < 0xA0;
    }
    if (sequence.size() != 3 || ByteAt(sequence, 0) != 0xE2) {
        return false;
    }
    // U+202A to U+202E and U+2066 to U+2069 reorder the text around them, so
    // that what is shown is not what the bytes say.
    const std::uint8_t second = ByteAt(sequence, 1);
    const std::uint8_t third = ByteAt(sequence, 2);
    return (second == 0x80 && third >= 0xAA && third <= 0xAE) || (second == 0x81 && third >= 0xA6 && third <= 0xA9);
}

bool IsValidUtf8(TByteView bytes) noexcept
{
    for (std::size_t position = 0; position < bytes.size();) {
        const std::size_t length = SequenceLength(bytes, position);
        if (length == 0) {
            return false;
        }
        position += length;
    }
    return true;
}

std::string EscapeForTerminal(TByteView bytes)
{
    std::string text;
    text.reserve(bytes.size());
    for (std::size_t position = 0; position < bytes.size();) {
        const std::uint8_t byte = ByteAt(bytes, position);
        const std::size_t length = SequenceLength(bytes, position);
        // Doubled so that a backslash in the input cannot pass for an escape made here.
        if (byte == '\\') {
            text += "\\\\";
            ++position;
        } else if (length == 0 || byte < 0x20 || byte == 0x7F) {
            // Skips one byte only, so a valid character after a broken lead survives: E2 41
            // becomes \xE2 followed by A.
            AppendHexEscape(text, byte);
            ++position;
        } else if (IsHiddenControl(bytes.substr(position, length))) {
            for (std::size_t i = 0; i < length; ++i) {
                AppendHexEscape(text, ByteAt(bytes, position + i));
            }
            position += length;
        } else {
            text.append(bytes.substr(position, length));
            position += length;
        }
    }
    return text;
}

std::string ToHex(TByteView bytes)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const std::uint8_t byte = ByteAt(bytes, i);
        text.push_back(kDigits[byte >> 4]);
        text.push_back(kDigits[byte & 0x0F]);
    }
    return text;
}

std::optional<TByteString> FromHex(std::string_view text)
{
    if (text.size() % 2 != 0) {
        return std::nullopt;
    }
    TByteString bytes;
    bytes.reserve(text.size() / 2);
    // The even length checked above keeps i + 1 in range.
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const int high = HexValue(text[i]);
        const int low = HexValue(text[i + 1]);
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        bytes.push_back(ToChar(static_cast<std::uint8_t>(high * 16 + low)));
    }
    return bytes;
}

std::optional<TIPv4Bytes> ParseDottedDecimal(std::string_view text)
{
    TIPv4Bytes address{};
    for (std::size_t part = 0; part < address.size(); ++part) {
        if (part > 0) {
            if (text.empty() || text.front() != '.') {
                return std::nullopt;
            }
            text.remove_prefix(1);
        }
        std::size_t digits = 0;
        unsigned value = 0;
        // Reads up to four digits, enough to notice a part that is too long while value stays at
        // 9999 or less.
        while (digits < text.size() && digits < 4 && text[digits] >= '0' && text[digits] <= '9') {
            value = value * 10 + static_cast<unsigned>(text[digits] - '0');
            ++digits;
        }
        // The digits are still in text, so front() is the part's first one: "0" passes, "01" does
        // not.
        if (digits == 0 || digits > 3 || value > 255 || (digits > 1 && text.front() == '0')) {
            return std::nullopt;
        }
        address[part] = static_cast<std::uint8_t>(value);
        text.remove_prefix(digits);
    }
    // Rejects whatever follows the fourth number, such as a blank or a fifth part.
    if (!text.empty()) {
        return std::nullopt;
    }
    return address;
}

} // namespace tessaro
