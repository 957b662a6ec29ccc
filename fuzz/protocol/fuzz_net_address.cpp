// Address and byte texts typed by the user.
#include "uNetAddress.h"
#include "uStrBin.h"

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>

namespace {

using tessaro::TByteString;
using tessaro::TByteView;

void Require(bool condition)
{
    if (!condition) {
        std::abort();
    }
}

// A second reading of the byte syntax, built on the standard number parser.
std::optional<std::uint8_t> PlainStrToByte(TByteView text)
{
    // Only spaces are skipped, not tabs or other blanks; empty or all-space text gives no value.
    std::size_t i = text.find_first_not_of(' ');
    if (i == TByteView::npos) {
        return std::nullopt;
    }
    bool negative = false;
    if (text[i] == '+' || text[i] == '-') {
        negative = text[i] == '-';
        ++i;
    }
    int base = 10;
    const TByteView rest = text.substr(i);
    // The sign comes before the base prefix, so "-$0" is read as hex zero. One prefix at most is
    // removed: "$0x10" fails because from_chars stops at the x.
    if (rest.starts_with("0x") || rest.starts_with("0X")) {
        base = 16;
        i += 2;
    } else if (!rest.empty() && (rest[0] == '$' || rest[0] == 'x' || rest[0] == 'X')) {
        base = 16;
        i += 1;
    }
    const TByteView digits = text.substr(i);
    if (digits.empty() || digits[0] == '+' || digits[0] == '-') {
        return std::nullopt;
    }
    unsigned long long value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
    // Requiring end at the last character refuses trailing text, even a space. A minus passes only
    // with zero: "-0" gives 0, "-1" gives nothing.
    if (error != std::errc() || end != digits.data() + digits.size() || value > 255 || (negative && value != 0)) {
        return std::nullopt;
    }
    return static_cast<std::uint8_t>(value);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const TByteView text(reinterpret_cast<const char*>(data), size);

    // Both sides are optionals, so they must agree on refusal as well as on the value.
    Require(tessaro::StrToByte(text) == PlainStrToByte(text));

    // Addresses are compared rather than texts, so the input may be spelled differently from what
    // IPToText writes.
    if (const std::optional<tessaro::TIPv4Bytes> ip = tessaro::TextToIP(text)) {
        Require(tessaro::TextToIP(tessaro::IPToText(*ip)) == ip);
    }
    if (size >= 6) {
        tessaro::TMACBytes mac{};
        tessaro::TIPv4Bytes ip{};
        for (std::size_t i = 0; i < mac.size(); ++i) {
            mac[i] = data[i];
        }
        for (std::size_t i = 0; i < ip.size(); ++i) {
            ip[i] = data[i];
        }
        Require(tessaro::TextToIP(tessaro::IPToText(ip)) == ip);
        // Bytes after the sixth form the separator, which appears five times between six
        // two-character bytes: size 7 gives 12 + 5 = 17.
        Require(tessaro::MACToText(mac, text.substr(6)).size() == 12 + 5 * (size - 6));
    }
    return 0;
}
