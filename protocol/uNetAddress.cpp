/*
 * Converts IPv4 addresses between text and bytes, and MAC addresses to hex text. Parsing takes
 * three numbers off the front at the dots and the fourth from what is left, so StrToByte decides
 * which spellings of a number pass.
 */
#include "uNetAddress.h"

#include "uStrBin.h"

namespace tessaro {

std::optional<TIPv4Bytes> TextToIP(TByteView text)
{
    TIPv4Bytes ip{};
    TByteString rest(text);
    for (std::size_t i = 0; i < 3; ++i) {
        TSplitResult split = SplitAt(rest, ".");
        // Fails only when nothing is left, not when a dot is missing: "10.1" passes two rounds and
        // stops here in the third.
        if (!split.Ok) {
            return std::nullopt;
        }
        const std::optional<std::uint8_t> number = StrToByte(split.Left);
        if (!number) {
            return std::nullopt;
        }
        ip[i] = *number;
        rest = std::move(split.Right);
    }
    // The rest is the last number alone: a fourth dot makes it fail.
    const std::optional<std::uint8_t> last = StrToByte(rest);
    // "1.2.3" ends here, with an empty rest.
    if (!last) {
        return std::nullopt;
    }
    ip[3] = *last;
    return ip;
}

TByteString IPToText(const TIPv4Bytes& ip)
{
    TByteString text;
    for (std::size_t i = 0; i < ip.size(); ++i) {
        if (i != 0) {
            text.push_back('.');
        }
        text.append(std::to_string(ip[i]));
    }
    return text;
}

TByteString MACToText(const TMACBytes& mac, TByteView separator)
{
    static constexpr char kHexDigits[] = "0123456789ABCDEF";
    TByteString text;
    for (std::size_t i = 0; i < mac.size(); ++i) {
        if (i != 0) {
            text.append(separator);
        }
        // High half first, and two digits for every byte: 0x0A gives "0A".
        text.push_back(kHexDigits[mac[i] >> 4]);
        text.push_back(kHexDigits[mac[i] & 0x0Fu]);
    }
    return text;
}

} // namespace tessaro
