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

// The device strips every byte up to 0x20 in front of a text field, so such a
// byte never comes back.
bool StartsWithFiller(TByteView text) noexcept
{
    return !text.empty() && ByteAt(text, 0) <= 0x20;
}

std::optional<std::string> CheckText(const std::optional<TByteString>& text, std::string_view what)
{
    if (!text) {
        return std::nullopt;
    }
    if (text->size() > kConfigurationTextField) {
        return "The " + std::string(what) + " is longer than " + std::to_string(kConfigurationTextField) + " bytes.";
    }
    if (StartsWithFiller(*text)) {
        return "The " + std::string(what)
            + " begins with a space or a control character, which the device would drop.";
    }
    return std::nullopt;
}

} // namespace

std::optional<std::string_view> SecurityName(std::uint8_t security) noexcept
{
    if (security >= kSecurityNames.size()) {
        return std::nullopt;
    }
    return kSecurityNames[security];
}

std::optional<std::uint8_t> ParseSecurity(std::string_view text)
{
    if (text.size() == 1 && text[0] >= '0' && text[0] < static_cast<char>('0' + kSecurityNames.size())) {
        return static_cast<std::uint8_t>(text[0] - '0');
    }
    const std::string wanted = Normalized(text);
    for (std::size_t i = 0; i < kSecurityNames.size(); ++i) {
        if (!wanted.empty() && Normalized(kSecurityNames[i]) == wanted) {
            return static_cast<std::uint8_t>(i);
        }
    }
    return std::nullopt;
}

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

std::optional<std::string> ValidateChange(const TConfigurationChange& change)
{
    if (auto problem = CheckText(change.SSID, "SSID")) {
        return problem;
    }
    if (auto problem = CheckText(change.Password, "password")) {
        return problem;
    }
    if (change.Security && !SecurityName(*change.Security)) {
        return "The security value " + std::to_string(*change.Security) + " is not one of 0 to 7.";
    }
    return std::nullopt;
}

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

} // namespace tessaro
