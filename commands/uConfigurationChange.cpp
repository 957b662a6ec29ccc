#include "uConfigurationChange.h"

#include <cctype>

namespace tessaro {

namespace {

// Lower case, blanks at the ends dropped and runs of blanks inside made one.
std::string Normalized(std::string_view text)
{
    std::string result;
    bool blank = false;
    for (const char c : text) {
        if (std::isspace(static_cast<unsigned char>(c)) != 0) {
            // A blank is only remembered here and written before the next visible character, so
            // leading and trailing ones vanish: "  Ab   C " becomes "ab c".
            blank = !result.empty();
            continue;
        }
        if (blank) {
            result.push_back(' ');
            blank = false;
        }
        result.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    }
    return result;
}

// Bytes from 0x80 up are not control bytes here, so UTF-8 text passes.
bool IsControlByte(std::uint8_t byte) noexcept
{
    return byte < 0x20 || byte == 0x7F;
}

// Reports the first problem in a fixed order: a text that is too long and contains a tab is
// reported for the tab. Empty text passes, as does one of exactly kConfigurationTextField bytes.
std::optional<TTextProblem> CheckText(TByteView text)
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (IsControlByte(ByteAt(text, i))) {
            return TTextProblem::ControlCharacter;
        }
    }
    if (!text.empty() && ByteAt(text, 0) == ' ') {
        return TTextProblem::LeadingSpace;
    }
    if (text.size() > kConfigurationTextField) {
        return TTextProblem::TooLong;
    }
    return std::nullopt;
}

// Where each written field lies in the write layout.
struct TFieldBytes {
    std::size_t Offset;
    std::size_t Size;
};

// The offsets must match what EncodeConfiguration produces, because EncodeChangedFields uses them
// on both its output and the device's bytes. The fields lie back to back, so changing one size
// shifts all that follow.
TFieldBytes WriteLayoutBytes(TConfigurationField field) noexcept
{
    constexpr std::size_t kText = kConfigurationTextField;
    switch (field) {
    case TConfigurationField::SSID:
        return {0, kText};
    case TConfigurationField::Password:
        return {kText, kText};
    case TConfigurationField::Security:
        return {2 * kText, 1};
    case TConfigurationField::DHCP:
        return {2 * kText + 1, 1};
    case TConfigurationField::IP:
        return {2 * kText + 2, 4};
    case TConfigurationField::Mask:
        return {2 * kText + 6, 4};
    }
    // Size 0 makes the replacement in EncodeChangedFields a no-op for a value outside the
    // enumeration.
    return {0, 0};
}

} // namespace

std::optional<std::string_view> SecurityName(std::uint8_t security) noexcept
{
    if (security >= kSecurityNames.size()) {
        return std::nullopt;
    }
    return kSecurityNames[security];
}

// Accepts a single digit as the index into kSecurityNames, or a name regardless of case and
// spacing. A digit past the table is still tried as a name.
std::optional<std::uint8_t> ParseSecurity(std::string_view text)
{
    if (text.size() == 1 && text[0] >= '0' && text[0] < static_cast<char>('0' + kSecurityNames.size())) {
        return static_cast<std::uint8_t>(text[0] - '0');
    }
    const std::string wanted = Normalized(text);
    for (std::size_t i = 0; i < kSecurityNames.size(); ++i) {
        // Blank input normalizes to an empty string and must not match anything.
        if (!wanted.empty() && Normalized(kSecurityNames[i]) == wanted) {
            return static_cast<std::uint8_t>(i);
        }
    }
    return std::nullopt;
}

// Tests whether members are set, not their values: an SSID set to an empty text is still a change.
bool TConfigurationChange::IsEmpty() const noexcept
{
    return !SSID && !Password && !Security && !DHCP && !IP && !Mask;
}

std::string_view FieldName(TConfigurationField field) noexcept
{
    switch (field) {
    case TConfigurationField::SSID:
        return "ssid";
    case TConfigurationField::Password:
        return "password";
    case TConfigurationField::Security:
        return "security";
    case TConfigurationField::DHCP:
        return "dhcp";
    case TConfigurationField::IP:
        return "ip";
    case TConfigurationField::Mask:
        return "mask";
    }
    return "";
}

std::optional<TChangeProblem> ValidateChange(const TConfigurationChange& change)
{
    if (change.SSID) {
        if (const std::optional<TTextProblem> problem = CheckText(*change.SSID)) {
            return TChangeProblem{TConfigurationField::SSID, *problem};
        }
    }
    if (change.Password) {
        if (const std::optional<TTextProblem> problem = CheckText(*change.Password)) {
            return TChangeProblem{TConfigurationField::Password, *problem};
        }
    }
    if (change.Mask && !IsContiguousMask(*change.Mask)) {
        return TChangeProblem{TConfigurationField::Mask, TTextProblem::MaskNotContiguous};
    }
    return std::nullopt;
}

bool IsContiguousMask(const TIPv4Bytes& mask) noexcept
{
    const std::uint32_t bits = (std::uint32_t{mask[0]} << 24) | (std::uint32_t{mask[1]} << 16)
                               | (std::uint32_t{mask[2]} << 8) | std::uint32_t{mask[3]};
    // The complement of a contiguous mask is a run of low ones (2^n - 1),
    // which adding one clears entirely.
    const std::uint32_t zeros = ~bits;
    return (zeros & (zeros + 1)) == 0;
}

std::string DescribeProblem(const TChangeProblem& problem)
{
    const std::string what = problem.Field == TConfigurationField::SSID ? "SSID" : "password";
    switch (problem.Problem) {
    case TTextProblem::TooLong:
        return "The " + what + " is longer than " + std::to_string(kConfigurationTextField) + " bytes.";
    case TTextProblem::LeadingSpace:
        return "The " + what + " begins with a space, which the device would drop.";
    case TTextProblem::ControlCharacter:
        return "The " + what + " contains a control character (such as a line break or a tab).";
    case TTextProblem::MaskNotContiguous:
        return "The net mask is not contiguous: it must be ones from the left, then zeros (such as "
               "255.255.255.0).";
    }
    return {};
}

// Works on its own copy of base, so the caller keeps the original to compare with through
// ChangedFields.
TKorvanWifiConfiguration ApplyChange(TKorvanWifiConfiguration base, const TConfigurationChange& change)
{
    if (change.SSID) {
        base.SSID = *change.SSID;
    }
    if (change.Password) {
        base.Password = *change.Password;
    }
    if (change.Security) {
        base.Security = *change.Security;
    }
    if (change.DHCP) {
        base.DHCP = *change.DHCP;
    }
    if (change.IP) {
        base.IP = *change.IP;
    }
    if (change.Mask) {
        base.Mask = *change.Mask;
    }
    return base;
}

// Compares values, so setting a field to what it already holds does not list it. The order of the
// result is fixed, and equal configurations give an empty list.
std::vector<TConfigurationField> ChangedFields(const TKorvanWifiConfiguration& before,
                                               const TKorvanWifiConfiguration& after)
{
    std::vector<TConfigurationField> fields;
    if (before.SSID != after.SSID) {
        fields.push_back(TConfigurationField::SSID);
    }
    if (before.Password != after.Password) {
        fields.push_back(TConfigurationField::Password);
    }
    if (before.Security != after.Security) {
        fields.push_back(TConfigurationField::Security);
    }
    if (before.DHCP != after.DHCP) {
        fields.push_back(TConfigurationField::DHCP);
    }
    if (before.IP != after.IP) {
        fields.push_back(TConfigurationField::IP);
    }
    if (before.Mask != after.Mask) {
        fields.push_back(TConfigurationField::Mask);
    }
    return fields;
}

TByteString EncodeChangedFields(TByteView readData, const TKorvanWifiConfiguration& wanted,
                                const std::vector<TConfigurationField>& changed)
{
    TByteString encoded = EncodeConfiguration(wanted);
    // The read layout begins with the write layout; only the MAC follows.
    if (readData.size() != kConfigurationReadSize) {
        // Without a read of the expected size there are no device bytes to preserve, so every
        // field comes from the encoding.
        return encoded;
    }
    // Starting from the bytes the device returned keeps unchanged fields exactly as they were,
    // even where encoding them anew would give different bytes.
    TByteString data(readData.substr(0, kConfigurationWriteSize));
    for (const TConfigurationField field : changed) {
        const TFieldBytes bytes = WriteLayoutBytes(field);
        // Source and target ranges are the same, so the length stays kConfigurationWriteSize. If
        // only Security changed, a single byte at offset 2 * kConfigurationTextField is replaced.
        data.replace(bytes.Offset, bytes.Size, encoded, bytes.Offset, bytes.Size);
    }
    return data;
}

} // namespace tessaro
